#include "core/page.hpp"

#include <algorithm>
#include <cstring>

#include "core/defaults.hpp"
#include "cui/cui.hpp"
#include "text/scan.hpp"

std::size_t WrappedLines::size() const { return starts_.empty() ? 0 : starts_.size() - 1; }

std::string_view WrappedLines::operator[](std::size_t i) const {
  return std::string_view(buf_).substr(starts_[i], starts_[i + 1] - starts_[i]);
}

void WrappedLines::clear() {
  buf_.clear();
  starts_.clear();
}

void WrappedLines::assign(std::string text) {
  buf_ = std::move(text);
  starts_.clear();
  starts_.push_back(0);
  std::size_t kept = 0;
  for (char c : buf_) {
    if (c == '\n') {
      starts_.push_back(kept);
    } else {
      buf_[kept++] = c;
    }
  }
  buf_.resize(kept);
  starts_.push_back(kept);
}

std::vector<std::string> WrappedLines::ToVector() const {
  std::vector<std::string> v;
  v.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) v.emplace_back((*this)[i]);
  return v;
}

namespace {

constexpr int menuIndentCols = 11;
constexpr char replacementChar[] = "\xEF\xBF\xBD";  // U+FFFD

bool isAsciiLetter(unsigned char b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }

// One linear pass from the raw text into the line buffer. Every line holds at
// most width + 1 columns, as text::RuneWidth counts them (a wide character
// never straddles the edge: it starts the next line).
class wrapper {
 public:
  wrapper(std::string& out, std::vector<std::size_t>& starts, int width, bool color, bool local,
          bool menu, const std::vector<std::size_t>& cleanEnds)
      : out_(out),
        starts_(starts),
        width_(width),
        color_(color),
        local_(local),
        menu_(menu),
        cleanEnds_(cleanEnds) {}

  void run(std::string_view raw) {
    out_.resize(raw.size() + slack);
    p_ = out_.data();
    lim_ = p_ + out_.size();
    starts_.clear();
    starts_.push_back(0);
    const char* s = raw.data();
    const std::size_t n = raw.size();
    std::size_t i = 0;
    while (i < n) {
      auto b = static_cast<unsigned char>(s[i]);
      if (b < 0x20 || b == 0x7F) {
        i = control(raw, i);
      } else {
        i += text(reinterpret_cast<const unsigned char*>(s) + i, n - i, i);
      }
    }
    out_.resize(pos());
    starts_.push_back(out_.size());
  }

 private:
  // Room kept free at the end of the buffer: the most one step below writes
  // besides a run of text.
  static constexpr std::size_t slack = 32;

  std::size_t pos() const { return static_cast<std::size_t>(p_ - out_.data()); }

  void need(std::size_t k) {
    if (static_cast<std::size_t>(lim_ - p_) >= k + slack) return;
    std::size_t used = pos();
    out_.resize(std::max(out_.size() * 2, used + k + slack));
    p_ = out_.data() + used;
    lim_ = out_.data() + out_.size();
  }

  void put(const char* bytes, std::size_t len) {
    std::memcpy(p_, bytes, len);
    p_ += len;
  }

  void lineBreak() {
    starts_.push_back(pos());
    col_ = 0;
  }

  // A glyph that would end past width + 1 columns starts a new line, unless
  // it is a wide one at the start of a line; a menu entry continues under its
  // text, past the type label and link number.
  void beforeGlyph(long w = 1) {
    if (col_ + w <= width_ + 1 || (w > 1 && col_ == 0)) return;
    lineBreak();
    if (menu_) {
      need(menuIndentCols);
      std::memset(p_, ' ', menuIndentCols);
      p_ += menuIndentCols;
      col_ = menuIndentCols;
    }
  }

  // The columns left on the line for text whose first glyph is w wide: at
  // least that glyph, which a line too narrow for it holds alone.
  std::size_t room(long w) const {
    long left = width_ + 1 - col_;
    return static_cast<std::size_t>(left >= w ? left : w);
  }

  void glyph(const char* bytes, std::size_t len) {
    beforeGlyph();
    need(len);
    put(bytes, len);
    ++col_;
  }

  // Text up to the end of the line's room, or one malformed byte or C1
  // control shown as U+FFFD; returns the bytes taken. at is the offset of s
  // in the raw text.
  std::size_t text(const unsigned char* s, std::size_t n, std::size_t at) {
    std::size_t cols = 0;
    std::size_t len = 0;
    // A continuation byte here follows a malformed byte, whatever its block.
    const std::size_t cleanEnd = cleanEnds_[at >> text::kCleanBlockShift];
    if (at < cleanEnd && !text::IsContinuation(s[0])) {
      beforeGlyph();
      len = text::CleanRun(s, cleanEnd - at, room(1), cols);
    } else {
      const int w = text::OrdinaryWidth(s, n, len);
      if (w < 0) {
        glyph(replacementChar, 3);
        return len;
      }
      // A zero-width character joins the one before it, even on a full line.
      if (w > 0) beforeGlyph(w);
      len = text::OrdinaryRun(s, n, room(w), cols);
    }
    need(len);
    // Short runs between other characters are the common case: one fixed-size
    // copy (into the slack, from text that is there) instead of a call.
    if (len <= 16 && n >= 16) {
      std::memcpy(p_, s, 16);
      p_ += len;
    } else {
      put(reinterpret_cast<const char*>(s), len);
    }
    col_ += static_cast<long>(cols);
    return len;
  }

