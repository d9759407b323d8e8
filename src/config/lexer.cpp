/*
 * Turns configuration text into tokens, one for each call of scan(). After skipping leading
 * blanks, scan() looks at one character and either returns a token at once or hands over to the
 * routine for a section, key or value. A terminator the next call needs is put back first: "a =
 * b=c" with a line feed gives Key "a ", Value " b=c", then Newline. Blanks inside a token are kept
 * for the caller to trim.
 */
#include "config/lexer.hpp"
#include "text/text.hpp"

namespace config {
namespace {

bool isWhitespace(char32_t ch) { return ch == U' ' || ch == U'\t'; }
// '=' is left out so that it reaches the value branch of scan().
bool isText(char32_t ch) { return ch >= 33 && ch <= 126 && ch != equal; }

}  // namespace

void scanner::skipWhitespace() {
  for (char32_t ch = read(); ch != eof; ch = read()) {
    if (!isWhitespace(ch)) {
      unread();
      return;
    }
  }
}

void scanner::skipToEndOfLine() {
  for (char32_t ch = read(); ch != eof; ch = read()) {
    if (ch == newline) {
      unread();
      return;
    }
  }
}

Token scanner::scan() {
  char32_t ch = read();
  if (isWhitespace(ch)) {
    skipWhitespace();
    ch = read();
  }
  if (ch == l_brace) return scanSection();
  if (isText(ch) && ch != r_brace) {
    // This character is the key's first, so scanKey() has to read it again.
    unread();
    return scanKey();
  }
  if (ch == equal) return scanValue();
  if (ch == newline) return {Newline, "New line"};
  if (ch == eof) return {End, "Reached end of feed"};
  return {Error, "Error on character " + text::QuoteRune(ch)};
}

Token scanner::scanSection() {
  std::string name;
  for (;;) {
    char32_t ch = read();
    switch (ch) {
      case r_brace:
        return {Section, name};
      case newline:
        unread();
        return {Error, "No closing brace for section before newline"};
      case equal:
        return {Error, "Illegal character"};
      case l_brace:
        skipToEndOfLine();
        return {Error, "Second left brace encountered before closing right brace in section"};
      case eof:
        return {Error, "Reached end of feed without closing section"};
      default:
        name += r.last();
    }
  }
}

Token scanner::scanKey() {
  std::string key;
  for (;;) {
    char32_t ch = read();
    switch (ch) {
      case equal:
        // Leaving '=' unread makes the next scan() call start the value.
        unread();
        return {Key, key};
      case newline:
        unread();
        return {Error, "No value assigned to key"};
      case l_brace:
      case r_brace:
        skipToEndOfLine();
        return {Error, "Illegal brace character in key"};
      case eof:
        return {Error, "Reached end of feed without assigning value to key"};
      default:
        key += r.last();
    }
  }
}

Token scanner::scanValue() {
  std::string value;
  for (;;) {
    char32_t ch = read();
    switch (ch) {
      case newline:
        unread();
        return {Value, value};
      case eof:
        return {Value, value};
      case l_brace:
      case r_brace:
        skipToEndOfLine();
        return {Error, "Illegal brace character in key"};
      default:
        // '=' has no case of its own here, so a value may contain it.
        value += r.last();
    }
  }
}

scanner NewScanner(std::string_view text) { return scanner(text); }

}  // namespace config
