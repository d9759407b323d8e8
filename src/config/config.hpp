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

enum TokenType { Section = 0, Key = 1, Value = 2, End = 3, Newline = 4, Error = 5 };

struct Token {
  TokenType kind = End;
  std::string val;
};

// Parses a whole file's text; pure, never touches the file system.
Result<Config> Parse(std::string_view text);

}  // namespace config
