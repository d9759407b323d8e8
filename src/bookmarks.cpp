// Placeholder implementations; the real ones replace these.
#include "bookmarks.hpp"

Result<std::string> Bookmarks::Add(const std::vector<std::string>&) { return Err("not yet"); }
Result<std::string> Bookmarks::Delete(long long) { return Err("not yet"); }
std::vector<std::string> Bookmarks::List() const { return {}; }
std::string Bookmarks::IniDump() const { return ""; }
std::vector<std::string> Bookmarks::Render(int, int) const { return {}; }
// Opening the list also focuses it and closing it drops the focus, so after this call the two
// flags are equal.
void Bookmarks::ToggleOpen() { IsOpen = !IsOpen; IsFocused = IsOpen; }
// A closed list ignores the request.
void Bookmarks::ToggleFocused() { if (IsOpen) IsFocused = !IsFocused; }
