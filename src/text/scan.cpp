#include "text/scan.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "text/text.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace text {

namespace {

bool isPlain(unsigned char b) { return b >= 0x20 && b < 0x7F; }

bool inRange(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

// A control string's end from offset j of s on: a BEL, or ESC "\\", taken
// with it; before a line feed or another escape, which are not.
std::size_t controlStringEnd(std::string_view s, std::size_t j) {
  for (; j < s.size(); ++j) {
    const char c = s[j];
    if (c == '\a') return j + 1;
    if (c == '\n') return j;
    if (c == '\033') return j + 1 < s.size() && s[j + 1] == '\\' ? j + 2 : j;
  }
  return j;
}

}  // namespace

Escape ReadEscape(std::string_view s) {
  if (s.size() < 2) return {s.size(), false};
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char kind = at(1);
  if (kind == '[') {
    std::size_t j = 2;
    bool sgr = true;
    for (; j < s.size() && inRange(at(j), 0x20, 0x3F); ++j) {
      if (!(s[j] == ';' || inRange(at(j), '0', '9'))) sgr = false;
    }
    if (j < s.size() && inRange(at(j), 0x40, 0x7E)) return {j + 1, sgr && s[j] == 'm'};
    return {j, false};
  }
  if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
    return {controlStringEnd(s, 2), false};
  }
  std::size_t j = 1;
  while (j < s.size() && inRange(at(j), 0x20, 0x2F)) ++j;
  if (j < s.size() && inRange(at(j), 0x30, 0x7E)) return {j + 1, false};
  return {j, false};
}

std::size_t Utf8Length(const unsigned char* s, std::size_t n) {
  const unsigned char b = s[0];
  if (b < 0xC2) return 0;
  if (b < 0xE0) return n >= 2 && IsContinuation(s[1]) ? 2 : 0;
  if (b < 0xF0) {
    if (n < 3 || !IsContinuation(s[1]) || !IsContinuation(s[2])) return 0;
    if ((b == 0xE0 && s[1] < 0xA0) || (b == 0xED && s[1] > 0x9F)) return 0;
    return 3;
  }
  if (b < 0xF5) {
    if (n < 4 || !IsContinuation(s[1]) || !IsContinuation(s[2]) || !IsContinuation(s[3])) return 0;
    if ((b == 0xF0 && s[1] < 0x90) || (b == 0xF4 && s[1] > 0x8F)) return 0;
    return 4;
  }
  return 0;
}

namespace {

constexpr std::uint64_t highs = 0x8080808080808080ULL;

bool isC1(const unsigned char* s, std::size_t len) {
  return len == 2 && s[0] == 0xC2 && s[1] < 0xA0;
}

// The code point of the well-formed sequence of len bytes at s.
char32_t decodeWellFormed(const unsigned char* s, std::size_t len) {
  const auto c = [&](std::size_t k) { return static_cast<char32_t>(s[k] & 0x3F); };
  switch (len) {
    case 2: return static_cast<char32_t>(s[0] & 0x1F) << 6 | c(1);
    case 3: return static_cast<char32_t>(s[0] & 0x0F) << 12 | c(1) << 6 | c(2);
    default: return static_cast<char32_t>(s[0] & 0x07) << 18 | c(1) << 12 | c(2) << 6 | c(3);
  }
}

// RuneWidth of the well-formed sequence of len bytes at s.
[[gnu::always_inline]] inline int widthOf(const unsigned char* s, std::size_t len) {
  return RuneWidth(decodeWellFormed(s, len));
}

}  // namespace

int OrdinaryWidth(const unsigned char* s, std::size_t n, std::size_t& len) {
  if (s[0] < 0x80) {
    len = 1;
    return 1;
  }
  len = Utf8Length(s, n);
  if (len == 0 || isC1(s, len)) {
    len = len == 2 ? 2 : 1;
    return -1;
  }
  return widthOf(s, len);
}

