/*
 * Keeps the bookmark list and draws it as a framed side panel. Add() and Delete() change titles
 * and addresses in step, IniDump() writes them as a section of the configuration file, and
 * Render() shows the numbered lines of List() from Position on. Those numbers are the indexes
 * Delete() takes, and they shift down after a deletion.
 */
#include "core/bookmarks.hpp"

#include <algorithm>
#include <cstddef>

#include "config/config.hpp"
#include "cui/cui.hpp"
#include "text/text.hpp"

namespace {

std::string join(const std::vector<std::string>& words, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < words.size(); ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

std::string shape(const std::string& name) {
  auto it = cui::Shapes.find(name);
  // An unknown name yields one space, so the frame still gets a column there.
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
  std::string title = join(v, 1);
  // The title is saved as a key and the address as a value, so '=' is refused in the title but
  // allowed in the address. Both checks come before the first push_back, which keeps the two
  // vectors equally long after a refusal.
  if (!config::IsStorableKey(title))
    return Err("Bookmark title " + text::Quote(title) + " cannot be saved in the configuration file");
  if (!config::IsStorableValue(v[0]))
    return Err("Bookmark address " + text::Quote(v[0]) + " cannot be saved in the configuration file");
  Titles.push_back(std::move(title));
  Links.push_back(v[0]);
  Length = static_cast<int>(Links.size());
  return std::string("Bookmark added successfully");
}

Result<std::string> Bookmarks::Delete(long long i) {
  if (i < 0 || i >= static_cast<long long>(Links.size()))
    return Err("Bookmark " + std::to_string(i) + " does not exist");
  Titles.erase(Titles.begin() + static_cast<std::ptrdiff_t>(i));
  Links.erase(Links.begin() + static_cast<std::ptrdiff_t>(i));
  Length = static_cast<int>(Links.size());
  return std::string("Bookmark deleted successfully");
}

std::vector<std::string> Bookmarks::List() const {
  std::vector<std::string> out;
  out.reserve(Titles.size());
  for (std::size_t i = 0; i < Titles.size(); ++i)
    out.push_back("[" + std::to_string(i) + "] " + Titles[i]);
  return out;
}

std::string Bookmarks::IniDump() const {
  // Without bookmarks not even the section header is written.
  if (Links.empty()) return "";
  std::string out = "[BOOKMARKS]\n";
  for (std::size_t i = 0; i < Links.size(); ++i) out += Titles[i] + "=" + Links[i] + "\n";
  return out;
}

std::vector<std::string> Bookmarks::Render(int termwidth, int termheight) const {
  const std::string a = IsFocused ? "a" : "";
  const std::string walll = shape(a + "walll"), wallr = shape(a + "wallr");
  const int width = std::clamp(termwidth, 0, 40);
  // A terminal of 24 rows gives 21 lines: two borders and the 24 - 5 = 19 rows of the loop below.
  const int rows = std::max(termheight - 3, 0);
  std::vector<std::string> out;
  // The two walls do not fit, so the rows are left blank.
  if (width < 2) {
    out.assign(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(width), ' '));
    return out;
  }
  const int contentWidth = width - 2;
  out.push_back(shape(a + "tl") + repeat(shape(a + "ceiling"), contentWidth) + shape(a + "tr"));
  const auto marks = List();
  for (int r = 0; r < termheight - 5; ++r) {
    // Widened before the addition so that a large Position cannot overflow. Rows outside the list
    // stay blank.
    const long long i = static_cast<long long>(Position) + r;
    std::string middle;
    if (i >= 0 && i < static_cast<long long>(marks.size()))
      middle = panelText(marks[static_cast<std::size_t>(i)]);
    out.push_back(walll + text::Fit(middle, contentWidth) + wallr);
  }
  out.push_back(shape(a + "bl") + repeat(shape(a + "floor"), contentWidth) + shape(a + "br"));
  // With 4 terminal rows only one line is allowed, so the bottom border is cut off here.
  out.resize(std::min(out.size(), static_cast<std::size_t>(rows)));
  return out;
}

void Bookmarks::ToggleOpen() {
  IsOpen = !IsOpen;
  // Opening the panel takes the focus and closing it gives the focus up.
  IsFocused = IsOpen;
}

void Bookmarks::ToggleFocused() {
  if (IsOpen) IsFocused = !IsFocused;
}
