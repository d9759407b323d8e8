#pragma once
// The pieces of the menu layout, for the module's own code and its tests.
#include <string>
#include <string_view>
#include <utility>

namespace gopher {

// The address of one menu entry, by its type: telnet and gemini entries link
// by their own scheme, an "h" entry with a "URL:" selector to that address.
std::string buildLink(std::string_view host, std::string_view port, std::string_view gtype,
                      std::string_view resource);
// The address carried by a "URL:" selector, and whether there was one.
std::pair<std::string, bool> isWebLink(std::string_view resource);
// The label shown before an entry of type t, "???" for an unknown type.
std::string getType(std::string_view t);

}  // namespace gopher
