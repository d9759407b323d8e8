#include "core/page.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "cui/cui.hpp"
#include "text/scan.hpp"
#include "text/text.hpp"

void WrappedLines::resetLines(std::size_t lines, const LinePrefixes* prefixes) {
  entries_.clear();
  entries_.reserve(lines);
  blocks_.clear();
  blocks_.reserve(lines / blockLines + 1);
  whole_.clear();
  rewritten_.clear();
  end_ = {};
  prefixes_ = prefixes;
  beginsRaw_.clear();
  counts_.clear();
  if (prefixes_ != nullptr) {
    beginsRaw_.reserve(lines / blockLines + 1);
    counts_.reserve(lines / blockLines + 1);
  }
  endCount_ = {};
}

void WrappedLines::push(std::size_t at, bool own, std::size_t len, bool startsRaw, bool numbered) {
  const std::size_t i = entries_.size();
  if ((i & (blockLines - 1)) == 0) {
    blocks_.push_back(end_);
    if (prefixes_ != nullptr) {
      beginsRaw_.push_back(0);
      counts_.push_back(endCount_);
    }
  }
  if (prefixes_ != nullptr && startsRaw) {
    beginsRaw_.back() |= std::uint64_t{1} << (i & (blockLines - 1));
    ++endCount_.line;
    endCount_.number += numbered;
  }
  std::uint16_t e = own ? ownBit : 0;
  if (len != 0) {
    std::size_t& next = own ? end_.own : end_.raw;
    const std::size_t skip = at - next;  // wraps round when at is before next
    if (len < wholeLen && skip <= (own ? 0 : skipMask)) {
      e |= static_cast<std::uint16_t>(len << lenShift | skip);
    } else {
      e |= static_cast<std::uint16_t>(wholeLen << lenShift);
      whole_.push_back({i, at, len, own});
    }
    next = at + len;
  }
  entries_.push_back(e);
}

void WrappedLines::push(std::string_view line) {
  push(own_.size(), true, line.size());
  own_.append(line);
}

void WrappedLines::set(std::size_t i, std::string_view line) {
  if (rewritten_.empty()) ownBeforeSet_ = own_.size();
  // A line set twice leaves its first text unused in the own buffer.
  const Whole x{i, own_.size(), line.size(), true};
  own_.append(line);
  const std::size_t k = firstFrom(rewritten_, i);
  if (k < rewritten_.size() && rewritten_[k].line == i) {
    rewritten_[k] = x;
  } else {
    rewritten_.insert(rewritten_.begin() + static_cast<std::ptrdiff_t>(k), x);
  }
}

void WrappedLines::unset() {
  if (rewritten_.empty()) return;
  own_.resize(ownBeforeSet_);
  rewritten_.clear();
}

std::size_t WrappedLines::firstFrom(const std::vector<Whole>& xs, std::size_t j) {
  // Marks are made in line order: most lookups end past the last.
  if (xs.empty() || xs.back().line < j) return xs.size();
  return static_cast<std::size_t>(
      std::lower_bound(xs.begin(), xs.end(), j, [](const Whole& x, std::size_t line) { return x.line < line; }) -
      xs.begin());
}

void WrappedLines::pass(std::size_t j, Place& p, std::size_t& w) const {
  const std::uint16_t e = entries_[j];
  const std::size_t len = entryLen(e);
  if (len == 0) return;
  if (len == wholeLen) {
    const Whole& x = whole_[w++];
    (x.own ? p.own : p.raw) = x.at + x.len;
  } else if (e & ownBit) {
    p.own += len;
  } else {
    p.raw += (e & skipMask) + len;
  }
}

std::string_view WrappedLines::at(std::size_t j, const Place& p, std::size_t w) const {
  const std::uint16_t e = entries_[j];
  const std::size_t len = entryLen(e);
  if (len == wholeLen) return view(whole_[w]);
  if (e & ownBit) return {own_.data() + p.own, len};
  return {raw_.data() + p.raw + (len == 0 ? 0 : e & skipMask), len};
}

