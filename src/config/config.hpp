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

// The file has no escapes. A text written as the key of an entry reads back
// (trimmed) as the same key only when it begins with printable ASCII other
// than '=', '[' and ']' and holds no '=', bracket, line feed or NUL; a value
// only when it holds no bracket, line feed or NUL. Anything else would be
// split, dropped or make the whole file unreadable.
inline bool IsStorableKey(std::string_view s) {
  if (s.empty()) return false;
  unsigned char first = static_cast<unsigned char>(s.front());
  return first >= 33 && first <= 126 && s.find_first_of(std::string_view("=[]\n\0", 5)) == s.npos;
}

inline bool IsStorableValue(std::string_view s) {
  return s.find_first_of(std::string_view("[]\n\0", 4)) == s.npos;
}

}  // namespace config
