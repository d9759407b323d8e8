/*
 * Decodes, measures, cuts, pads, escapes and trims UTF-8 text. Most functions step through the
 * text with DecodeRune, which takes at least one byte wherever bytes are left, so loops that add
 * its len come to an end. A malformed byte comes back as U+FFFD with len 1, while a real U+FFFD
 * has len 3; callers tell them apart by that. Counting, cutting and padding share measuredPrefix,
 * and widths and printability share one generated table. Cut and trimmed results are views into
 * the caller's bytes and own nothing.
 */
#include "text/text.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "text/scan.hpp"

namespace text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxRune = 0x10FFFF;

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

bool validRune(char32_t c) { return c <= kMaxRune && !isSurrogate(c); }

// Pads with zeros to exactly digits places, highest first: 0x1B with 4 digits takes shifts 12, 8,
// 4 and 0 and gives "001b".
void appendHex(std::string& out, std::uint32_t v, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

// Backslash form of one code point inside a literal delimited by quote.
void appendEscaped(std::string& out, char32_t r, char quote) {
  // Tested before IsPrint, because the quote and the backslash are printable and would go out
  // bare. Only the delimiter in use is escaped: an apostrophe stays as it is in Quote.
  if (r == static_cast<char32_t>(quote) || r == U'\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (IsPrint(r)) {
    AppendRune(out, r);
    return;
  }
  switch (r) {
    case U'\a': out += "\\a"; return;
    case U'\b': out += "\\b"; return;
    case U'\f': out += "\\f"; return;
    case U'\n': out += "\\n"; return;
    case U'\r': out += "\\r"; return;
    case U'\t': out += "\\t"; return;
    case U'\v': out += "\\v"; return;
    default: break;
  }
  if (r < U' ' || r == 0x7F) {
    out += "\\x";
    appendHex(out, r, 2);
  } else if (!validRune(r)) {
    out += "\\ufffd";
  } else if (r < 0x10000) {
    out += "\\u";
    appendHex(out, r, 4);
  } else {
    out += "\\U";
    appendHex(out, r, 8);
  }
}

// Walks the code points of s that fit in max units, each one unit or, when
// columns is set, the columns it takes (so the zero-width ones right after
// the last that fits come along); returns the bytes they take and stores
// their units in used.
std::size_t measuredPrefix(std::string_view s, std::size_t max, std::size_t& used, bool columns) {
  // used never exceeds max, so max - used cannot wrap. With columns set and max 3, "aé漢" takes a
  // and é (3 bytes, 2 columns); the last needs 2 columns where 1 is left, so 3 is returned and
  // used is 2.
  std::size_t i = 0;
  used = 0;
  for (;;) {
    // ASCII, one unit a byte, up to the end, the limit or another character.
    const std::size_t limit = std::min(s.size() - i, max - used);
    std::size_t run = 0;
    while (run < limit && static_cast<unsigned char>(s[i + run]) < 0x80) ++run;
    i += run;
    used += run;
    // An ASCII byte here means that the limit stopped the run. Any other character is still
    // decoded on a full line, since its width may be 0.
    if (i == s.size() || static_cast<unsigned char>(s[i]) < 0x80) return i;
    std::size_t len = 0;
    const char32_t r = DecodeRune(s, i, len);
    const std::size_t w = columns ? static_cast<std::size_t>(RuneWidth(r)) : 1;
    if (w > max - used) return i;
    i += len;
    used += w;
  }
}

std::size_t measured(std::string_view s, bool columns) {
  std::size_t used = 0;
  measuredPrefix(s, std::numeric_limits<std::size_t>::max(), used, columns);
  return used;
}

std::string_view cut(std::string_view s, std::size_t n, bool columns) {
  std::size_t used = 0;
  return s.substr(0, measuredPrefix(s, n, used, columns));
}

// The code point that ends s, with the same rules as DecodeRune: its lead
// lies at most three bytes back.
char32_t lastRune(std::string_view s, std::size_t& len) {
  // s must not be empty, or this wraps around.
  std::size_t start = s.size() - 1;
  while (start > 0 && s.size() - start < 4 && IsContinuation(static_cast<unsigned char>(s[start])))
    --start;
  // The sequence found must reach the end of s; otherwise the last byte is a stray. For C3 A9 80
  // the walk stops at C3, which decodes to 2 of the 3 bytes, so the answer is U+FFFD with len 1.
  const char32_t r = DecodeRune(s, start, len);
  if (start + len == s.size()) return r;
  len = 1;
  return kReplacement;
}

}  // namespace

