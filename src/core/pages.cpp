#include "core/pages.hpp"

#include <algorithm>

void Pages::Add(Page pg) {
  // A full history drops its first page; otherwise the pages forward of the
  // one shown go.
  const int at = PositionAfterAdd();
  if (at == position_) std::move(history_.begin() + 1, history_.end(), history_.begin());
  position_ = at;
  length_ = at + 1;
  history_[static_cast<std::size_t>(at)] = std::move(pg);
}

int Pages::PositionAfterAdd() const {
  return position_ == length_ - 1 && length_ == Capacity ? position_ : position_ + 1;
}

Status Pages::NavigateHistory(int qty) {
  long newPosition = static_cast<long>(position_) + qty;
  if (newPosition < 0) return Err("You are already at the beginning of history");
  if (newPosition > length_ - 1) return Err("Your way is blocked by void, there is nothing forward");
  position_ = static_cast<int>(newPosition);
  return Ok();
}

void Pages::ReloadInPlace(const std::function<void()>& visit) {
  const int position = position_;
  const int length = length_;
  // One step back (to -1 from the first slot) makes the next Add write the
  // slot of the page shown and cut the length, which is then put back.
  --position_;
  visit();
  if (position_ == position - 1) position_ = position;
  length_ = length;
}

namespace {

// Keeps the reading place roughly where it was when a re-wrap changed the
// number of lines.
long keptScroll(long oldScroll, long oldCount, long newCount, int termHeight) {
  long scroll = oldScroll;
  if (newCount < oldCount) {
    scroll = oldScroll - (oldCount - newCount);
  } else if (newCount > oldCount) {
    scroll = std::min(oldScroll + (newCount - oldCount), newCount - termHeight);
  }
  if (scroll < 0 || newCount < static_cast<long>(termHeight) - 3) scroll = 0;
  // Only a terminal under three rows high can scroll past the end; show the
  // last line there.
  return std::min(scroll, std::max(0L, newCount - 1));
}

}  // namespace

LinesView Pages::Render(int termHeight, int termWidth, bool color, bool inverse) {
  Page* pg = Current();
  if (pg == nullptr) return {};
  long oldScroll = pg->ScrollPosition;
  long oldCount = static_cast<long>(pg->WrappedContent.size());
  pg->WrapContent(termWidth, color, inverse);
  long newCount = static_cast<long>(pg->WrappedContent.size());
  long scroll = keptScroll(oldScroll, oldCount, newCount, termHeight);
  pg->ScrollPosition = static_cast<int>(scroll);
  // The body has the rows between the top bar and the message and foot rows.
  return LinesView(&pg->WrappedContent, static_cast<std::size_t>(scroll),
                   static_cast<std::size_t>(std::max(0, termHeight - 3)));
}

Page* Pages::Current() {
  if (length_ < 1 || position_ < 0 || position_ >= length_) return nullptr;
  return &history_[static_cast<std::size_t>(position_)];
}
