#pragma once
// The document the benchmarks measure on.
#include <random>
#include <string>

namespace bench {

// About 10 MB in some 165k lines of mostly ASCII prose with accented letters,
// symbols and the odd tab.
inline const std::string& document() {
  static const std::string doc = [] {
    const char* words[] = {"gopher",
                           "menu",
                           "the",
                           "of",
                           "r\xC3\xA9sum\xC3\xA9",
                           "na\xC3\xAFve",
                           "\xE2\x82\xAC"
                           "42",
                           "caf\xC3\xA9",
                           "server",
                           "selector",
                           "\xCE\xBB",
                           "text",
                           "and",
                           "\xE2\x94\x80\xE2\x94\x80",
                           "a",
                           "document"};
    std::mt19937 rng(1);
    std::string s;
    s.reserve(10'500'000);
    while (s.size() < 10'000'000) {
      std::size_t lineEnd = s.size() + 20 + rng() % 90;
      if (rng() % 8 == 0) s += '\t';
      while (s.size() < lineEnd) {
        s += words[rng() % (sizeof words / sizeof *words)];
        s += ' ';
      }
      s += '\n';
    }
    return s;
  }();
  return doc;
}

}  // namespace bench
