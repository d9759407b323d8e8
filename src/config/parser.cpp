/*
 * Reads configuration text into a Config, stopping at the first error. Parse() pulls tokens from
 * the scanner and, on a key, pushes it back so that parseKeyValue() can take key, value and line
 * feed together; store() then files the pair under the current section. The two storable checks
 * tell beforehand which texts this grammar can read back.
 */
#include <cstdint>
#include <string>

#include "config/config.hpp"
#include "config/lexer.hpp"
#include "text/text.hpp"

namespace config {
namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : s(NewScanner(text)) {}
  Result<Config> Parse();

 private:
  scanner s;
  std::int64_t row = 1;
  struct {
    Token token;
    int size = 0;
  } buffer;

  Token scan();
  void unscan() { buffer.size = 1; }
  Result<KeyValue> parseKeyValue();
  std::string onRow() const { return " on row " + std::to_string(row); }
};

Parser NewParser(std::string_view text) { return Parser(text); }

Token Parser::scan() {
  if (buffer.size != 0) {
    buffer.size = 0;
    return buffer.token;
  }
  buffer.token = s.scan();
  return buffer.token;
}

Result<KeyValue> Parser::parseKeyValue() {
  KeyValue kv;
  kv.Key = text::TrimSpace(scan().val);
  Token t = scan();
  if (t.kind != Value) return Err("Got non-value expected VALUE" + onRow());
  kv.Value = text::TrimSpace(t.val);
  t = scan();
  // A value cut off by the end of the text is followed by End, so the last entry needs its line
  // feed too.
  if (t.kind != Newline)
    return Err("Expected NEWLINE, got " + text::QuoteRune(t.kind) + onRow());
  return kv;
}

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

Result<Config> Parser::Parse() {
  Config c;
  std::string section;
  row = 1;
  for (;;) {
    Token t = scan();
    switch (t.kind) {
      case Section:
        section = text::ToUpper(t.val);
        break;
      case Key: {
        unscan();
        auto kv = parseKeyValue();
        if (!kv) return Err(kv.error());
        store(c, section, std::move(*kv));
        // parseKeyValue() has already taken the line feed, so the Newline case will not count this
        // row.
        ++row;
        break;
      }
      case Newline:
        ++row;
        break;
      case Value:
        break;  // a line beginning with "=" has no key and is skipped
      case Error:
        return Err("Error on row " + std::to_string(row) + ": " + t.val);
      case End:
        return c;
    }
  }
}

}  // namespace

Result<Config> Parse(std::string_view text) { return NewParser(text).Parse(); }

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