std::uint8_t WrappedLines::prefixOf(std::size_t j, Count& c) const {
  if ((beginsRaw_[j >> blockShift] >> (j & (blockLines - 1)) & 1) == 0) return LinePrefixes::None;
  const std::uint8_t kind = prefixes_->Kind(c.line++);
  c.number += static_cast<std::uint32_t>(prefixes_->Numbered(kind));
  return kind;
}

std::string_view WrappedLines::withPrefix(std::uint8_t kind, std::size_t number, std::string_view line,
                                          std::string& shown) const {
  shown.resize_and_overwrite(LinePrefixes::MaxBytes + line.size(), [&](char* d, std::size_t) {
    const std::size_t n = prefixes_->Write(kind, number, d);
    if (!line.empty()) std::memcpy(d + n, line.data(), line.size());
    return n + line.size();
  });
  return shown;
}

namespace {

constexpr int menuIndentCols = 11;
constexpr char replacementChar[] = "\xEF\xBF\xBD";  // U+FFFD

// Raw texts shorter than this are copied into the lines' own buffer whole:
// finding stretches in them saves nothing, and a short string's bytes move
// when the page does.
constexpr std::size_t minRawForStretches = 4096;

// One linear pass over the raw text. Every line holds at most width + 1
// columns, as text::RuneWidth counts them (a wide character never straddles
// the edge: it starts the next line). A line that stays one unbroken stretch
// of the raw text is recorded as that stretch; the first output that is not
// (a skipped control in its middle, an expanded tab, a picture) copies what
// the line has so far into the own buffer, and the line goes on there. Lines
// that break at words end after their last space that fits; the spaces that
// reach the edge stay at its end, past it (blanks the screen cuts), so the
// lines of a text line give it back whole.
class wrapper {
 public:
  // prefixes: those the raw text's lines leave out, or nullptr; breaks: where
  // lines break at words, or nullptr for none.
  wrapper(std::string& out, WrappedLines& lines, int width, bool color, bool local, bool menu,
          const std::vector<std::size_t>& cleanEnds, const LinePrefixes* prefixes,
          const LineBreaks* breaks)
      : out_(out),
        lines_(lines),
        width_(width),
        color_(color),
        local_(local),
        menu_(menu),
        cleanEnds_(cleanEnds),
        prefixes_(prefixes != nullptr && !prefixes->empty() ? prefixes : nullptr),
        breaks_(breaks != nullptr && breaks->AtWords ? breaks : nullptr) {
    if (prefixes_ != nullptr) kinds_ = prefixes_->Kinds();
  }

  void run(std::string_view raw) {
    raw_ = raw;
    const char* s = raw.data();
    const std::size_t n = raw.size();
    stretches_ = n >= minRawForStretches;
    // Room for a quarter of the text at once: a long text's copied lines
    // then seldom make the buffer move, which copies it, and the room they
    // do not fill is address space only.
    grow(stretches_ ? std::max(initialOwnBytes, n / 4) : n + slack);
    // A line's prefix is left for the lines to put back when the line keeps
    // to the raw text and the widest prefix fits on its first line, as it
    // then would written out; otherwise it is written, as text is.
    showPrefixes_ = prefixes_ != nullptr && stretches_ && prefixes_->Widest() <= static_cast<std::size_t>(width_) + 1;
    // Room for lines of 32 bytes on average, so a text seldom makes the list
    // move.
    lines_.resetLines(stretches_ ? n / 32 + 64 : 0, showPrefixes_ ? prefixes_ : nullptr);
    startLine();
    rawLine();
    textLine();
    for (std::size_t i = 0; i < n;) {
      auto b = static_cast<unsigned char>(s[i]);
      if (b < 0x20 || b == 0x7F) {
        i = control(raw, i);
      } else {
        i += text(reinterpret_cast<const unsigned char*>(s) + i, n - i, i);
      }
    }
    endLine();
    out_.resize(pos());
  }

