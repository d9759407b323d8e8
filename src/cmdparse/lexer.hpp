#pragma once
// The scanner of the command line: code points in, tokens out.
#include <cstddef>
#include <string_view>

#include "cmdparse/cmdparse.hpp"

namespace cmdparse {

// A failed read and a NUL character both read as eof.
inline constexpr char32_t eof = 0;

bool isWhitespace(char32_t ch);
bool isDigit(char32_t ch);
bool isLetter(char32_t ch);

// Delivers a text one code point at a time, with one code point of push-back.
// The text ends at its first NUL.
class runeReader {
 public:
  explicit runeReader(std::string_view s);
  char32_t read();
  void unread();                // no effect after eof
  std::string_view last() const;  // the bytes of the last code point read

 private:
  std::string_view src;
  std::size_t pos = 0;
  std::size_t lastLen = 0;
};

class scanner {
 public:
  explicit scanner(std::string_view line) : r(line) {}
  Token scan();

 private:
  runeReader r;
  char32_t read() { return r.read(); }
  void unread() { r.unread(); }
  Token scanWhitespace();
  Token scanNumber();
  Token scanText();
};

scanner NewScanner(std::string_view line);

}  // namespace cmdparse
