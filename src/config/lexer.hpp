#pragma once
// The scanner of the configuration file: code points in, tokens out.
#include <cstddef>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "text/runereader.hpp"

namespace config {

enum TokenType { Section = 0, Key = 1, Value = 2, End = 3, Newline = 4, Error = 5 };

struct Token {
  TokenType kind = End;
  std::string val;
};

// A read at the end of the text, or of a NUL character, yields eof.
inline constexpr char32_t eof = 0;
inline constexpr char32_t newline = U'\n';
inline constexpr char32_t l_brace = U'[';
inline constexpr char32_t r_brace = U']';
inline constexpr char32_t equal = U'=';

class scanner {
 public:
  explicit scanner(std::string_view text) : r(text) {}
  Token scan();

 private:
  text::RuneReader r;
  char32_t read() { return r.read(); }
  void unread() { r.unread(); }
  void skipWhitespace();
  void skipToEndOfLine();
  Token scanSection();
  Token scanKey();
  Token scanValue();
};

scanner NewScanner(std::string_view text);

}  // namespace config