 private:
  // Room kept free at the end of the buffer: the most one step below writes
  // besides a run of text.
  static constexpr std::size_t slack = 32;
  static constexpr std::size_t initialOwnBytes = 64 * 1024;

  std::size_t pos() const { return static_cast<std::size_t>(p_ - out_.data()); }

  void need(std::size_t k) {
    if (static_cast<std::size_t>(lim_ - p_) >= k + slack) return;
    grow(std::max(out_.size() * 2, pos() + k + slack));
  }

  // The buffer's bytes past pos() are written before they are read, so a
  // growth leaves them as they come: no page of it is touched twice.
  void grow(std::size_t size) {
    std::size_t used = p_ == nullptr ? 0 : pos();
    out_.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
    p_ = out_.data() + used;
    lim_ = out_.data() + out_.size();
  }

  void put(const char* bytes, std::size_t len) {
    std::memcpy(p_, bytes, len);
    p_ += len;
  }

  void startLine() {
    own_ = !stretches_;
    at_ = own_ ? pos() : 0;
    rawEnd_ = at_;
    col_ = 0;
    beginsRaw_ = false;
    numbered_ = false;
    prefix_ = LinePrefixes::None;
  }

  // The line just started is the first of a raw line: its prefix goes
  // before it.
  void rawLine() {
    if (prefixes_ == nullptr) return;
    beginsRaw_ = true;
    const std::uint8_t kind = rawLines_ < kinds_.size() ? kinds_[rawLines_] : LinePrefixes::None;
    ++rawLines_;
    numbered_ = prefixes_->Numbered(kind) != 0;
    numbers_ += numbered_;
    if (kind == LinePrefixes::None) return;
    if (showPrefixes_) {
      prefix_ = kind;
      col_ = static_cast<long>(prefixes_->Columns(kind, numbers_));
    } else {
      writePrefix(kind);
    }
  }

  // Writes the current line's prefix as text is written.
  void writePrefix(std::uint8_t kind) {
    char prefix[LinePrefixes::MaxBytes];
    const std::size_t len = prefixes_->Write(kind, numbers_, prefix);
    for (std::size_t done = 0; done < len;) {
      beforeGlyph();
      const std::size_t k = std::min(len - done, room(1));
      emit(prefix + done, k);
      col_ += static_cast<long>(k);
      done += k;
    }
  }

  void endLine() {
    std::size_t len = own_ ? pos() - at_ : rawEnd_ - at_;
    lines_.push(at_, own_, len, beginsRaw_, numbered_);
  }

  void lineBreak() {
    endLine();
    startLine();
  }

  // From here on the line lives in the own buffer, after its prefix.
  void ownLine() {
    if (own_) return;
    std::size_t len = rawEnd_ - at_;
    need(len + LinePrefixes::MaxBytes);
    std::size_t from = at_;
    at_ = pos();
    if (prefix_ != LinePrefixes::None) {
      p_ += prefixes_->Write(prefix_, numbers_, p_);
      prefix_ = LinePrefixes::None;
    }
    if (len != 0) put(raw_.data() + from, len);
    own_ = true;
  }

  // Output that is not raw text.
  void emit(const char* bytes, std::size_t len) {
    ownLine();
    need(len);
    put(bytes, len);
  }

  // Output that is the raw text's bytes from offset at on.
  void emitRaw(std::size_t at, std::size_t len) {
    if (!own_) {
      if (rawEnd_ == at_) {
        at_ = at;  // the line's first text
        rawEnd_ = at + len;
        return;
      }
      if (rawEnd_ == at) {
        rawEnd_ += len;
        return;
      }
      ownLine();
    }
    need(len);
    const char* s = raw_.data() + at;
    // Short runs between other characters are the common case: one fixed-size
    // copy (into the slack, from text that is there) instead of a call.
    if (len <= 16 && raw_.size() - at >= 16) {
      std::memcpy(p_, s, 16);
      p_ += len;
    } else {
      put(s, len);
    }
  }

