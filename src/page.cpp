#include "page.hpp"

#include <cstring>

#include "defaults.hpp"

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

bool isPlain(unsigned char b) { return b >= 0x20 && b < 0x7F; }

bool isAsciiLetter(unsigned char b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }

// Length of the run of printable ASCII at the start of s, eight bytes at a time.
std::size_t plainRun(const char* s, std::size_t n) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, s + i, 8);
    std::uint64_t below = (x - ones * 0x20) & ~x;  // some byte < 0x20
    std::uint64_t above = (x + ones) | x;          // some byte > 0x7E
    if ((below | above) & highs) break;
  }
  while (i < n && isPlain(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// Byte length of the well-formed multi-byte UTF-8 sequence at s, or 0.
std::size_t utf8Length(const unsigned char* s, std::size_t n) {
  auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return k < n && s[k] >= lo && s[k] <= hi;
  };
  unsigned char b = s[0];
  if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = b == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    unsigned char lo = b == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// One linear pass from the raw text into the line buffer. Every line holds at
// most width + 1 columns; each code point is one column.
class wrapper {
 public:
  wrapper(std::string& out, std::vector<std::size_t>& starts, int width, bool color, bool local,
          bool menu)
      : out_(out), starts_(starts), width_(width), color_(color), local_(local), menu_(menu) {}

  void run(std::string_view raw) {
    out_.clear();
    out_.reserve(raw.size());
    starts_.clear();
    starts_.push_back(0);
    const char* s = raw.data();
    std::size_t n = raw.size();
    std::size_t i = 0;
    while (i < n) {
      auto b = static_cast<unsigned char>(s[i]);
      if (isPlain(b)) {
        std::size_t len = plainRun(s + i, n - i);
        plainText(s + i, len);
        i += len;
      } else if (b < 0x80) {
        i = control(raw, i);
      } else {
        i = multiByte(reinterpret_cast<const unsigned char*>(s) + i, n - i) + i;
      }
    }
    starts_.push_back(out_.size());
  }

 private:
  void lineBreak() {
    starts_.push_back(out_.size());
    col_ = 0;
  }

  // A glyph that would come after width + 1 columns starts a new line; a menu
  // entry continues under its text, past the type label and link number.
  void beforeGlyph() {
    if (col_ <= width_) return;
    lineBreak();
    if (menu_) {
      out_.append(menuIndentCols, ' ');
      col_ = menuIndentCols;
    }
  }

  void glyph(const char* bytes, std::size_t len) {
    beforeGlyph();
    out_.append(bytes, len);
    ++col_;
  }

  void plainText(const char* s, std::size_t len) {
    while (len > 0) {
      beforeGlyph();
      std::size_t take = 1;
      if (col_ <= width_) take = std::min<std::size_t>(len, static_cast<std::size_t>(width_ + 1 - col_));
      out_.append(s, take);
      col_ += static_cast<long>(take);
      s += take;
      len -= take;
    }
  }

  // ASCII controls; returns the index after what was consumed.
  std::size_t control(std::string_view raw, std::size_t i) {
    auto b = static_cast<unsigned char>(raw[i]);
    switch (b) {
      case '\a': case '\b': case '\v': case '\f': case '\r':
        return i + 1;
      case '\t':
        if (col_ + 4 < width_) {
          out_.append(4, ' ');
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
        out_.append("\\033");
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
    if (color_ && sgr && raw[j] == 'm') out_.append(raw.substr(i, j + 1 - i));
    return j + 1;
  }

  std::size_t multiByte(const unsigned char* s, std::size_t n) {
    std::size_t len = utf8Length(s, n);
    // C1 controls (U+0080 to U+009F) are terminal controls too.
    if (len == 0 || (len == 2 && s[0] == 0xC2 && s[1] < 0xA0)) {
      glyph(replacementChar, 3);
      return len == 0 ? 1 : len;
    }
    glyph(reinterpret_cast<const char*>(s), len);
    return len;
  }

  std::string& out_;
  std::vector<std::size_t>& starts_;
  long width_;
  bool color_;
  bool local_;
  bool menu_;
  long col_ = 0;
};

struct highlight {
  std::string before, after;
};

highlight highlightFor(bool inverse) {
  if (inverse) return {"\033[27m", "\033[7m"};
  return {"\033[7m", "\033[27m"};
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

// The next occurrence of term in line at or after from that does not cut into
// a colour sequence; npos when there is none.
std::size_t findMark(std::string_view line, std::string_view term, std::size_t from) {
  bool hasEsc = line.find('\033') != std::string_view::npos;
  for (;;) {
    std::size_t p = line.find(term, from);
    if (p == std::string_view::npos || !hasEsc) return p;
    if (!insideSequence(line, p) && !insideSequence(line, p + term.size())) return p;
    from = p + 1;
  }
}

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
  wrapper w(WrappedContent.buf_, WrappedContent.starts_, key.width, key.color, key.local, key.menu);
  w.run(RawContent);
  cache_ = key;
  marked_ = false;
  markedTerm_.clear();
}

void Page::WrapContent(int width, bool color) {
  WrapKey key = wrapKeyFor(width, color);
  bool wanted = !SearchTerm.empty();
  bool marksMatch = wanted ? marked_ && markedTerm_ == SearchTerm && markedInverse_ == InverseHighlight()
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
  WrappedLines& wl = WrappedContent;
  std::string out;
  std::vector<std::size_t> starts;
  bool changed = false;
  for (std::size_t i = 0; i < wl.size(); ++i) {
    std::string_view line = wl[i];
    std::size_t p = findMark(line, term, 0);
    if (p == std::string_view::npos) {
      if (changed) {
        starts.push_back(out.size());
        out.append(line);
      }
      continue;
    }
    if (!changed) {
      changed = true;
      out.reserve(wl.buf_.size() + wl.buf_.size() / 8);
      out.assign(wl.buf_, 0, wl.starts_[i]);
      starts.assign(wl.starts_.begin(), wl.starts_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (found) found->push_back(static_cast<int>(i));
    starts.push_back(out.size());
    std::size_t from = 0;
    for (; p != std::string_view::npos; p = findMark(line, term, from)) {
      out.append(line.substr(from, p - from));
      out.append(hl.before).append(term).append(hl.after);
      from = p + term.size();
    }
    out.append(line.substr(from));
  }
  if (changed) {
    starts.push_back(out.size());
    wl.buf_ = std::move(out);
    wl.starts_ = std::move(starts);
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
