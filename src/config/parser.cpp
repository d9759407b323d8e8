#include <algorithm>
#include <cstdint>
#include <string>

#include "config/config.hpp"
#include "text/text.hpp"

namespace config {
namespace {

// Pairs under an unknown section, or before the first one, are dropped without an error.
void store(Config& c, const std::string& section, KeyValue kv) {
  if (section == "CERTS") {
    c.Certs.push_back(std::move(kv));
  } else if (section == "SETTINGS") {
    c.Settings.push_back(std::move(kv));
  } else if (section == "BOOKMARKS") {
    c.Bookmarks.Titles.push_back(std::move(kv.Key));
    c.Bookmarks.Links.push_back(std::move(kv.Value));
  }
}

}  // namespace

// The characters that mean something ("[", "]", "=", the line feed) are all
// ASCII, so the text is searched byte by byte; a UTF-8 sequence never holds
// one of them.
Result<Config> Parse(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  Config c;
  std::string section;
  std::int64_t row = 1;
  const auto onRow = [&row] { return " on row " + std::to_string(row); };
  const auto error = [&row](std::string_view why) {
    return Err("Error on row " + std::to_string(row) + ": " + std::string(why));
  };
  // The first of stops from from on, or the end of the text.
  const auto find = [text](std::string_view stops, std::size_t from) {
    return std::min(text.find_first_of(stops, from), text.size());
  };
  const auto at = [text](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
  for (std::size_t i = 0;;) {
    i = std::min(text.find_first_not_of(" \t", i), text.size());
    const char ch = at(i);
    if (ch == '\0') return c;
    if (ch == '\n') {
      ++row;
      ++i;
    } else if (ch == '[') {
      // A header; another header or an entry may follow on its line.
      const std::size_t end = find("[]=\n", i + 1);
      switch (at(end)) {
        case ']':
          section = text::ToUpper(text.substr(i + 1, end - i - 1));
          i = end + 1;
          break;
        case '\n':
          return error("No closing brace for section before newline");
        case '=':
          return error("Illegal character");
        case '[':
          return error("Second left brace encountered before closing right brace in section");
        default:
          return error("Reached end of feed without closing section");
      }
    } else if (ch == '=') {
      // A line beginning with "=" has no key and is skipped.
      i = find("[]\n", i + 1);
      if (at(i) == '[' || at(i) == ']') return error("Illegal brace character in key");
    } else if (ch > ' ' && ch <= '~' && ch != ']') {
      const std::size_t equal = find("[]=\n", i);
      switch (at(equal)) {
        case '\n':
          return error("No value assigned to key");
        case '[':
        case ']':
          return error("Illegal brace character in key");
        case '\0':
          return error("Reached end of feed without assigning value to key");
      }
      const std::size_t end = find("[]\n", equal + 1);
      if (at(end) != '\n' && at(end) != '\0') return Err("Got non-value expected VALUE" + onRow());
      // The message shows the end of the text as the character 3.
      if (at(end) == '\0') return Err("Expected NEWLINE, got " + text::QuoteRune(3) + onRow());
      store(c, section,
            {std::string(text::TrimSpace(text.substr(i, equal - i))),
             std::string(text::TrimSpace(text.substr(equal + 1, end - equal - 1)))});
      ++row;
      i = end + 1;
    } else {
      std::size_t len = 0;
      return error("Error on character " + text::QuoteRune(text::DecodeRune(text, i, len)));
    }
  }
}

bool IsStorableValue(std::string_view s) {
  // The explicit length 4 keeps the NUL in the set. Outer blanks are refused because parsing would
  // trim them away.
  return s.find_first_of(std::string_view("[]\n\0", 4)) == s.npos &&
         text::TrimSpace(s).size() == s.size();
}

bool IsStorableKey(std::string_view s) {
  if (s.empty() || !IsStorableValue(s) || s.find('=') != s.npos) return false;
  // scan() starts a key only on printable ASCII, so a title such as "été" is refused.
  unsigned char first = static_cast<unsigned char>(s.front());
  return first >= 33 && first <= 126;
}

}  // namespace config