  // A glyph that would end past width + 1 columns starts a new line, unless
  // it is a wide one at the start of a line; a menu entry continues under its
  // text, past the type label and link number, where the glyph fits after
  // that indent (on a narrow screen it starts the line instead).
  void beforeGlyph(long w = 1) {
    if (fits(w)) return;
    if (atWords_ && breakAtSpace() && fits(w)) return;
    lineBreak();
    if (menu_ && menuIndentCols + w <= width_ + 1) {
      emit("                ", menuIndentCols);
      col_ = menuIndentCols;
    }
  }

  bool fits(long w) const { return col_ + w <= width_ + 1 || (w > 1 && col_ == 0); }

  // The text line just begun breaks at words unless it is preformatted.
  void textLine() {
    if (breaks_ == nullptr) return;
    const std::vector<LineBreaks::Run>& kept = breaks_->Preformatted;
    while (nextKept_ < kept.size() && kept[nextKept_].end <= textLines_) ++nextKept_;
    atWords_ = nextKept_ == kept.size() || textLines_ < kept[nextKept_].first;
  }

  // Ends the line after its last space, and goes on with the text after that
  // space on a new line; false when the line has no space.
  bool breakAtSpace() {
    const char* line = (own_ ? out_.data() : raw_.data()) + at_;
    const std::size_t len = own_ ? pos() - at_ : rawEnd_ - at_;
    const void* space = len == 0 ? nullptr : memrchr(line, ' ', len);
    if (space == nullptr) return false;
    const auto kept = static_cast<std::size_t>(static_cast<const char*>(space) - line) + 1;
    const long tailCols = static_cast<long>(shownColumns({line + kept, len - kept}, color_));
    const bool own = own_;
    const std::size_t tail = at_ + kept;
    const std::size_t rawEnd = rawEnd_;
    lines_.push(at_, own_, kept, beginsRaw_, numbered_);
    startLine();
    if (kept == len) return true;
    own_ = own;
    at_ = tail;
    rawEnd_ = own ? tail : rawEnd;
    col_ = tailCols;
    return true;
  }

  // The columns a stretch of this wrap's output takes: its colour sequences
  // (kept only in colour) take none.
  static std::size_t shownColumns(std::string_view s, bool color) {
    if (std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20; })) return s.size();
    if (!color) return text::Columns(s);
    std::size_t cols = 0;
    for (std::size_t esc; (esc = s.find('\033')) != std::string_view::npos;) {
      cols += text::Columns(s.substr(0, esc));
      s.remove_prefix(esc + text::ReadEscape(s.substr(esc)).len);
    }
    return cols + text::Columns(s);
  }

  // The columns left on the line for text whose first glyph is w wide: at
  // least that glyph, which a line too narrow for it holds alone.
  std::size_t room(long w) const {
    long left = width_ + 1 - col_;
    return static_cast<std::size_t>(left >= w ? left : w);
  }

  void glyph(const char* bytes, std::size_t len) {
    beforeGlyph();
    emit(bytes, len);
    ++col_;
  }

  // Text up to the end of the line's room, or one malformed byte or C1
  // control shown as U+FFFD; returns the bytes taken. at is the offset of s
  // in the raw text.
  std::size_t text(const unsigned char* s, std::size_t n, std::size_t at) {
    std::size_t cols = 0;
    std::size_t len = 0;
    if (atWords_ && s[0] == ' ' && !fits(1)) {
      // Spaces at the edge stay on the line, past it: the next word begins
      // the next line.
      while (len < n && s[len] == ' ') ++len;
      emitRaw(at, len);
      return len;
    }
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
    emitRaw(at, len);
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
          emit("    ", 4);
          col_ += 4;
        } else {
          lineBreak();
        }
        return i + 1;
      case '\n':
        lineBreak();
        rawLine();
        ++textLines_;
        textLine();
        return i + 1;
      case 0x1B:
        if (!local_) return sequence(raw, i);
        if (col_ + 4 >= width_) lineBreak();
        emit("\\033", 4);
        col_ += 4;
        return i + 1;
      default: {
        // Any other control is shown as its control picture, never sent.
        std::string pic;
        text::AppendRune(pic, b == 0x7F ? 0x2421 : 0x2400 + b);
        glyph(pic.data(), pic.size());
        return i + 1;
      }
    }
  }

  // Only a colour sequence is kept, and only in colour mode; every other
  // sequence is dropped whole, as is one left open at the end.
  std::size_t sequence(std::string_view raw, std::size_t i) {
    const text::Escape e = text::ReadEscape(raw.substr(i));
    if (color_ && e.sgr) emitRaw(i, e.len);
    return i + e.len;
  }

  std::string& out_;
  WrappedLines& lines_;
  long width_;
  bool color_;
  bool local_;
  bool menu_;
  const std::vector<std::size_t>& cleanEnds_;
  const LinePrefixes* prefixes_;
  const LineBreaks* breaks_;
  std::size_t textLines_ = 0;  // the raw text's line feeds passed
  std::size_t nextKept_ = 0;   // the first run of breaks_'s preformatted lines not passed
  bool atWords_ = false;       // the current text line breaks at words
  bool showPrefixes_ = false;  // the lines put the prefixes back
  std::size_t rawLines_ = 0;  // the raw lines begun
  std::size_t numbers_ = 0;   // the link numbers passed
  std::span<const std::uint8_t> kinds_;  // prefixes_'s
  bool beginsRaw_ = false;    // the current line is a raw line's first
  bool numbered_ = false;     // and its prefix is numbered
  // The prefix the current line puts back, while it keeps to the raw text
  // (its number is numbers_).
  std::uint8_t prefix_ = LinePrefixes::None;
  std::string_view raw_;
  bool stretches_ = false;
  long col_ = 0;
  char* p_ = nullptr;
  char* lim_ = nullptr;
  // The current line: in the own buffer from at_ on, or the raw text from at_
  // to rawEnd_.
  bool own_ = false;
  std::size_t at_ = 0;
  std::size_t rawEnd_ = 0;
};

