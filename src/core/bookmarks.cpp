/*
 * Keeps the bookmark list and draws it as a bordered side panel. Add checks each new entry and
 * appends it to marks_, where its zero-based place is its number: List prints that number before
 * the title, and Delete takes it. IniDump writes the same list as a configuration section, while
 * Render combines it with the focus and scroll state, which TakeEntries leaves alone when it
 * replaces the entries.
 */
#include "core/bookmarks.hpp"

#include <algorithm>
#include <cstddef>

#include "config/config.hpp"
#include "cui/cui.hpp"
#include "text/text.hpp"

namespace {

std::string shape(const std::string& name) {
  auto it = cui::Shapes.find(name);
  return it == cui::Shapes.end() ? std::string(" ") : it->second;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Titles may come from the configuration file with any control character in
// them; the panel shows them harmlessly, one column each.
std::string panelText(const std::string& mark) {
  return text::Visible(text::ReplaceAll(mark, "\t", " "));
}

}  // namespace

// A title or address the configuration file cannot hold is refused here, so
// that saving never writes a file that reads back wrong or not at all.
Result<std::string> Bookmarks::Add(const std::vector<std::string>& v) {
  if (v.size() < 2)
    return Err("Received " + std::to_string(v.size()) + " arguments, expected 2+");
  // The address comes first in v and the rest is the title, joined by single spaces: an address
  // followed by "My" and "Page" gets the title "My Page".
  std::string title = v[1];
  for (std::size_t i = 2; i < v.size(); ++i) title += " " + v[i];
  if (!config::IsStorableKey(title))
    return Err("Bookmark title " + text::Quote(title) + " cannot be saved in the configuration file");
  if (!config::IsStorableValue(v[0]))
    return Err("Bookmark address " + text::Quote(v[0]) + " cannot be saved in the configuration file");
  marks_.push_back({std::move(title), v[0]});
  return std::string("Bookmark added successfully");
}

Result<std::string> Bookmarks::Delete(long long i) {
  if (i < 0 || i >= static_cast<long long>(marks_.size()))
    return Err("Bookmark " + std::to_string(i) + " does not exist");
  // Later entries move down by one, so numbers from an earlier List no longer fit them.
  marks_.erase(marks_.begin() + static_cast<std::ptrdiff_t>(i));
  return std::string("Bookmark deleted successfully");
}

void Bookmarks::TakeEntries(Bookmarks from) { marks_ = std::move(from.marks_); }

std::vector<std::string> Bookmarks::List() const {
  std::vector<std::string> out;
  out.reserve(marks_.size());
  for (std::size_t i = 0; i < marks_.size(); ++i)
    out.push_back("[" + std::to_string(i) + "] " + marks_[i].title);
  return out;
}

std::string Bookmarks::IniDump() const {
  if (marks_.empty()) return "";
  std::string out = "[BOOKMARKS]\n";
  for (const Mark& m : marks_) out += m.title + "=" + m.link + "\n";
  return out;
}

// Gives termheight - 3 rows: on a 24-row terminal, 19 body rows between two borders make 21.
std::vector<std::string> Bookmarks::Render(int termwidth, int termheight) const {
  const std::string a = focused_ ? "a" : "";
  const std::string walll = shape(a + "walll"), wallr = shape(a + "wallr");
  const int width = std::clamp(termwidth, 0, 40);
  const int rows = std::max(termheight - 3, 0);
  std::vector<std::string> out;
  // The two walls need a column each; a narrower panel is blank but keeps its row count.
  if (width < 2) {
    out.assign(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(width), ' '));
    return out;
  }
  const int contentWidth = width - 2;
  out.push_back(shape(a + "tl") + repeat(shape(a + "ceiling"), contentWidth) + shape(a + "tr"));
  const auto marks = List();
  for (int r = 0; r < termheight - 5; ++r) {
    // Widened before adding, so a huge position cannot overflow; a place outside the list leaves
    // its row empty.
    const long long i = static_cast<long long>(position_) + r;
    std::string middle;
    if (i >= 0 && i < static_cast<long long>(marks.size()))
      middle = panelText(marks[static_cast<std::size_t>(i)]);
    out.push_back(walll + text::Fit(middle, contentWidth) + wallr);
  }
  out.push_back(shape(a + "bl") + repeat(shape(a + "floor"), contentWidth) + shape(a + "br"));
  // On very low terminals the borders alone are too many: a height of 4 keeps just the top one.
  out.resize(std::min(out.size(), static_cast<std::size_t>(rows)));
  return out;
}

void Bookmarks::ToggleOpen() {
  // Opening takes the focus and closing drops it, so a closed panel is never focused.
  open_ = !open_;
  focused_ = open_;
}

void Bookmarks::ToggleFocused() {
  if (open_) focused_ = !focused_;
}
