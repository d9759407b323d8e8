/*
 * Cuts a command line into tokens, one for each call of scan. It reads one code point to choose
 * the kind of token, puts it back and lets a helper read the whole run, so the helper's first read
 * is known to fit. A run stops at the first character that does not belong, which goes back for
 * the next call.
 */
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

bool isWhitespace(char32_t ch) { return ch == U' ' || ch == U'\t' || ch == U'\n'; }
bool isDigit(char32_t ch) { return ch >= U'0' && ch <= U'9'; }
// Every printable ASCII character but the blank.
bool isLetter(char32_t ch) { return ch >= 33 && ch <= 126; }

}  // namespace

Token scanner::scan() {
  char32_t ch = read();
  if (isWhitespace(ch)) {
    unread();
    return scanWhitespace();
  }
  // Digits also pass isLetter, so this test comes first: "12ab" gives the number 12 and then the
  // word "ab", while "ab12" stays one word.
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
  std::string run(1, static_cast<char>(read()));
  for (char32_t ch = read(); ch != eof; ch = read()) {
    if (!isWhitespace(ch)) {
      unread();
      break;
    }
    run += static_cast<char>(ch);
  }
  return {Whitespace, run};
}

Token scanner::scanNumber() {
  std::string digits(1, static_cast<char>(read()));
  for (char32_t ch = read(); ch != eof; ch = read()) {
    if (!isDigit(ch)) {
      unread();
      break;
    }
    digits += static_cast<char>(ch);
  }
  return {Number, digits};
}

// A word runs on through every printable non-blank ASCII character, so an
// address with its punctuation is one word.
Token scanner::scanText() {
  std::string word(1, static_cast<char>(read()));
  for (char32_t ch = read(); ch != eof; ch = read()) {
    if (!isLetter(ch) && !isDigit(ch)) {
      unread();
      break;
    }
    word += static_cast<char>(ch);
  }
  // Keywords match in any case but only as a whole word: "add" becomes the action "ADD", while
  // "Address" stays a word as typed.
  std::string upper = text::ToUpper(word);
  if (isKeyword(upper)) return {Action, upper};
  return {Word, word};
}

scanner NewScanner(std::string_view line) { return scanner(line); }

}  // namespace cmdparse
