#include "core/headbar.hpp"

#include <string>
#include <string_view>

#include "core/url.hpp"
#include "cui/cui.hpp"
#include "text/text.hpp"

namespace {

// One run of visible text and the attribute sequence written before it.
struct Segment {
  std::string_view attr;
  std::string text;
};

// Writes the segments, cutting the visible text at widthCols in total, so the
// bar never runs past the terminal's edge (on terminals narrower than the title).
std::string joinCut(const Segment* segs, std::size_t count, int widthCols) {
  std::string out;
  std::size_t left = widthCols > 0 ? static_cast<std::size_t>(widthCols) : 0;
  for (std::size_t i = 0; i < count; ++i) {
    out += segs[i].attr;
    std::string_view t = text::CutColumns(segs[i].text, left);
    out += t;
    left -= text::Columns(t);
  }
  return out + cui::seq::Plain;
}

}  // namespace

std::string Headbar::Render(int width, const std::string& theme) const {
  int maxMsgWidth = width - static_cast<int>(text::Columns(title)) - 2;
  if (maxMsgWidth < 0) maxMsgWidth = 0;
  // The address comes from outside (links, servers): no control character of it
  // may reach the terminal, and none may reorder how it reads.
  std::string address = text::Fit(text::Visible(EscapeTabs(text::VisibleAddress(url))), maxMsgWidth);
  if (theme == "inverse") {
    const Segment segs[] = {{cui::seq::Reverse, title + "\u259f"}, {cui::seq::ReverseOff, " " + address}};
    return joinCut(segs, 2, width);
  }
  const Segment segs[] = {{"", title + "\u259f"}, {cui::seq::Reverse, " " + address}};
  return joinCut(segs, 2, width);
}
