// Placeholder implementations; the real ones replace these.
#include "pages.hpp"

void Pages::Add(Page pg) { if (Length < Capacity) { History[Length++] = std::move(pg); Position = Length - 1; } }
Status Pages::NavigateHistory(int) { return Ok(); }
LinesView Pages::Render(int, int, bool) { return {}; }
Page* Pages::Current() { return Length > 0 && Position >= 0 ? &History[Position] : nullptr; }
