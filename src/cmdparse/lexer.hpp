#pragma once
// The scanner of the command line: code points in, tokens out.
#include <cstddef>
#include <string>
#include <string_view>

#include "cmdparse/cmdparse.hpp"
#include "text/runereader.hpp"

namespace cmdparse {

enum tok { Word = 0, Action = 1, Number = 2, End = 3, Whitespace = 4, Illegal = 5 };

struct Token {
  tok kind = End;
  std::string val;
};

// A failed read and a NUL character both read as eof.
inline constexpr char32_t eof = 0;
// A byte that is not UTF-8 reads as this value, which is no character.
inline constexpr char32_t malformed = 0x110000;

class scanner {
 public:
  explicit scanner(std::string_view line) : r(line) {}
  Token scan();

 private:
  text::RuneReader r;
  char32_t read() {
    const char32_t ch = r.read();
    return ch == U'\uFFFD' && r.last().size() == 1 ? malformed : ch;
  }
  void unread() { r.unread(); }
  // The run of word characters (a word or a number) from here on.
  std::string takeRun();
  Token scanWhitespace();
  Token scanNumber();
  Token scanText();
};

scanner NewScanner(std::string_view line);

}  // namespace cmdparse