  // ASCII controls; returns the index after what was consumed.
  std::size_t control(std::string_view raw, std::size_t i) {
    auto b = static_cast<unsigned char>(raw[i]);
    switch (b) {
      case '\a':
      case '\b':
      case '\v':
      case '\f':
      case '\r':
        return i + 1;
      case '\t':
        if (col_ + 4 < width_) {
          need(4);
          put("    ", 4);
          col_ += 4;
        } else {
          lineBreak();
        }
        return i + 1;
      case '\n':
        lineBreak();
        return i + 1;
      case 0x1B:
        if (!local_) return sequence(raw, i);
        if (col_ + 4 >= width_) lineBreak();
        need(4);
        put("\\033", 4);
        col_ += 4;
        return i + 1;
      default: {
        // Any other control is shown as its control picture, never sent.
        char32_t pic = b == 0x7F ? 0x2421 : 0x2400 + b;
        char enc[3] = {static_cast<char>(0xE0 | (pic >> 12)),
                       static_cast<char>(0x80 | ((pic >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (pic & 0x3F))};
        glyph(enc, 3);
        return i + 1;
      }
    }
  }

  // An escape sequence runs to the first ASCII letter. Only a well-formed
  // colour sequence (ESC [ digits and semicolons m) is kept, and only in colour
  // mode; every other one is dropped whole, as is one left open at the end.
  std::size_t sequence(std::string_view raw, std::size_t i) {
    std::size_t j = i + 1;
    bool sgr = j < raw.size() && raw[j] == '[';
    if (sgr) ++j;
    for (; j < raw.size(); ++j) {
      auto c = static_cast<unsigned char>(raw[j]);
      if (isAsciiLetter(c)) break;
      if (!(c == ';' || (c >= '0' && c <= '9'))) sgr = false;
    }
    if (j == raw.size()) return j;
    if (color_ && sgr && raw[j] == 'm') {
      need(j + 1 - i);
      put(raw.data() + i, j + 1 - i);
    }
    return j + 1;
  }

  std::string& out_;
  std::vector<std::size_t>& starts_;
  long width_;
  bool color_;
  bool local_;
  bool menu_;
  const std::vector<std::size_t>& cleanEnds_;
  long col_ = 0;
  char* p_ = nullptr;
  char* lim_ = nullptr;
};

struct highlight {
  std::string before, after;
};

highlight highlightFor(bool inverse) {
  if (inverse) return {cui::seq::ReverseOff, cui::seq::Reverse};
  return {cui::seq::Reverse, cui::seq::ReverseOff};
}

// True when position p of a line lies inside one of its colour sequences, so
// a mark there would split the sequence.
bool insideSequence(std::string_view line, std::size_t p) {
  if (p == 0) return false;
  std::size_t esc = line.rfind('\033', p - 1);
  if (esc == std::string_view::npos) return false;
  std::size_t end = line.find('m', esc);
  return end != std::string_view::npos && p <= end;
}

// True when position p of a line starts a character or ends the line. Lines
// are well-formed UTF-8, so only a continuation byte lies inside a character.
bool onBoundary(std::string_view line, std::size_t p) {
  return p == line.size() || !text::IsContinuation(static_cast<unsigned char>(line[p]));
}

// Walks the occurrences of a term through the line buffer, in order. An
// occurrence counts when it lies within one line, starts and ends between
// characters, and does not cut into a colour sequence of that line: a mark
// inside a character would leave its bytes on both sides of the sequence, a
// lone 0x9B among them being the 8-bit CSI. The caller may move the offsets of the lines
// up to the current one while it walks.
class hitFinder {
 public:
  hitFinder(std::string_view buf, const std::vector<std::size_t>& starts, std::string_view term)
      : buf_(buf), starts_(starts), term_(term), lineEnd_(starts[1]) {}

  // The next occurrence at or after from, or npos; line() is its line.
  std::size_t next(std::size_t from) {
    while (from + term_.size() <= buf_.size()) {
      const void* hit = memmem(buf_.data() + from, buf_.size() - from, term_.data(), term_.size());
      if (hit == nullptr) break;
      std::size_t p = static_cast<std::size_t>(static_cast<const char*>(hit) - buf_.data());
      if (lineEnd_ <= p || !lineKnown_) {
        while (lineEnd_ <= p) {
          ++line_;
          lineStart_ = lineEnd_;
          lineEnd_ = starts_[line_ + 1];
        }
        lineKnown_ = true;
        lineHasEsc_ =
            buf_.substr(lineStart_, lineEnd_ - lineStart_).find('\033') != std::string_view::npos;
      }
      std::string_view text = buf_.substr(lineStart_, lineEnd_ - lineStart_);
      std::size_t at = p - lineStart_;
      if (at + term_.size() <= text.size() && onBoundary(text, at) &&
          onBoundary(text, at + term_.size()) &&
          (!lineHasEsc_ ||
           (!insideSequence(text, at) && !insideSequence(text, at + term_.size())))) {
        return p;
      }
      from = p + 1;
    }
    return std::string_view::npos;
  }
  std::size_t line() const { return line_; }

 private:
  std::string_view buf_;
  const std::vector<std::size_t>& starts_;
  std::string_view term_;
  // The current line's bounds, read before the caller moves its offsets.
  std::size_t line_ = 0;
  std::size_t lineStart_ = 0;
  std::size_t lineEnd_;
  bool lineKnown_ = false;
  bool lineHasEsc_ = false;
};

}  // namespace

bool Page::InverseHighlight() {
  const OptionMap& opts = defaultOptions();
  auto it = opts.find("theme");
  return it != opts.end() && it->second == "inverse";
}

bool Page::WrapKey::sameWrap(const WrapKey& o) const {
  return valid && o.valid && width == o.width && color == o.color && local == o.local &&
         menu == o.menu && raw == o.raw && rawLen == o.rawLen;
}

Page::WrapKey Page::wrapKeyFor(int width, bool color) const {
  WrapKey k;
  k.width = width;
  k.color = color;
  k.local = Location.Scheme == "local";
  k.menu = Location.Mime == "1";
  k.raw = RawContent.data();
  k.rawLen = RawContent.size();
  k.valid = true;
  return k;
}

void Page::wrapPlain(const WrapKey& key) {
  if (scanned_.raw != key.raw || scanned_.rawLen != key.rawLen) {
    scanned_ = {key.raw, key.rawLen, text::CleanRunEnds(RawContent)};
  }
  wrapper w(WrappedContent.buf_, WrappedContent.starts_, key.width, key.color, key.local, key.menu,
            scanned_.cleanEnds);
  w.run(RawContent);
  cache_ = key;
  marked_ = false;
  markedTerm_.clear();
}

void Page::WrapContent(int width, bool color) {
  WrapKey key = wrapKeyFor(width, color);
  bool wanted = !SearchTerm.empty();
  bool marksMatch =
      wanted ? marked_ && markedTerm_ == SearchTerm && markedInverse_ == InverseHighlight()
             : !marked_;
  if (cache_.sameWrap(key) && marksMatch) return;
  wrapPlain(key);
  HighlightFoundText();
}

void Page::ensureUnmarked() {
  if (marked_ && cache_.valid) wrapPlain(cache_);
}

void Page::mark(std::vector<int>* found) {
  const std::string_view term = SearchTerm;
  const bool inverse = InverseHighlight();
  const highlight hl = highlightFor(inverse);
  std::string& buf = WrappedContent.buf_;
  std::vector<std::size_t>& starts = WrappedContent.starts_;
  if (starts.size() >= 2) {
    hitFinder hits(buf, starts, term);
    std::size_t p = hits.next(0);
    if (p != std::string_view::npos) {
      const std::size_t grow = hl.before.size() + hl.after.size();
      std::string out;
      out.reserve(buf.size() + buf.size() / 16);
      std::size_t copied = 0;
      std::size_t delta = 0;
      std::size_t shifted = 1;  // the first line starts at 0 whatever comes
      for (; p != std::string_view::npos; p = hits.next(copied)) {
        std::size_t line = hits.line();
        for (; shifted <= line; ++shifted) starts[shifted] += delta;
        if (found && (found->empty() || found->back() != static_cast<int>(line))) {
          found->push_back(static_cast<int>(line));
        }
        out.append(buf, copied, p - copied);
        out.append(hl.before).append(term).append(hl.after);
        copied = p + term.size();
        delta += grow;
      }
      for (; shifted < starts.size(); ++shifted) starts[shifted] += delta;
      out.append(buf, copied);
      buf = std::move(out);
    }
  }
  marked_ = true;
  markedTerm_ = SearchTerm;
  markedInverse_ = inverse;
}

void Page::FindText() {
  FoundLinkLines.clear();
  SearchIndex = 0;
  if (SearchTerm.empty()) return;
  ensureUnmarked();
  mark(&FoundLinkLines);
}

void Page::HighlightFoundText() {
  if (SearchTerm.empty()) return;
  if (marked_ && markedTerm_ == SearchTerm && markedInverse_ == InverseHighlight()) return;
  ensureUnmarked();
  mark(nullptr);
}

Page MakePage(Url url, std::string content, std::vector<std::string> links) {
  Page p;
  p.Location = std::move(url);
  p.RawContent = std::move(content);
  p.Links = std::move(links);
  return p;
}