// True when position p of a line starts a character or ends the line. Lines
// are well-formed UTF-8, so only a continuation byte lies inside a character.
bool onBoundary(std::string_view line, std::size_t p) {
  return p == line.size() || !text::IsContinuation(static_cast<unsigned char>(line[p]));
}

// The colour sequences of a line (each from its ESC to the "m" that ends it),
// met in order by places that only move forward.
class sequences {
 public:
  explicit sequences(std::string_view line) : line_(line) { next(0); }
  // Whether place p lies inside a sequence, past its ESC: a mark there would
  // split it. p is not before the place asked about last.
  bool inside(std::size_t p) {
    while (end_ < p) next(end_ + 1);
    return esc_ < p;
  }
  // The end of the sequence p lies inside.
  std::size_t end() const { return end_; }

 private:
  void next(std::size_t from) {
    const std::size_t esc = line_.find('\033', from);
    esc_ = esc == std::string_view::npos ? line_.size() : esc;
    const std::size_t m = esc == std::string_view::npos ? esc : line_.find('m', esc);
    end_ = m == std::string_view::npos ? line_.size() : m;
  }
  std::string_view line_;
  std::size_t esc_ = 0;
  std::size_t end_ = 0;
};

// Calls hit(at) for each occurrence of term in line, in order and apart. An
// occurrence counts when it starts and ends between characters and does not
// cut into a colour sequence of the line: a mark inside a character would
// leave its bytes on both sides of the sequence, a lone 0x9B among them being
// the 8-bit CSI. One pass: the line is looked at once for the term and once
// for its sequences (starts and ends each move forward only).
template <class Hit>
void forEachHit(std::string_view line, std::string_view term, Hit hit) {
  const bool hasEsc = line.find('\033') != std::string_view::npos;
  std::optional<sequences> starts, ends;
  if (hasEsc) starts.emplace(line), ends.emplace(line);
  for (std::size_t from = 0; from + term.size() <= line.size();) {
    const void* found = memmem(line.data() + from, line.size() - from, term.data(), term.size());
    if (found == nullptr) return;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - line.data());
    if (hasEsc && starts->inside(at)) {
      from = starts->end() + 1;  // nothing that starts inside this sequence counts
    } else if (onBoundary(line, at) && onBoundary(line, at + term.size()) &&
               !(hasEsc && ends->inside(at + term.size()))) {
      hit(at);
      from = at + term.size();
    } else {
      from = at + 1;
    }
  }
}

}  // namespace

