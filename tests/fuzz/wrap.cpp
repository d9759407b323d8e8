// Page wrapping and find marking, the last step before the terminal. Input:
// the width, the width after a resize, the kind (bits: local file, menu,
// colour, inverse highlight), the length of the search term, the term, then
// the document. With colour on or off and either highlight style, every line
// is safe to draw: well-formed UTF-8 without C0, DEL or C1 controls, an ESC
// only as a colour sequence in colour mode and only as a find mark otherwise.
// Marking changes exactly the lines it reports and, without colour, adds
// nothing but the marks.
#include <vector>

#include "core/defaults.hpp"
#include "core/page.hpp"
#include "oracle.hpp"

namespace {

std::string withoutMarks(std::string_view line) {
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

void checkDrawable(const Page& p, bool color) {
  const auto escapes = color ? fuzz::Escapes::Sgr : fuzz::Escapes::Highlight;
  for (std::size_t i = 0; i < p.WrappedContent.size(); ++i) {
    fuzz::CheckSafe(p.WrappedContent[i], escapes);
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
    const bool changed = found.WrappedContent[i] != plain.WrappedContent[i];
    fuzz::Check(changed == reported, "a line marked but not reported, or reported but not marked",
                raw);
    if (!color) {
      fuzz::Check(withoutMarks(found.WrappedContent[i]) == plain.WrappedContent[i],
                  "marking changes the text of a line", found.WrappedContent[i]);
    }
  }
  fuzz::Check(next == found.FoundLinkLines.size(), "hit lines out of order or out of range", raw);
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
  defaultOptions()["theme"] = kind & 8 ? "inverse" : "normal";

  Page plain = MakePage(where, raw, {});
  plain.WrapContent(width, color);
  checkDrawable(plain, color);

  Page found = MakePage(where, raw, {});
  found.WrapContent(width, color);
  found.SearchTerm = term;
  found.FindText();
  checkDrawable(found, color);
  checkMarks(plain, found, color, raw);

  found.WrapContent(resized, color);
  checkDrawable(found, color);
  return 0;
}