bool IsSpace(char32_t r) {
  switch (r) {
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
      return true;
    default:
      // U+200B, just past this range, is no space here, so TrimSpace keeps it; IsHiddenFormat
      // covers it.
      return r >= 0x2000 && r <= 0x200A;
  }
}

namespace {

bool inSet(char32_t r, std::size_t len, std::string_view set) {
  // A byte search is enough for ASCII, as no byte of a multi-byte sequence lies below 0x80.
  if (r < 0x80) return set.find(static_cast<char>(r)) != std::string_view::npos;
  if (r == kReplacement && len == 1) return false;  // a malformed byte matches nothing
  for (std::size_t i = 0; i < set.size();) {
    std::size_t used = 0;
    if (DecodeRune(set, i, used) == r) return true;
    i += used;
  }
  return false;
}

// The code points that match at both ends of s taken off.
template <class Match>
std::string_view trimWhere(std::string_view s, Match match) {
  // The front is trimmed first, so a text that matches throughout is empty before the back is
  // looked at; lastRune cannot take an empty one.
  std::size_t len = 0;
  while (!s.empty() && match(DecodeRune(s, 0, len), len)) s.remove_prefix(len);
  while (!s.empty() && match(lastRune(s, len), len)) s.remove_suffix(len);
  return s;
}

// One visible column in place of a control character: the control picture
// where one exists, U+FFFD for escape and the C1 controls.
char32_t visibleControl(char32_t c) {
  // Expects a control character only. BEL (0x07) becomes U+2407; DEL has its picture at U+2421,
  // outside that pattern, and needs its own case.
  if (c == 0x1B || c >= 0x80) return kReplacement;
  if (c == 0x7F) return 0x2421;
  return 0x2400 + c;
}

// runeBlocks and runeEntries, made from the Unicode library while building.
#include "text/rune_table.inc"

// Width in the low two bits, 4 when printable.
unsigned runeEntry(char32_t c) {
  // Two steps: for U+6F22, runeBlocks[0x6F] names a block of 256 entries and 0x22 picks the entry
  // in it. c must not exceed kMaxRune, or the index runs off the table; RuneWidth and IsPrint
  // check that first.
  return runeEntries[(std::size_t{runeBlocks[c >> runeBlockShift]} << runeBlockShift) |
                     (c & ((char32_t{1} << runeBlockShift) - 1))];
}

}  // namespace

int RuneWidth(char32_t c) {
  // Up to U+02FF the table says one column too; text there skips it.
  if (c < 0x300 || c > kMaxRune) return 1;
  return static_cast<int>(runeEntry(c) & 3);
}

bool IsPrint(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  return c <= kMaxRune && (runeEntry(c) & 4) != 0;
}

char32_t DecodeRune(std::string_view s, std::size_t i, std::size_t& len) {
  // With len 0 a caller that adds len would stay in place, so loops must test for the end
  // themselves.
  if (i >= s.size()) {
    len = 0;
    return kReplacement;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  if (p[0] < 0x80) {
    len = 1;
    return p[0];
  }
  len = Utf8Length(p, s.size() - i);
  // Only one byte is given up, so that decoding resumes at the very next one: E2 82 41 yields
  // U+FFFD twice and then "A".
  if (len == 0) {
    len = 1;
    return kReplacement;
  }
  // The lead keeps 7 - len bits, each continuation 6.
  char32_t r = p[0] & (0x7F >> len);
  // For E2 82 AC the lead leaves 2, then 2 << 6 | 0x02 is 0x82, and 0x82 << 6 | 0x2C is 0x20AC.
  for (std::size_t k = 1; k < len; ++k) r = r << 6 | (p[k] & 0x3F);
  return r;
}

void AppendRune(std::string& out, char32_t c) {
  // Surrogates and values past U+10FFFF are replaced, so what is appended is well-formed whatever
  // c is.
  if (!validRune(c)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 0;
    const char32_t r = DecodeRune(s, i, len);
    // A malformed byte keeps its own value, as in \xff, where a real U+FFFD goes through
    // appendEscaped.
    if (r == kReplacement && len == 1) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[i]), 2);
    } else {
      appendEscaped(out, r, '"');
    }
    i += len;
  }
  out += '"';
  return out;
}

std::string QuoteRune(std::int64_t c) {
  char32_t r = kReplacement;
  // The range is checked before the cast, which would drop high bits: 0x100000041 would pass for
  // "A".
  if (c >= 0 && c <= kMaxRune && validRune(static_cast<char32_t>(c))) r = static_cast<char32_t>(c);
  std::string out = "'";
  appendEscaped(out, r, '\'');
  out += '\'';
  return out;
}

std::size_t CountRunes(std::string_view s) { return measured(s, false); }