std::size_t OrdinaryRun(const unsigned char* s, std::size_t n, std::size_t room,
                        std::size_t& cols) {
  std::size_t k = 0;
  cols = 0;
  while (k < n) {
    if (cols < room && isPlain(s[k])) {
      const std::size_t end = k + std::min(n - k, room - cols);
      std::size_t j = k + 1;
      while (j < end && isPlain(s[j])) ++j;
      cols += j - k;
      k = j;
      continue;
    }
    // A zero-width character still fits on a full line: it joins the one
    // before it.
    if (s[k] < 0xC2) break;
    std::size_t len = Utf8Length(s + k, n - k);
    if (len == 0 || isC1(s + k, len)) break;
    const auto w = static_cast<std::size_t>(widthOf(s + k, len));
    if (w > room - cols) break;
    k += len;
    cols += w;
  }
  return k;
}

namespace {

// Sixteen bytes at once, through the compiler's portable vector type: SSE2
// on x86-64, which every such processor has, and whatever vectors (or words)
// other machines offer.
using bytes16 = unsigned char __attribute__((vector_size(16)));

[[gnu::always_inline]] inline void load(bytes16& v, const unsigned char* p) {
  std::memcpy(&v, p, sizeof v);
}

// Of any vector of sixteen bytes: the comparisons give signed ones.
template <class V>
[[gnu::always_inline]] inline bool anySet(const V& v) {
  std::uint64_t words[sizeof v / 8];
  std::memcpy(words, &v, sizeof words);
  std::uint64_t any = 0;
  for (std::uint64_t w : words) any |= w;
  return any != 0;
}

// Whether the bytes at p (a vector of them) are clean UTF-8 in context: three
// bytes before them and two after must be readable. A byte is a continuation exactly when one of the three
// before it opens a character that long, and no lead opens a forbidden range
// (overlong forms, C1 controls, surrogates, past U+10FFFF).
//
// high gets 0xFF at the leads of characters whose width needs a look: every
// lead from 0xCC up (past U+02FF), but for ranges known to be one column
// throughout, common in prose: U+0380 to U+047F and U+04C0 to U+057F (Greek,
// Cyrillic, Armenian), dashes, quotes and other punctuation from U+2010 to
// U+2027 and U+2030 to U+205F, currency signs (U+2080 to U+20BF), letterlike
// symbols to mathematical operators (U+2100 to U+22FF) and box drawing to
// geometric shapes (U+2500 to U+25BF).
[[gnu::always_inline]] inline bool cleanBlock(const unsigned char* p, bytes16& high) {
  bytes16 x, next, after, p1, p2, p3;
  load(x, p);
  load(next, p + 1);
  load(after, p + 2);
  load(p1, p - 1);
  load(p2, p - 2);
  load(p3, p - 3);
  auto cont = (x & 0xC0) == 0x80;
  auto owed = (p1 >= 0xC0) | (p2 >= 0xE0) | (p3 >= 0xF0);
  auto bad = (cont ^ owed) | (x >= 0xF5) | ((x & 0xFE) == 0xC0);
  bad |= ((x == 0xC2) | (x == 0xE0)) & (next < 0xA0);
  bad |= (x == 0xED) & (next > 0x9F);
  bad |= (x == 0xF0) & (next < 0x90);
  bad |= (x == 0xF4) & (next > 0x8F);
  // Ranges as differences, which wrap around below their start.
  auto known = ((x - 0xCE) <= 3) | ((x - 0xD3) <= 2);
  auto punctuation = ((next == 0x80) & (((after - 0x90) <= 0x17) | (after >= 0xB0))) |
                     ((next == 0x81) & (after <= 0x9F));
  known |= (x == 0xE2) &
           (punctuation | (next == 0x82) | ((next - 0x84) <= 7) | ((next - 0x94) <= 2));
  high = reinterpret_cast<bytes16>((x >= 0xCC) & ~known);
  return !anySet(bad);
}

// Blocks of clean text, as counted by CleanRunEnds.
constexpr std::size_t blockBytes = std::size_t{1} << kCleanBlockShift;

// The start of a character that a run of clean text ending at end would cut
// in two, or end: a clean run may only be copied up to a character boundary.
std::size_t boundaryBefore(const unsigned char* s, std::size_t end) {
  if (end >= 3 && s[end - 3] >= 0xF0) return end - 3;
  if (end >= 2 && s[end - 2] >= 0xE0) return end - 2;
  if (end >= 1 && s[end - 1] >= 0xC0) return end - 1;
  return end;
}

// Whether the characters whose leads high marks in the bytes from s + at on
// (n bytes in all) take one column each.
bool oneColumnLeads(const unsigned char* s, std::size_t at, const bytes16& high, std::size_t n) {
  std::uint64_t words[sizeof high / 8];
  std::memcpy(words, &high, sizeof words);
  for (std::size_t h = 0; h < std::size(words); ++h) {
    if constexpr (std::endian::native == std::endian::big) words[h] = std::byteswap(words[h]);
    // Byte i of the word at bit 8i + 7.
    for (std::uint64_t m = words[h] & highs; m != 0; m &= m - 1) {
      const std::size_t k = at + 8 * h + static_cast<std::size_t>(std::countr_zero(m)) / 8;
      // The bytes are checked to be well-formed by now or fail their own
      // check; a character cut off where the text ends is left out.
      const std::size_t len = s[k] < 0xE0 ? 2 : s[k] < 0xF0 ? 3 : 4;
      if (k + len > n) continue;
      if (widthOf(s + k, len) != 1) return false;
    }
  }
  return true;
}

// Marks the block of the sixteen-byte step at k not clean; returns where the
// next step starts, past the rest of the block, which needs no look.
std::size_t failStep(std::size_t k, std::size_t n, std::vector<std::size_t>& ends) {
  std::size_t block = std::min(k, n - 1) >> kCleanBlockShift;
  ends[block] = 0;
  // A check past the end stays put.
  return std::max(k, ((block + 1) << kCleanBlockShift) - 16) + 16;
}

// Checks the sixteen bytes of s (n bytes) at k, setting to 0 the entry in
// ends of their block when they are not clean; returns where the next step
// starts. Checks reach three bytes past the end, where a cut-off character
// is owed.
[[gnu::always_inline]] inline std::size_t judgeStep(const unsigned char* s, std::size_t n,
                                                    std::size_t k, std::vector<std::size_t>& ends) {
  bool ok;
  bytes16 high;
  if (k >= 3 && k + 18 <= n) {
    bytes16 before, after;
    load(before, s + k - 3);
    load(after, s + k + 2);
    // ASCII from three bytes before to two after: clean, nothing to look at.
    if (!anySet((before | after) & 0x80)) return k + 16;
    ok = cleanBlock(s + k, high);
  } else {
    // At either end: a copy with ASCII around it, so that a character cut
    // off by the end shows as owing continuations.
    unsigned char pad[3 + 16 + 2] = {};
    std::size_t from = k >= 3 ? k - 3 : 0;
    std::size_t to = std::min(n, k + 18);
    if (to > from) std::memcpy(pad + 3 - (k - from), s + from, to - from);
    ok = cleanBlock(pad + 3, high);
  }
  if (ok && anySet(high)) ok = oneColumnLeads(s, k, high, n);
  return ok || n == 0 ? k + 16 : failStep(k, n, ends);
}

}  // namespace

