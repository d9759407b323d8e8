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

bool isKeyword(std::string_view word) {
  for (auto k : keywords)
    if (k == word) return true;
  return false;
}

// Blanks in any script separate words, as a space does.
bool isWhitespace(char32_t ch) {
  return ch == U' ' || ch == U'\t' || ch == U'\n' || (ch >= 0xA0 && text::IsSpace(ch));
}
bool isDigit(char32_t ch) { return ch >= U'0' && ch <= U'9'; }
// Every printable character but the blanks: ASCII from "!" to "~", and the
// letters, marks, digits, punctuation and symbols of every other script, with
// the joiners that hold a word or an emoji together.
bool isLetter(char32_t ch) {
  if (ch < 0x80) return ch >= 33 && ch <= 126;
  return text::IsPrint(ch) || ch == 0x200C || ch == 0x200D;
}

bool allDigits(std::string_view s) {
  for (char c : s)
    if (!isDigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

Token scanner::scan() {
  char32_t ch = read();
  if (isWhitespace(ch)) {
    unread();
    return scanWhitespace();
  }
  if (isDigit(ch)) {
    unread();
    return scanNumber();
  }
  if (isLetter(ch)) {
    unread();
    return scanText();
  }
  if (ch == eof) return {End, ""};
  return {Illegal, std::string(r.last())};
}

Token scanner::scanWhitespace() {
  std::string run;
  for (char32_t ch = read(); ch != eof; ch = read()) {
    if (!isWhitespace(ch)) {
      unread();
      break;
    }
    run += r.last();
  }
  return {Whitespace, run};
}

// A word runs on through every printable character but a blank, so an address
// with its punctuation is one word, and so is a word in any script.
std::string scanner::takeRun() {
  std::string run;
  for (char32_t ch = read(); ch != eof; ch = read()) {
    if (!isLetter(ch) && !isDigit(ch)) {
      unread();
      break;
    }
    run += r.last();
  }
  return run;
}

// Digits alone are a number (a link or bookmark); digits that run on into
// other characters are a word, such as "127.0.0.1:7070".
Token scanner::scanNumber() {
  std::string run = takeRun();
  if (allDigits(run)) return {Number, run};
  return {Word, run};
}

Token scanner::scanText() {
  std::string word = takeRun();
  std::string upper = text::ToUpper(word);
  if (isKeyword(upper)) return {Action, upper};
  return {Word, word};
}

scanner NewScanner(std::string_view line) { return scanner(line); }

}  // namespace cmdparse