void WrappedLines::wrap(std::string_view raw, int width, bool color, bool local, bool menu,
                        const std::vector<std::size_t>& cleanEnds, const LinePrefixes* prefixes,
                        const LineBreaks* breaks) {
  wrapper(own_, *this, width, color, local, menu, cleanEnds, prefixes, breaks).run(raw);
  raw_ = raw;
}

void Page::ScanRaw() {
  if (scanned_.raw != RawContent.data() || scanned_.rawLen != RawContent.size()) {
    scanned_ = {RawContent.data(), RawContent.size(), text::CleanRunEnds(RawContent)};
  }
}

void Page::WrapContent(int width, bool color, bool inverse) {
  const WrapKey key{width, color, Location.Scheme == "local", Location.Mime == "1", Breaks.AtWords,
                    RawContent.data(), RawContent.size(), Prefixes.get()};
  if (wrapped_ != key) {
    ScanRaw();
    WrappedContent.wrap(RawContent, width, color, key.local, key.menu, scanned_.cleanEnds,
                        Prefixes.get(), key.words ? &Breaks : nullptr);
    wrapped_ = key;
    markedTerm_.clear();
  }
  // FoundLinkLines stay as the last search found them.
  if (markedTerm_ != SearchTerm || markedInverse_ != inverse) mark(nullptr, inverse);
}

void Page::mark(std::vector<int>* found, bool inverse) {
  WrappedContent.unset();
  markedTerm_ = SearchTerm;
  markedInverse_ = inverse;
  if (SearchTerm.empty()) return;
  const std::string_view term = SearchTerm;
  const std::string_view before = inverse ? cui::seq::ReverseOff : cui::seq::Reverse;
  const std::string_view after = inverse ? cui::seq::Reverse : cui::seq::ReverseOff;
  WrappedLines& wl = WrappedContent;
  std::string marked;
  wl.ForEach(0, wl.size(), [&](std::size_t i, std::string_view line) {
    marked.clear();
    std::size_t copied = 0;
    forEachHit(line, term, [&](std::size_t at) {
      marked.append(line.substr(copied, at - copied));
      marked.append(before).append(term).append(after);
      copied = at + term.size();
    });
    if (copied == 0) return;
    if (found) found->push_back(static_cast<int>(i));
    marked.append(line.substr(copied));
    wl.set(i, marked);
  });
}

void Page::FindText(bool inverse) {
  FoundLinkLines.clear();
  SearchIndex = 0;
  if (!SearchTerm.empty()) mark(&FoundLinkLines, inverse);
}

std::pair<WrappedLines, std::size_t> FirstLinesOf(const Url& url, std::string_view text,
                                                  const LinePrefixes* prefixes, int width,
                                                  bool color, std::size_t count,
                                                  const LineBreaks* breaks) {
  WrappedLines all;
  all.wrap(text, width, color, url.Scheme == "local", url.Mime == "1", text::CleanRunEnds(text),
           prefixes, breaks);
  WrappedLines first;
  all.ForEach(0, count, [&first](std::size_t, std::string_view line) { first.push(line); });
  // The empty line after the last line feed is the start of the next line.
  return {std::move(first), all.empty() ? 0 : all.size() - 1};
}

Page MakePage(Url url, std::string content, LinkList links, LinePrefixes prefixes,
              LineBreaks breaks) {
  Page p;
  p.Breaks = std::move(breaks);
  p.Location = std::move(url);
  p.RawContent = std::move(content);
  p.Links = std::move(links);
  if (!prefixes.empty()) p.Prefixes = std::make_unique<const LinePrefixes>(std::move(prefixes));
  return p;
}
