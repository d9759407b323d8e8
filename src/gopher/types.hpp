#pragma once
// Gopher item types: the character that begins a menu entry (and may follow
// the "/" of a gopher address), and what the browser makes of an item of it.
// A new item type goes into the table in gopher.cpp and nowhere else.
#include <string_view>

namespace gopher {

struct ItemType {
  char type;
  std::string_view label;   // the three letters before a menu entry; "" for none
  bool inAddress;           // may follow the "/" of a gopher address as its type
  bool shown;               // displayed as a page; an item of any other type is saved
  std::string_view scheme;  // the scheme a menu entry of this type links to
};

// The type's row, or nullptr for a type the browser does not know (its
// entries show as "???", link by gopher and are saved).
const ItemType* FindItemType(char type);

}  // namespace gopher
