// Placeholder implementations; the real ones replace these.
#include "page.hpp"

std::size_t WrappedLines::size() const { return starts_.empty() ? 0 : starts_.size() - 1; }
std::string_view WrappedLines::operator[](std::size_t i) const {
  return std::string_view(buf_).substr(starts_[i], starts_[i + 1] - starts_[i] - (i + 2 < starts_.size() ? 1 : 0));
}
void WrappedLines::clear() { buf_.clear(); starts_.clear(); }
void WrappedLines::assign(std::string text) {
  buf_ = std::move(text); starts_.clear(); starts_.push_back(0);
  for (std::size_t i = 0; i < buf_.size(); ++i) if (buf_[i] == '\n') starts_.push_back(static_cast<std::uint32_t>(i + 1));
  starts_.push_back(static_cast<std::uint32_t>(buf_.size() + 1));
}
std::vector<std::string> WrappedLines::ToVector() const { std::vector<std::string> v; for (std::size_t i = 0; i < size(); ++i) v.emplace_back((*this)[i]); return v; }
void Page::WrapContent(int, bool) { WrappedContent.assign(RawContent); }
void Page::FindText() {}
void Page::HighlightFoundText() {}
bool Page::InverseHighlight() { return false; }
Page MakePage(Url url, std::string content, std::vector<std::string> links) {
  Page p; p.Location = std::move(url); p.RawContent = std::move(content); p.Links = std::move(links); return p;
}
