// Finding text in the current page (stubs until find lands).
#include "client.hpp"

Status client::find(const std::string&) { return Ok(); }
Status client::NextSearchItem(int) { return Err("The search is over before it has begun"); }
void client::ScrollForSearch(int) {}
