#pragma once
// One visited document: its raw text, links, address, the lines it is broken
// into for the current width, the scroll position and its text search.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/url.hpp"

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
    const Line& l = lines_[i];
    return {(l.own ? own_.data() : raw_.data()) + l.at, l.len};
  }
  void clear();
  // Builds the list from text split at every '\n'.
  void assign(std::string text);
  std::vector<std::string> ToVector() const;  // for tests

  // Where one line's text lies: in the page's own buffer or in the raw text.
  struct Line {
    std::size_t at : 63;
    std::size_t own : 1;
    std::size_t len;
    static Line Of(std::size_t at, bool own, std::size_t len) {
      return {at & (~std::size_t{0} >> 1), own, len};
    }
  };

 private:
  std::string own_;
  std::string_view raw_;  // the page's RawContent, set by the wrap that made the lines
  std::vector<Line> lines_;
  friend struct Page;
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
  std::vector<std::string> Links;
  // Link n, counted from 1 as the page numbers them, or nullptr when the page
  // has no such link.
  const std::string* Link(std::int64_t n) const {
    return n >= 1 && static_cast<std::uint64_t>(n) <= Links.size()
               ? &Links[static_cast<std::size_t>(n - 1)]
               : nullptr;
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
};

Page MakePage(Url url, std::string content, std::vector<std::string> links);
