#pragma once
// Gopher item types: the character that begins a menu entry (and follows the
// "/" of a gopher address), and what the browser makes of an item of it.
// A new item type goes into the table in gopher.cpp and nowhere else.
#include <cstdint>
#include <string_view>

namespace gopher {

// What following an entry of a type does.
enum class Follow : std::uint8_t {
  Show,         // its selector is fetched and shown as a page (a search asks for a query first)
  Save,         // its selector is fetched and saved under the selector's last piece
  Elsewhere,    // its entry links by another scheme (telnet, gemini)
  ErrorLine,    // an error message from the server: nothing is sent
  InfoLine,     // text only: nothing is sent
  OtherServer,  // a gopher+ alternative server for the entry above it: nothing is sent
  Unsupported,  // a CSO phone book: nothing is sent
};

struct ItemType {
  char type;
  std::string_view label;   // the three letters before a menu entry; "" shows "???"
  Follow follow;
  std::string_view scheme;  // the scheme a menu entry of this type links to
};

// The type's row, or nullptr for a type the browser does not know.
const ItemType* FindItemType(char type);

// Whether c, right after the "/" of a gopher address, is the item's type:
// every type whose entries link by gopher. Any other character begins the
// selector of a menu.
bool IsAddressType(char c);

// The type written into the address of an entry whose type has no row: such
// an item is saved, as a binary file is.
inline constexpr char UnknownTypeInAddress = '9';

// How following an item of gopher address type mime goes ("1" for a menu).
Follow FollowOf(std::string_view mime);

}  // namespace gopher
