/*
 * Turns the tokens of one line into a Command or an error. The first token is read, put back and
 * decides the branch: a keyword goes to parseAction, anything else to parseNonAction. Both read
 * through the parser's own scan, whose buffer allows one step back.
 */
#include <string>

#include "cmdparse/cmdparse.hpp"
#include "cmdparse/lexer.hpp"
#include "text/text.hpp"

namespace cmdparse {
namespace {

class Parser {
 public:
  explicit Parser(std::string_view line) : s(NewScanner(line)) {}
  Result<Command> Parse();

 private:
  scanner s;
  struct {
    Token token;
    int size = 0;
  } buffer;

  Token scan();
  // The token is still in the buffer from the last scan, so raising the flag is enough. Only that
  // one token can be returned.
  void unscan() { buffer.size = 1; }
  Result<Command> parseAction();
  Result<Command> parseNonAction();
};

Parser NewParser(std::string_view line) { return Parser(line); }

// Blanks only separate tokens; the parser never sees them.
Token Parser::scan() {
  if (buffer.size != 0) {
    buffer.size = 0;
    return buffer.token;
  }
  Token t = s.scan();
  while (t.kind == Whitespace) t = s.scan();
  buffer.token = t;
  return t;
}

Result<Command> Parser::Parse() {
  Token first = scan();
  unscan();
  if (first.kind == Action) return parseAction();
  return parseNonAction();
}

Result<Command> Parser::parseNonAction() {
  Command com;
  Token t = scan();
  if (t.kind == Number) {
    com.Target = t.val;
    com.Type = GoLink;
  } else if (t.kind == Word) {
    com.Target = t.val;
    com.Type = GoURL;
  } else {
    return Err("Found " + text::Quote(t.val) + ", expected action, url, or link number");
  }
  t = scan();
  if (t.kind != End) return Err("Found " + text::Quote(t.val) + ", expected EOF");
  return com;
}

Result<Command> Parser::parseAction() {
  Command com;
  com.Action = scan().val;
  Token t = scan();
  switch (t.kind) {
    case End:
      com.Type = Simple;
      return com;
    case Word:
      com.Value.push_back(t.val);
      com.Type = Do;
      break;
    case Number:
      com.Target = t.val;
      com.Type = DoLink;
      break;
    // A second keyword or an illegal character ends up here: "add home" fails, showing "HOME" and
    // its kind, 1.
    default:
      return Err("Found " + text::Quote(t.val) + " (" + std::to_string(static_cast<int>(t.kind)) +
                 "), expected value");
  }
  t = scan();
  if (t.kind == End) return com;
  // More tokens follow, so the type moves to its "As" form: "b 3 my page" gives Target "3" and
  // Value "my", "page".
  com.Type = com.Type == DoLink ? DoLinkAs : DoAs;
  for (; t.kind != End; t = scan()) com.Value.push_back(t.val);
  return com;
}

}  // namespace

Result<Command> Parse(std::string_view line) { return NewParser(line).Parse(); }

}  // namespace cmdparse
