// Placeholder implementations; the real ones replace these.
#include "footbar.hpp"
std::string Footbar::Render(int, int, const std::string&) const { return PercentRead; }
void Footbar::SetPercentRead(int p) { PercentRead = std::to_string(p < 0 ? 0 : p > 100 ? 100 : p) + "%"; }
int ReadPercent(int, int, int) { return 100; }
