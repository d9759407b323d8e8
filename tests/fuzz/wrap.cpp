// Page wrapping and find marking, the last step before the terminal. Input:
// the width, the width after a resize, the kind (bits: local file, menu,
// colour, inverse highlight, lines broken at words but the second and third),
// the length of the search term, the term, then
// the document. With colour on or off and either highlight style, every line
// is safe to draw: well-formed UTF-8 without C0, DEL or C1 controls, an ESC
// only as a colour sequence in colour mode and only as a find mark otherwise,
// and no wider than width + 1 columns (lines broken at words but for the
// spaces at their end). Marking changes exactly the lines it
// reports and, without colour, adds nothing but the marks. The document
// repeated past the length whose lines are wrapped as they arrive, and grown
// in arrivals whose sizes the kind's upper bits choose, wraps to the lines of
// that text wrapped at once. Finding and marking look at each byte of the
// lines a bounded number of times, whatever the text: the bytes their scans
// look at are counted below.
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/page.hpp"
#include "oracle.hpp"
#include "text/text.hpp"
#include "fixtures/lines.hpp"

// The search scans its lines with memmem (for the term) and memchr (for the
// colour sequences); the fuzz target is linked with --wrap for both, so each
// call comes here and counts the bytes up to what it found, or all it was
// given.
namespace {
bool counting = false;
std::size_t looked = 0;
}  // namespace

extern "C" {
void* __real_memmem(const void* hay, std::size_t hayLen, const void* needle, std::size_t needleLen);
void* __real_memchr(const void* s, int c, std::size_t n);

MF_CHECK_CODE void* __wrap_memmem(const void* hay, std::size_t hayLen, const void* needle,
                                  std::size_t needleLen) {
  void* found = __real_memmem(hay, hayLen, needle, needleLen);
  if (counting) {
    looked += found == nullptr ? hayLen
                               : static_cast<std::size_t>(static_cast<const char*>(found) -
                                                          static_cast<const char*>(hay)) + needleLen;
  }
  return found;
}

MF_CHECK_CODE void* __wrap_memchr(const void* s, int c, std::size_t n) {
  void* found = __real_memchr(s, c, n);
  if (counting) {
    looked += found == nullptr ? n
                               : static_cast<std::size_t>(static_cast<const char*>(found) -
                                                          static_cast<const char*>(s)) + 1;
  }
  return found;
}
}

namespace {

// Runs a search step and checks that its scans looked at no more than a few
// times the lines' bytes for each byte of the term: a search that went back
// over a line for each hit (to see whether the hit lies in a sequence) looks
// at a long line once per hit.
template <class Step>
MF_CHECK_CODE void checkLinear(const Page& p, std::string_view term, Step step, std::string_view raw) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < p.WrappedContent.size(); ++i) bytes += fixture::LineAt(p.WrappedContent, i).size() + 1;
  looked = 0;
  counting = true;
  step();
  counting = false;
  fuzz::Check(looked <= (term.size() + 8) * bytes, "a search looks at the lines more than a few times",
              raw);
}

MF_CHECK_CODE std::string withoutMarks(std::string_view line) {
  if (line.find('\033') == std::string_view::npos) return std::string(line);
  std::string out;
  for (std::size_t i = 0; i < line.size();) {
    std::string_view rest = line.substr(i);
    if (rest.starts_with("\033[7m")) {
      i += 4;
    } else if (rest.starts_with("\033[27m")) {
      i += 5;
    } else {
      out += line[i++];
    }
  }
  return out;
}

// The line as the terminal shows it: without its escape sequences.
MF_CHECK_CODE std::string shown(std::string_view line, fuzz::Escapes escapes) {
  if (line.find('\033') == std::string_view::npos) return std::string(line);
  std::string out;
  for (std::size_t i = 0; i < line.size();) {
    std::size_t seq = line[i] == '\033' ? fuzz::AllowedSequence(line, i, escapes) : 0;
    if (seq == 0) out += line[i];
    i += seq == 0 ? 1 : seq;
  }
  return out;
}

