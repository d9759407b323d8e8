#include <algorithm>
#include <array>
#include <string>

#include "cmdparse/lexer.hpp"
#include "text/text.hpp"

namespace cmdparse {
namespace {

// Each long form with its one-character alias; SEARCH has none.
constexpr std::array<std::string_view, 23> keywords = {
    "ADD",    "A", "BOOKMARKS", "B", "CHECK", "C", "DELETE", "D",
    "HELP",   "?", "HOME",      "H", "PURGE", "P", "QUIT",   "Q",
    "RELOAD", "R", "SEARCH",    "SET", "S",   "WRITE",     "W"};

// Blanks in any script separate words, as a space does.
bool isWhitespace(char32_t ch) {
  return ch == U' ' || ch == U'\t' || ch == U'\n' || (ch >= 0xA0 && text::IsSpace(ch));
}

// Every printable character but the blanks: ASCII from "!" to "~", and the
// letters, marks, digits, punctuation and symbols of every other script, with
// the joiners that hold a word or an emoji together.
bool isLetter(char32_t ch) {
  if (ch < 0x80) return ch >= 33 && ch <= 126;
  return text::IsPrint(ch) || ch == 0x200C || ch == 0x200D;
}

// A byte that is not UTF-8 reads as a value that is no character; a failed
// read and a NUL character both read as 0.
char32_t readRune(text::RuneReader& r) {
  const char32_t ch = r.read();
  return ch == U'\uFFFD' && r.last().size() == 1 ? 0x110000 : ch;
}

// The character just read and the run after it of those that pass test.
std::string takeRun(text::RuneReader& r, bool (*test)(char32_t)) {
  std::string run(r.last());
  while (test(readRune(r))) run += r.last();
  r.unread();
  return run;
}

}  // namespace

Token scanner::scan() {
  const char32_t ch = readRune(r);
  if (isWhitespace(ch)) return {Whitespace, takeRun(r, isWhitespace)};
  if (ch == 0) return {End, ""};
  if (!isLetter(ch)) return {Illegal, std::string(r.last())};
  // A word runs on through every printable character but a blank, so an
  // address with its punctuation is one word, and so is a word in any script.
  // Digits alone are a number (a link or bookmark); digits that run on into
  // other characters are a word, such as "127.0.0.1:7070".
  std::string word = takeRun(r, isLetter);
  if (word.find_first_not_of("0123456789") == std::string::npos) return {Number, word};
  std::string upper = text::ToUpper(word);
  if (std::ranges::find(keywords, upper) != keywords.end()) return {Action, upper};
  return {Word, word};
}

}  // namespace cmdparse
