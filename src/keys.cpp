// Placeholder implementations; the real ones replace these.
#include "client.hpp"

void client::TakeControlInput() {}
void client::Scroll(int) {}
Status client::ReloadPage() { return Ok(); }
