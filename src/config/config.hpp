#pragma once
// The configuration file: INI-style sections of key = value lines.
#include <string>
#include <string_view>
#include <vector>

#include "text/result.hpp"

namespace config {

struct KeyValue {
  std::string Key;
  std::string Value;
  friend bool operator==(const KeyValue&, const KeyValue&) = default;
};

struct BookmarkLists {
  std::vector<std::string> Titles;
  std::vector<std::string> Links;
};

struct Config {
  BookmarkLists Bookmarks;
  std::vector<KeyValue> Settings;
  std::vector<KeyValue> Certs;
};

// Parses a whole file's text; pure, never touches the file system. The text
// ends at its first NUL.
Result<Config> Parse(std::string_view text);

// The file has no escapes, and keys and values are trimmed when read. A text
// written as a value reads back as itself only when it holds no bracket, line
// feed or NUL and neither begins nor ends with white space; as a
// key only when, besides, it is not empty, holds no '=' and begins with
// printable ASCII. Anything else would be split, changed, dropped or make the
// whole file unreadable. Every writer of the file asks these two.
bool IsStorableKey(std::string_view s);
bool IsStorableValue(std::string_view s);

}  // namespace config