// Lines fill at most width + 1 columns, once that leaves room for the widest
// piece that is never broken, a local file's four-column "\033" (a menu
// entry's indent is left out where what follows it would not fit).
void checkDrawable(const Page& p, int width, bool color) {
  const auto escapes = color ? fuzz::Escapes::Sgr : fuzz::Escapes::Highlight;
  const int least = p.Location.Scheme == "local" ? 3 : 1;
  const auto most = static_cast<std::size_t>(width) + 1;
  for (std::size_t i = 0; i < p.WrappedContent.size(); ++i) {
    const std::string line = fixture::LineAt(p.WrappedContent, i);
    fuzz::CheckSafe(line, escapes);
    if (width >= least) {
      std::string drawn = shown(line, escapes);
      if (p.Breaks.AtWords) drawn.erase(drawn.find_last_not_of(' ') + 1);
      fuzz::Check(text::Columns(drawn) <= most, "a line wider than width + 1 columns", line);
    }
  }
}

void checkMarks(const Page& plain, const Page& found, bool color, std::string_view raw) {
  fuzz::Check(found.WrappedContent.size() == plain.WrappedContent.size(),
              "marking changes the number of lines", raw);
  std::size_t next = 0;  // into FoundLinkLines
  for (std::size_t i = 0; i < plain.WrappedContent.size(); ++i) {
    const bool reported = next < found.FoundLinkLines.size() &&
                          found.FoundLinkLines[next] == static_cast<int>(i);
    if (reported) ++next;
    const bool changed = fixture::LineAt(found.WrappedContent, i) != fixture::LineAt(plain.WrappedContent, i);
    fuzz::Check(changed == reported, "a line marked but not reported, or reported but not marked",
                raw);
    if (!color) {
      fuzz::Check(withoutMarks(fixture::LineAt(found.WrappedContent, i)) == fixture::LineAt(plain.WrappedContent, i),
                  "marking changes the text of a line", fixture::LineAt(found.WrappedContent, i));
    }
  }
  fuzz::Check(next == found.FoundLinkLines.size(), "hit lines out of order or out of range", raw);
}

// The complete lines at some point of the document's arrival, wrapped
// alone, are the whole document's first lines, as a first screen drawn ahead
// shows them.
void checkFirstLines(const Url& where, std::string_view raw, int width, bool color, unsigned seed) {
  if (raw.empty()) return;
  std::string doc;
  while (doc.size() < 9000) doc += raw;
  Page whole = MakePage(where, doc, {});
  whole.WrapContent(width, color);
  const std::vector<std::string> lines = fixture::LinesOf(whole.WrappedContent);
  std::minstd_rand rng(seed + 1);
  const std::size_t complete = doc.rfind('\n', rng() % doc.size());
  if (complete == std::string::npos) return;
  auto [rows, count] =
      FirstLinesOf(where, std::string_view(doc).substr(0, complete + 1), nullptr, width, color, SIZE_MAX);
  std::vector<std::string> early = fixture::LinesOf(rows);
  early.resize(std::min(early.size(), count));
  fuzz::Check(early.size() <= lines.size() && std::equal(early.begin(), early.end(), lines.begin()),
              "a line wrapped before the text's end is not the whole text's", raw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const int width = 1 + static_cast<int>(in.Byte() % 200);
  const int resized = 1 + static_cast<int>(in.Byte() % 200);
  const unsigned kind = in.Byte();
  const std::string term(in.Take(in.Byte() % 32));
  const std::string raw(in.Rest());
  Url where;
  where.Scheme = kind & 1 ? "local" : "gopher";
  where.Mime = kind & 2 ? "1" : "0";

  const bool color = kind & 4;
  const bool inverse = kind & 8;
  // Lines broken at words are gemtext's, never a menu's.
  const LineBreaks breaks{(kind & 16) != 0 && (kind & 2) == 0, {{1, 3}}};

  Page plain = MakePage(where, raw, {}, {}, breaks);
  plain.WrapContent(width, color, inverse);
  checkDrawable(plain, width, color);

  Page found = MakePage(where, raw, {}, {}, breaks);
  found.WrapContent(width, color, inverse);
  found.SearchTerm = term;
  checkLinear(found, term, [&] { found.FindText(inverse); }, raw);
  checkDrawable(found, width, color);
  checkMarks(plain, found, color, raw);

  Page resizedPlain = MakePage(where, raw, {}, {}, breaks);
  resizedPlain.WrapContent(resized, color, inverse);
  checkLinear(resizedPlain, term, [&] { found.WrapContent(resized, color, inverse); }, raw);
  checkDrawable(found, resized, color);

  if (!breaks.AtWords) checkFirstLines(where, raw, width, color, kind >> 5);
  return 0;
}
