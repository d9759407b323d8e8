#pragma once
// The scanner of the command line: code points in, tokens out.
#include <string>
#include <string_view>

#include "text/runereader.hpp"

namespace cmdparse {

enum tok { Word = 0, Action = 1, Number = 2, End = 3, Whitespace = 4, Illegal = 5 };

struct Token {
  tok kind = End;
  std::string val;
};

class scanner {
 public:
  explicit scanner(std::string_view line) : r(line) {}
  Token scan();

 private:
  text::RuneReader r;
};

}  // namespace cmdparse
