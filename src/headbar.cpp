// Placeholder implementations; the real ones replace these.
#include "headbar.hpp"
std::string Headbar::Render(int, const std::string&) const { return title + url; }
