#include "core/headbar.hpp"

#include <string>
#include <string_view>

#include "core/url.hpp"
#include "cui/cui.hpp"
#include "text/text.hpp"

std::string Headbar::Render(int width, const std::string& theme) const {
  int maxMsgWidth = width - static_cast<int>(text::Columns(title)) - 2;
  if (maxMsgWidth < 0) maxMsgWidth = 0;
  // The address comes from outside (links, servers): no control character of it
  // may reach the terminal, and none may reorder how it reads.
  std::string address = text::Fit(text::Visible(EscapeTabs(text::VisibleAddress(url))), maxMsgWidth);
  // The visible text is cut at width columns in total, so the bar never runs
  // past the terminal's edge (on terminals narrower than the title).
  std::size_t left = width > 0 ? static_cast<std::size_t>(width) : 0;
  std::string out;
  const auto add = [&](std::string_view attr, const std::string& part) {
    const std::string_view shown = text::CutColumns(part, left);
    out.append(attr).append(shown);
    left -= text::Columns(shown);
  };
  const bool inverse = theme == "inverse";
  add(inverse ? cui::seq::Reverse : "", title + "\u259f");
  add(inverse ? cui::seq::ReverseOff : cui::seq::Reverse, " " + address);
  return out + cui::seq::Plain;
}
