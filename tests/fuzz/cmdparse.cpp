// The command parser: a line either fails or gives a command whose fields
// fit its shape, made of printable words in any script (a value may be one
// character that is not), which parses back to itself when written out again with single
// blanks, and with other blanks around it.
#include <vector>

#include "cmdparse/cmdparse.hpp"
#include "oracle.hpp"
#include "text/text.hpp"

namespace {

using cmdparse::Command;

bool sameCommand(const Command& a, const Command& b) {
  return a.Action == b.Action && a.Target == b.Target && a.Value == b.Value && a.Type == b.Type;
}

// Printable characters of any script (the joiners of emoji and words
// included), no blank of any kind and no byte that is not UTF-8.
bool isWord(const std::string& s) {
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 0;
    const char32_t c = text::DecodeRune(s, i, len);
    if (c == U'\uFFFD' && len == 1) return false;
    if (c == U' ' || text::IsSpace(c) || !(text::IsPrint(c) || c == 0x200C || c == 0x200D)) return false;
    i += len;
  }
  return true;
}

// A blank separates words: space, tab, line feed and the blanks of other
// scripts (a carriage return is a character of its own).
bool isBlank(const std::string& s) {
  std::size_t len = 0;
  const char32_t c = text::DecodeRune(s, 0, len);
  return c == U' ' || c == U'\t' || c == U'\n' || (c >= 0xA0 && len > 1 && text::IsSpace(c));
}

// The words of a command in the order they were typed.
std::vector<std::string> words(const Command& c) {
  std::vector<std::string> w;
  if (!c.Action.empty()) w.push_back(c.Action);
  if (!c.Target.empty()) w.push_back(c.Target);
  w.insert(w.end(), c.Value.begin(), c.Value.end());
  return w;
}

bool fitsShape(const Command& c) {
  const bool action = !c.Action.empty(), target = !c.Target.empty();
  const std::size_t values = c.Value.size();
  switch (c.Type) {
    case cmdparse::GoURL:
    case cmdparse::GoLink:
      return !action && target && values == 0;
    case cmdparse::Simple:
      return action && !target && values == 0;
    case cmdparse::DoLink:
      return action && target && values == 0;
    case cmdparse::DoLinkAs:
      return action && target && values >= 1;
    case cmdparse::DoAs:
      return action && !target && values >= 2;
    case cmdparse::Do:
      return action && !target && values == 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto com = cmdparse::Parse(line);
  if (!com) return 0;
  fuzz::Check(fitsShape(*com), "command fields do not fit its shape", line);
  fuzz::Check((com->Action.empty() || isWord(com->Action)) && (com->Target.empty() || isWord(com->Target)),
              "an action or target that is not a word", line);
  std::string again;
  for (const std::string& w : words(*com)) {
    // A value may also be one character that is no word, as it came.
    fuzz::Check(isWord(w) || (text::CountRunes(w) == 1 && !isBlank(w)),
                "a command value that is neither a word nor one character", line);
    again += (again.empty() ? "" : " ") + w;
  }
  auto reparsed = cmdparse::Parse(again);
  fuzz::Check(reparsed && sameCommand(*reparsed, *com), "the command written out parses differently",
              line);
  auto padded = cmdparse::Parse(" \t" + again + "\n ");
  fuzz::Check(padded && sameCommand(*padded, *com), "blanks around a command change it", line);
  return 0;
}
