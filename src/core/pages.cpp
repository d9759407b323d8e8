#include "core/pages.hpp"

#include <algorithm>

void Pages::Add(Page pg) {
  if (Position == Length - 1 && Length < Capacity) {
    History[static_cast<std::size_t>(Length)] = std::move(pg);
    ++Length;
    ++Position;
  } else if (Position == Length - 1) {
    std::move(History.begin() + 1, History.end(), History.begin());
    History[Capacity - 1] = std::move(pg);
  } else {
    ++Position;
    Length = Position + 1;
    History[static_cast<std::size_t>(Position)] = std::move(pg);
  }
}

int Pages::PositionAfterAdd() const {
  return Position == Length - 1 && Length == Capacity ? Position : Position + 1;
}

Status Pages::NavigateHistory(int qty) {
  long newPosition = static_cast<long>(Position) + qty;
  if (newPosition < 0) return Err("You are already at the beginning of history");
  if (newPosition > Length - 1) return Err("Your way is blocked by void, there is nothing forward");
  Position = static_cast<int>(newPosition);
  return Ok();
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
  if (Length < 1 || Position < 0 || Position >= Length) return nullptr;
  return &History[static_cast<std::size_t>(Position)];
}
