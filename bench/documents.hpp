#pragma once
// The documents the benchmarks measure on.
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

// About 10 MB of Japanese with ASCII words, emoji (one joined sequence and a
// flag among them) and combining accents: text the wrapper measures
// character by character.
inline const std::string& wideDocument() {
  static const std::string doc = [] {
    const char* words[] = {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",  // three ideographs
                           "\xE3\x81\xAE",                            // hiragana
                           "\xE6\x96\x87\xE7\xAB\xA0",                // two ideographs
                           "gopher",
                           "\xF0\x9F\x98\x80",
                           "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
                           "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5",
                           "cafe\xCC\x81",
                           "\xE3\x80\x82"};  // ideographic full stop
    std::mt19937 rng(2);
    std::string s;
    s.reserve(10'500'000);
    while (s.size() < 10'000'000) {
      std::size_t lineEnd = s.size() + 30 + rng() % 200;
      while (s.size() < lineEnd) s += words[rng() % (sizeof words / sizeof *words)];
      s += '\n';
    }
    return s;
  }();
  return doc;
}

// A gopher menu reply of this many entries: info lines, texts and menus.
inline std::string menuReply(int entries) {
  std::string s;
  for (int i = 0; i < entries; ++i) {
    const char* type = i % 5 == 0 ? "i" : i % 2 ? "0" : "1";
    s += std::string(type) + "Entry number " + std::to_string(i) + " of the big menu\t/dir/item" +
         std::to_string(i) + "\texample.org\t70\r\n";
  }
  return s + ".\r\n";
}

}  // namespace bench
