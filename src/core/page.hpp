#pragma once
// One visited document: its raw text, links, address, the lines it is broken
// into for the current width, the scroll position and its text search.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/url.hpp"
#include "text/document.hpp"

// The display lines of a page. A line that is a stretch of the raw text as it
// stands (most lines of most documents) is kept as its place in that text;
// any other line (tabs expanded, controls shown as pictures, a menu entry's
// indent, find marks) is kept in a buffer of its own. So a page costs its raw
// text once, not twice.
class WrappedLines {
 public:
  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  std::string_view operator[](std::size_t i) const {
    const Line l = lines_[i];
    const std::size_t len = l.len != Line::longLen ? l.len : longLength(i);
    return {(l.own ? own_.data() : raw_.data()) + l.at, len};
  }
  void clear();
  // Builds the list from text split at every '\n'.
  void assign(std::string text);
  std::vector<std::string> ToVector() const;  // for tests

  // Adds a line, or makes line i, the len bytes from at on in the own buffer
  // or the raw text.
  void push(std::size_t at, bool own, std::size_t len) {
    if (len < Line::longLen) {
      lines_.push_back({at & Line::atMax, len & Line::longLen, own});
    } else {
      lines_.emplace_back();
      set(lines_.size() - 1, at, own, len);
    }
  }
  void set(std::size_t i, std::size_t at, bool own, std::size_t len);
  // Empties the list, keeping room for lines more.
  void resetLines(std::size_t lines);

  // Where one line's text lies, in eight bytes: offsets reach 1 TiB, past
  // any text held in memory; a line of longLen bytes or more (colour
  // sequences or zero-width characters can make a line of one screen row as
  // long as the text) has its length in longLines_.
  struct Line {
    std::uint64_t at : 40;
    std::uint64_t len : 23;
    std::uint64_t own : 1;
    static constexpr std::uint64_t longLen = (std::uint64_t{1} << 23) - 1;
    static constexpr std::uint64_t atMax = (std::uint64_t{1} << 40) - 1;
  };

 private:
  std::size_t longLength(std::size_t i) const;

  std::string own_;
  std::string_view raw_;  // the page's RawContent, set by the wrap that made the lines
  std::vector<Line> lines_;
  // Line number and length of the long lines, by line number.
  std::vector<std::pair<std::size_t, std::size_t>> longLines_;
  friend struct Page;
  friend class GrowingPage;
};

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
  // Marks SearchTerm in WrappedContent again, FoundLinkLines untouched.
  void HighlightFoundText(bool inverse = false);

 private:
  // What the current lines were wrapped from and for.
  struct WrapKey {
    int width = -1;
    bool color = false;
    bool local = false;
    bool menu = false;
    const char* raw = nullptr;
    std::size_t rawLen = 0;
    bool valid = false;
    bool sameWrap(const WrapKey& o) const;
  } cache_;
  // Where the raw text's runs of well-formed UTF-8 without C1 controls end,
  // per block of it, which lets wrapping copy them without decoding.
  struct {
    const char* raw = nullptr;
    std::size_t rawLen = 0;
    std::vector<std::size_t> cleanEnds;
  } scanned_;
  // The term and style the current lines are marked with.
  bool marked_ = false;
  bool markedInverse_ = false;
  std::string markedTerm_;

  WrapKey wrapKeyFor(int width, bool color) const;
  void wrapPlain(const WrapKey& key);
  void ensureUnmarked();
  void mark(std::vector<int>* found, bool inverse);
  friend class GrowingPage;
};

Page MakePage(Url url, std::string content, LinkList links);

// A page made while its text arrives. The text is scanned as it comes, and
// once the width and colour of the first wrap are known, its complete lines
// are wrapped too, so that the page Finish makes has nothing left to do when
// WrapContent is asked for them. The lines are the ones a wrap of the whole
// text makes.
class GrowingPage {
 public:
  explicit GrowingPage(Url url);
  ~GrowingPage();
  GrowingPage(const GrowingPage&) = delete;
  GrowingPage& operator=(const GrowingPage&) = delete;

  // The arguments of the first WrapContent (a later call is ignored).
  void WrapFor(int width, bool color);
  // The text so far; each call's text starts with the text of the one before.
  // The wrap goes no further than upTo bytes into it (a later call goes on).
  void Grow(std::string_view soFar, std::size_t upTo = std::string_view::npos);
  // How far into the text the wrap has looked for line ends: a Grow held
  // short of that adds nothing.
  std::size_t LookedBytes() const;
  // How many lines are wrapped so far. Each is the line of that number in
  // the finished page, whatever text follows.
  std::size_t LinesSoFar() const;
  // Copies of the first count of those lines (at most as many as there are),
  // held apart from the text: soFar is what Grow was last given.
  WrappedLines FirstLines(std::string_view soFar, std::size_t count);
  // The page of the whole text, which starts with every text grown.
  Page Finish(std::string content, LinkList links);

 private:
  struct state;
  std::unique_ptr<state> s_;
};