std::vector<std::size_t> CleanRunEnds(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const std::size_t blocks = (n + blockBytes - 1) >> kCleanBlockShift;
  std::vector<std::size_t> ends(blocks, 1);
  // Checks reach three bytes past the end, where a cut-off character is owed.
  for (std::size_t k = 0; k < n + 3;) k = judgeStep(s, n, k, ends);
  // Each clean block gets where the next block that is not clean starts, or
  // the text's end, cut back to a character boundary.
  std::size_t runEnd = 0;
  for (std::size_t b = blocks; b-- > 0;) {
    if (ends[b] == 0) {
      runEnd = 0;
      continue;
    }
    if (runEnd == 0) runEnd = boundaryBefore(s, std::min(n, (b + 1) << kCleanBlockShift));
    ends[b] = runEnd;
  }
  return ends;
}

namespace {

// CleanRun from byte k on, with cols the columns before it: one byte a step.
// Out of line, so that the vector loop that ends in it stays tight.
[[gnu::noinline]] std::size_t cleanRunBytes(const unsigned char* s, std::size_t k,
                                            std::size_t n, std::size_t room, std::size_t& cols) {
  for (; k < n; ++k) {
    unsigned char b = s[k];
    if (b < 0x20 || b == 0x7F) break;
    if (IsContinuation(b)) continue;
    if (cols == room) break;
    ++cols;
  }
  return k;
}

#if defined(__SSE2__)
unsigned popcount16(unsigned x) {
  x -= (x >> 1) & 0x5555;
  x = (x & 0x3333) + ((x >> 2) & 0x3333);
  x = (x + (x >> 4)) & 0x0F0F;
  return (x + (x >> 8)) & 0x1F;
}

// Sixteen bytes a step: the first ASCII control ends the run, and the columns
// are the bytes that do not continue a character. While the bytes so far fit
// in room the columns do too, and they are summed only where the run ends.
std::size_t cleanRunVector(const unsigned char* s, std::size_t n, std::size_t room,
                           std::size_t& cols) {
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i firstLead = _mm_set1_epi8(-0x40);  // 0xC0; continuations lie below it, signed
  const __m128i one = _mm_set1_epi8(1);
  const __m128i zero = _mm_setzero_si128();
  const auto load = [s](std::size_t k) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
  };
  const auto controlsIn = [&](__m128i x) {
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(x, lastControl), x), _mm_cmpeq_epi8(x, del))));
  };
  const auto sum = [](__m128i sums) {
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  };
  std::size_t k = 0;
  __m128i leadSums = zero;  // per half, the leads of the steps taken so far
  for (; k + 16 <= n && k + 16 <= room; k += 16) {
    const __m128i x = load(k);
    __m128i leads = _mm_andnot_si128(_mm_cmplt_epi8(x, firstLead), one);
    if (const unsigned controls = controlsIn(x); controls != 0) {
      const auto stop = static_cast<std::size_t>(std::countr_zero(controls));
      // The lanes of the step before the control: sixteen ones, then zeros,
      // read from where stop of the ones remain.
      static constexpr unsigned char keep[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
      leads = _mm_and_si128(leads, _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + 16 - stop)));
      cols = sum(_mm_add_epi64(leadSums, _mm_sad_epu8(leads, zero)));
      return k + stop;
    }
    leadSums = _mm_add_epi64(leadSums, _mm_sad_epu8(leads, zero));
  }
  std::size_t taken = sum(leadSums);  // not cols, which the text's stores might alias
  for (; k + 16 <= n; k += 16) {
    const __m128i x = load(k);
    unsigned leads = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(x, firstLead))) & 0xFFFF;
    const unsigned controls = controlsIn(x);
    if (controls != 0) leads &= (controls & (0 - controls)) - 1;
    const unsigned c = popcount16(leads);
    if (taken + c > room) {
      // The run ends at the first lead past the room.
      for (std::size_t fit = room - taken; fit > 0; --fit) leads &= leads - 1;
      cols = room;
      return k + static_cast<std::size_t>(std::countr_zero(leads));
    }
    taken += c;
    if (controls != 0) {
      cols = taken;
      return k + static_cast<std::size_t>(std::countr_zero(controls));
    }
  }
  cols = taken;
  return cleanRunBytes(s, k, n, room, cols);
}
#endif

}  // namespace

std::size_t CleanRun(const unsigned char* s, std::size_t n, std::size_t room, std::size_t& cols) {
#if defined(__SSE2__)
  return cleanRunVector(s, n, room, cols);
#else
  cols = 0;
  return cleanRunBytes(s, 0, n, room, cols);
#endif
}

}  // namespace text
