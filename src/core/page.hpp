#pragma once
// One visited document: its raw text, links, address, the lines it is broken
// into for the current width, the scroll position and its text search.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/url.hpp"

// The display lines of a page, kept back to back in one buffer without line
// breaks: line i is the text between its start offset and the next one.
class WrappedLines {
 public:
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  std::string_view operator[](std::size_t i) const;
  void clear();
  // Builds the list from text split at every '\n'.
  void assign(std::string text);
  std::vector<std::string> ToVector() const;  // for tests

 private:
  std::string buf_;
  std::vector<std::size_t> starts_;  // offset of each line in buf_ (+ end sentinel)
  friend struct Page;
};

struct Page {
  WrappedLines WrappedContent;
  std::string RawContent;
  std::vector<std::string> Links;
  Url Location;
  int ScrollPosition = 0;
  std::vector<int> FoundLinkLines;
  std::string SearchTerm;
  int SearchIndex = 0;

  // Breaks RawContent for width columns (+1, see the wrap rule) and marks the
  // search term. Skips the work when width, colour, term and highlight style
  // are what the current lines were made with, so the result is identical.
  void WrapContent(int width, bool color);

  // Runs the search for SearchTerm over WrappedContent (fills FoundLinkLines).
  void FindText();
  // Marks SearchTerm in WrappedContent again, FoundLinkLines untouched.
  void HighlightFoundText();

  // The highlight style: true when the theme is "inverse". Read from the live
  // theme setting by the two-argument WrapContent and by FindText.
  static bool InverseHighlight();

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
  void mark(std::vector<int>* found);
};

Page MakePage(Url url, std::string content, std::vector<std::string> links);
