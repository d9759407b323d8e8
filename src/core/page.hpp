#pragma once
// One visited document: its raw text, links, address, the lines it is broken
// into for the current width, the scroll position and its text search.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/url.hpp"
#include "text/document.hpp"

// The display lines of a page. A line that is a stretch of the raw text as it
// stands (most lines of most documents) is kept as its place in that text,
// and so is a menu line's first line, whose prefix (an entry's label and
// number, an info line's indent) is put back as it is read; any other line
// (tabs expanded, controls shown as pictures, a menu entry's indent, find
// marks) is kept in a buffer of its own. So a page costs its raw text once,
// not twice.
class WrappedLines {
 public:
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Makes the lines raw broken for width columns (+1, see the wrap rule), in
  // place of those held. cleanEnds are raw's clean-run ends
  // (text::CleanRunEnds); prefixes and breaks are the page's, or nullptr.
  // The lines view raw, which must outlive them.
  void wrap(std::string_view raw, int width, bool color, bool local, bool menu,
            const std::vector<std::size_t>& cleanEnds, const LinePrefixes* prefixes,
            const LineBreaks* breaks);

  // Calls f(i, line) for count lines from line from on (fewer at the end), in
  // order, each found from the one before. f may rewrite lines with set. A
  // line is valid for the call of f it is given to.
  template <class F>
  void ForEach(std::size_t from, std::size_t count, F f) const;

  // Adds a line: the len bytes from at on in the own buffer or the raw text;
  // startsRaw when the line is the first of a line of the raw text, whose
  // prefix is numbered.
  void push(std::size_t at, bool own, std::size_t len, bool startsRaw = false, bool numbered = false);
  // Adds a copy of line, written at the end of the own buffer.
  void push(std::string_view line);
  // Makes line i a copy of line, written at the end of the own buffer, in
  // place of its wrapped text.
  void set(std::size_t i, std::string_view line);
  // Gives every line set its wrapped text back.
  void unset();
  // Empties the list, keeping room for lines more. With prefixes, each raw
  // line of the text shows its prefix before its first line when that lies
  // in the raw text.
  void resetLines(std::size_t lines, const LinePrefixes* prefixes = nullptr);

 private:
  // A line costs two bytes: its length, whether it lies in the own buffer,
  // and how many raw bytes the wrap passed over before it (a line feed, a
  // carriage return, a dropped sequence). Its place follows from the lines
  // before it: raw lines come in the order of the text, and the own buffer's
  // lines were written one after another. The places are kept whole every
  // blockLines lines, so finding a line adds at most blockLines - 1 lengths.
  // A line that does not fit (2,047 bytes or more, more than 15 bytes passed
  // over, or not where the one before ends) is kept whole beside, and so is
  // a line set after the wrap (a find mark), which leaves the others' places
  // as they were.
  static constexpr std::size_t blockShift = 6;
  static constexpr std::size_t blockLines = std::size_t{1} << blockShift;
  static constexpr std::uint16_t ownBit = 0x8000;
  static constexpr unsigned lenShift = 4;
  static constexpr std::uint16_t skipMask = 0xF;
  static constexpr std::size_t wholeLen = 0x7FF;  // the length that says "kept whole"

  struct Place {
    std::size_t raw = 0;  // where the next raw line may start
    std::size_t own = 0;  // where the next own line starts
  };
  struct Whole {
    std::size_t line;
    std::size_t at;
    std::size_t len;
    bool own;
  };

  // The raw lines begun and the link numbers shown before a line.
  struct Count {
    std::uint32_t line = 0;
    std::uint32_t number = 0;
  };

  static std::size_t entryLen(std::uint16_t e) { return (e >> lenShift) & wholeLen; }
  // The prefix line j shows, with c the count before it, which moves past it.
  std::uint8_t prefixOf(std::size_t j, Count& c) const;
  // line with the prefix of kind and number before it, written to shown.
  std::string_view withPrefix(std::uint8_t kind, std::size_t number, std::string_view line,
                              std::string& shown) const;
  // Moves p past line j, with w the first of whole_ not before j.
  void pass(std::size_t j, Place& p, std::size_t& w) const;
  // Line j, which starts at p.
  std::string_view at(std::size_t j, const Place& p, std::size_t w) const;
  std::string_view view(const Whole& x) const {
    return {(x.own ? own_.data() : raw_.data()) + x.at, x.len};
  }
  // The first of xs, which is by line, not before line j.
  static std::size_t firstFrom(const std::vector<Whole>& xs, std::size_t j);

  std::string own_;
  std::string_view raw_;  // the page's RawContent, set by the wrap that made the lines
  std::vector<std::uint16_t> entries_;
  std::vector<Place> blocks_;  // the place before line k * blockLines
  std::vector<Whole> whole_;   // by line
  std::vector<Whole> rewritten_;  // by line
  std::size_t ownBeforeSet_ = 0;  // the own buffer's size before the first line set
  Place end_;  // the place after the last line
  // The prefixes of the raw text's lines, when the lines show them: which
  // lines begin a raw line (a bit each, a word a block) and the count before
  // each block.
  const LinePrefixes* prefixes_ = nullptr;
  std::vector<std::uint64_t> beginsRaw_;
  std::vector<Count> counts_;
  Count endCount_;
};

