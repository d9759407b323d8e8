/*
 * Turns a typed line into a Command by its first token: a keyword hands the rest of the line to
 * parseAction, while a lone number or word becomes the target itself.
 */
#include <string>

#include "cmdparse/cmdparse.hpp"
#include "cmdparse/lexer.hpp"
#include "text/text.hpp"

namespace cmdparse {
namespace {

// Blanks only separate tokens; the parser never sees them.
Token next(scanner& s) {
  Token t = s.scan();
  while (t.kind == Whitespace) t = s.scan();
  return t;
}

Result<Command> parseAction(scanner& s, std::string action) {
  Command com;
  com.Action = std::move(action);
  Token t = next(s);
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
    // A keyword as first argument ends here too, so "add home" is an error.
    default:
      return Err("Found " + text::Quote(t.val) + " (" + std::to_string(static_cast<int>(t.kind)) +
                 "), expected value");
  }
  t = next(s);
  if (t.kind == End) return com;
  // Type still holds the kind of the first argument: "add 3 my page" goes from DoLink to DoLinkAs
  // with Target "3", while "add x y" becomes DoAs with both words in Value.
  com.Type = com.Type == DoLink ? DoLinkAs : DoAs;
  for (; t.kind != End; t = next(s)) com.Value.push_back(t.val);
  return com;
}

}  // namespace

Result<Command> Parse(std::string_view line) {
  scanner s(line);
  Token t = next(s);
  if (t.kind == Action) return parseAction(s, std::move(t.val));
  if (t.kind != Number && t.kind != Word)
    return Err("Found " + text::Quote(t.val) + ", expected action, url, or link number");
  Command com;
  com.Target = t.val;
  com.Type = t.kind == Number ? GoLink : GoURL;
  t = next(s);
  // Trailing blanks pass, since next skips them, but "3 4" fails.
  if (t.kind != End) return Err("Found " + text::Quote(t.val) + ", expected EOF");
  return com;
}

}  // namespace cmdparse