std::string_view CutRunes(std::string_view s, std::size_t n) { return cut(s, n, false); }

bool HasJoinedGlyphs(std::string_view s) {
  // U+200D, and U+1F3FB to U+1F3FF: F0 9F 8F BB to BF.
  if (s.find("\xE2\x80\x8D") != std::string_view::npos) return true;
  // Searching bytes cannot hit the middle of a character, since F0 occurs only as a lead.
  for (std::size_t i = s.find("\xF0\x9F\x8F"); i != std::string_view::npos;
       i = s.find("\xF0\x9F\x8F", i + 1)) {
    // The text may end after the three bytes found. The fourth decides: U+1F3E0 ends in A0 and
    // does not count.
    if (i + 3 < s.size() && static_cast<unsigned char>(s[i + 3]) >= 0xBB &&
        static_cast<unsigned char>(s[i + 3]) <= 0xBF)
      return true;
  }
  return false;
}

std::size_t Columns(std::string_view s) { return measured(s, true); }

std::string_view CutColumns(std::string_view s, std::size_t n) { return cut(s, n, true); }

std::string Pad(std::string_view s, int width, int precision, bool left) {
  // Wider than int, so that negating the smallest int does not overflow.
  long long w = width;
  if (w < 0) {
    w = -w;
    left = true;
  }
  std::size_t cols = 0;
  const std::size_t limit =
      precision < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(precision);
  const std::string_view kept = s.substr(0, measuredPrefix(s, limit, cols, true));
  // Compared before subtracting, as the difference is unsigned. Width 5 and precision 3 keep one
  // character of "漢字" (2 columns), so fill is 3.
  const std::size_t fill = static_cast<std::size_t>(w) > cols ? static_cast<std::size_t>(w) - cols : 0;
  std::string out;
  out.reserve(kept.size() + fill);
  if (!left) out.append(fill, ' ');
  out.append(kept);
  if (left) out.append(fill, ' ');
  return out;
}

// For n from 0 up the result takes exactly n columns: where a wide character does not fit, a blank
// fills the gap.
std::string Fit(std::string_view s, int n) { return Pad(s, n, n, true); }

std::string Visible(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 0;
    const char32_t r = DecodeRune(s, i, len);
    // Tested on code points, not bytes, because 0x80 to 0x9F also occur as continuation bytes.
    // Tabs stay; a line feed becomes U+240A.
    if (r != U'\t' && (r < 0x20 || (r >= 0x7F && r <= 0x9F))) {
      AppendRune(out, visibleControl(r));
    } else if (r == kReplacement && len == 1) {
      AppendRune(out, kReplacement);
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

// Zero-width and direction-changing characters, which leave no mark of their own but can alter how
// the text around them reads.
bool IsHiddenFormat(char32_t c) {
  return c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

std::string VisibleAddress(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 0;
    const char32_t r = DecodeRune(s, i, len);
    if (!IsHiddenFormat(r)) {
      out.append(s.substr(i, len));
    } else {
      // Every byte of the character is percent-encoded: U+200B becomes %E2%80%8B. Controls and
      // malformed bytes are copied unchanged.
      for (std::size_t k = i; k < i + len; ++k) {
        const auto b = static_cast<unsigned char>(s[k]);
        out += '%';
        out += hex[b >> 4];
        out += hex[b & 0xF];
      }
    }
    i += len;
  }
  return out;
}

std::string_view Trim(std::string_view s, std::string_view set) {
  return trimWhere(s, [set](char32_t r, std::size_t len) { return inSet(r, len, set); });
}

std::string_view TrimSpace(std::string_view s) {
  return trimWhere(s, [](char32_t r, std::size_t) { return IsSpace(r); });
}

// Changes ASCII letters only, so multi-byte characters and the byte length stay as they were.
std::string ToUpper(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  // Handled apart, since the search below would find an empty pattern at the same place forever.
  // "ab" with "-" gives "-a-b-".
  if (from.empty()) {
    // An empty pattern matches before every code point and at the end.
    out.append(to);
    for (std::size_t i = 0; i < s.size();) {
      std::size_t len = 0;
      DecodeRune(s, i, len);
      out.append(s.substr(i, len));
      out.append(to);
      i += len;
    }
    return out;
  }
  // Matches are taken from the left without overlap, and inserted text is not searched again:
  // "aaa" with "aa" replaced by "b" gives "ba".
  std::size_t i = 0;
  for (std::size_t j; (j = s.find(from, i)) != std::string_view::npos; i = j + from.size()) {
    out.append(s.substr(i, j - i));
    out.append(to);
  }
  out.append(s.substr(i));
  return out;
}

}  // namespace text