template <class F>
void WrappedLines::ForEach(std::size_t from, std::size_t count, F f) const {
  if (from >= entries_.size()) return;
  const std::size_t to = entries_.size() - from < count ? entries_.size() : from + count;
  std::size_t j = from & ~(blockLines - 1);
  Place p = blocks_[j >> blockShift];
  std::size_t w = firstFrom(whole_, j);
  // The first rewritten line not before j; f may rewrite more.
  std::size_t r = firstFrom(rewritten_, from);
  Count c = prefixes_ != nullptr ? counts_[j >> blockShift] : Count{};
  std::string shown;
  for (; j < to; ++j) {
    const std::uint8_t prefix = prefixes_ != nullptr ? prefixOf(j, c) : LinePrefixes::None;
    if (j >= from) {
      while (r < rewritten_.size() && rewritten_[r].line < j) ++r;
      if (r < rewritten_.size() && rewritten_[r].line == j) {
        f(j, view(rewritten_[r]));
      } else if (prefix != LinePrefixes::None && (entries_[j] & ownBit) == 0) {
        f(j, withPrefix(prefix, c.number, at(j, p, w), shown));
      } else {
        f(j, at(j, p, w));
      }
    }
    pass(j, p, w);
  }
}

struct Page {
  Page() = default;
  Page(Page&&) = default;
  Page& operator=(Page&&) = default;
  // The lines may lie in RawContent: a copy's would lie in the original's.
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  WrappedLines WrappedContent;
  std::string RawContent;
  LinkList Links;
  // The prefixes RawContent's lines leave out (a menu's), or none.
  std::unique_ptr<const LinePrefixes> Prefixes;
  // Where RawContent's lines break: set when the page is made.
  LineBreaks Breaks;
  // Link n, counted from 1 as the page numbers them, or nothing when the page
  // has no such link.
  std::optional<std::string> Link(std::int64_t n) const {
    if (n < 1 || static_cast<std::uint64_t>(n) > Links.size()) return std::nullopt;
    return std::string(Links[static_cast<std::size_t>(n - 1)]);
  }
  Url Location;
  int ScrollPosition = 0;
  std::vector<int> FoundLinkLines;
  std::string SearchTerm;
  int SearchIndex = 0;

  // Breaks RawContent for width columns (+1, see the wrap rule) and marks the
  // search term: in reverse video, or, when inverse (the style of the theme
  // that draws the page in reverse), with reverse video switched off. Skips the work when width, colour, term and
  // highlight style are what the current lines were made with, so the result
  // is identical.
  void WrapContent(int width, bool color, bool inverse = false);

  // Measures where RawContent's runs of clean text end: the part of the first
  // wrap that does not depend on the width, which a task that has the text
  // before the screen's size is known can do early. WrapContent does it when
  // it has not been done for this text.
  void ScanRaw();

  // Runs the search for SearchTerm over WrappedContent (fills FoundLinkLines).
  void FindText(bool inverse = false);

 private:
  // What the current lines were wrapped from and for.
  struct WrapKey {
    int width;
    bool color;
    bool local;
    bool menu;
    bool words;
    const char* raw;
    std::size_t rawLen;
    const LinePrefixes* prefixes;
    bool operator==(const WrapKey&) const = default;
  };
  std::optional<WrapKey> wrapped_;
  // Where the raw text's runs of well-formed UTF-8 without C1 controls end,
  // per block of it, which lets wrapping copy them without decoding.
  struct {
    const char* raw = nullptr;
    std::size_t rawLen = 0;
    std::vector<std::size_t> cleanEnds;
  } scanned_;
  // The term and style the current lines are marked with; no term while
  // they are unmarked.
  std::string markedTerm_;
  bool markedInverse_ = false;

  // Marks SearchTerm in place of the marks the lines had; found, when given,
  // hears the lines marked.
  void mark(std::vector<int>* found, bool inverse);
};

Page MakePage(Url url, std::string content, LinkList links, LinePrefixes prefixes = {},
              LineBreaks breaks = {});

// The first count lines of a page whose raw text starts with text, which
// ends just after a line feed, as WrapContent wraps them for width and colour
// (prefixes and breaks as the page's Prefixes and Breaks, or nullptr), held
// apart from text; and how many lines text wraps to, each the line of that
// number in the page.
std::pair<WrappedLines, std::size_t> FirstLinesOf(const Url& url, std::string_view text,
                                                  const LinePrefixes* prefixes, int width,
                                                  bool color, std::size_t count,
                                                  const LineBreaks* breaks = nullptr);
