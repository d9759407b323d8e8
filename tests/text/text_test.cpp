/*
 * Checks the text helpers on tables of raw bytes: quoting, decoding, column widths, cutting and
 * padding, escape sequences, making text visible, trimming and replacing. Malformed UTF-8 runs
 * through most of them, and the common rule is that a bad byte counts as one character of its own.
 * Two parts use an independent reference instead of a table: utf8proc for widths and printable
 * characters, and a plain byte loop for CleanRun. The scan tests place characters at chosen
 * offsets, because the scan works in steps of sixteen bytes and mistakes would show where two
 * steps meet.
 */
#include "text/text.hpp"
#include "text/progress.hpp"
#include "text/scan.hpp"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// One row for functions that turn a string into a string. The fields are std::string so that they
// can hold zero bytes and malformed UTF-8; the name only labels a failure.
struct StrCase {
  const char* name;
  std::string in;
  std::string want;
};

TEST(TextQuote, Table) {
  const std::vector<StrCase> cases = {
      {"empty", "", R"("")"},
      {"plain ascii", "gopher://x/1", R"("gopher://x/1")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"single quote kept", "it's", R"("it's")"},
      {"named escapes", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"other C0 and DEL as hex", std::string("\x00\x01\x1b\x7f", 4), R"("\x00\x01\x1b\x7f")"},
      {"printable non-ascii kept", "caf\xc3\xa9 \xe2\x96\x9f", "\"caf\xc3\xa9 \xe2\x96\x9f\""},
      {"no-break space escaped", "a\xc2\xa0" "b", R"("a\u00a0b")"},
      {"C1 control escaped", "\xc2\x85", R"("\u0085")"},
      {"format character escaped", "\xe2\x80\x8b", R"("\u200b")"},
      {"line separator escaped", "\xe2\x80\xa8", R"("\u2028")"},
      {"private use above BMP", "\xf3\xb0\x80\x80", R"("\U000f0000")"},
      {"unassigned above BMP", "\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},
      {"emoji kept", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"combining mark kept", "e\xcc\x81", "\"e\xcc\x81\""},
      {"invalid byte as hex", "a\xff" "b", R"("a\xffb")"},
      {"truncated sequence byte by byte", "\xe2\x96", R"("\xe2\x96")"},
      {"overlong as bytes", "\xc0\xaf", R"("\xc0\xaf")"},
      {"surrogate as bytes", "\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"encoded U+FFFD kept", "\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::Quote(c.in), c.want) << c.name;
}

// Amounts are cut down, never rounded up: a load never shows more than has
// arrived, nor 100% before its last byte.
TEST(TextArrivedText, Table) {
  // Units go by thousands and megabytes are the largest: 3249999 bytes are 3.249999 MB, cut to 3.2
  // MB. A total of 0 means that none is known, and a total smaller than what has arrived is left
  // out, as 2000 of 1000 shows.
  struct Case {
    const char* name;
    std::uint64_t bytes, total;
    std::string want;
  } cases[] = {
      {"nothing yet", 0, 0, "0 B"},
      {"bytes below a kilobyte", 999, 0, "999 B"},
      {"one kilobyte", 1000, 0, "1.0 KB"},
      {"tenths cut down", 1099, 0, "1.0 KB"},
      {"just below a megabyte stays in kilobytes", 999'999, 0, "999.9 KB"},
      {"one megabyte", 1'000'000, 0, "1.0 MB"},
      {"megabytes with a tenth", 3'249'999, 0, "3.2 MB"},
      {"the reply cap", std::uint64_t{256} << 20, 0, "268.4 MB"},
      {"with the total and percent", 3'200'000, 10'000'000, "3.2 MB of 10.0 MB (32%)"},
      {"percent cut down", 999, 1000, "999 B of 1.0 KB (99%)"},
      {"the last byte", 1000, 1000, "1.0 KB of 1.0 KB (100%)"},
      {"past a wrong total", 2000, 1000, "2.0 KB"},
      {"a total past any reply", 1'000'000, UINT64_MAX, "1.0 MB of 18446744073709.5 MB (0%)"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::ArrivedText(c.bytes, c.total), c.want) << c.name;
}

TEST(TextQuoteRune, Table) {
  struct Case {
    // Signed and 64 bits wide so that values outside Unicode reach the function unchanged. Were 2
    // to the power 40 cut to 32 bits, it would become 0 and be quoted as a control instead of
    // U+FFFD.
    std::int64_t in;
    std::string want;
  };
  // The quote rule is the reverse of Quote's: here the single quote is escaped and the double
  // quote is not.
  const std::vector<Case> cases = {
      {'a', "'a'"},
      {'\r', R"('\r')"},
      {3, R"('\x03')"},
      {0x7F, R"('\x7f')"},
      {'\'', R"('\'')"},
      {'"', R"('"')"},
      {'\\', R"('\\')"},
      {0xE9, "'\xc3\xa9'"},
      {0xA0, R"('\u00a0')"},
      {0xF0000, R"('\U000f0000')"},
      {0xD800, "'\xef\xbf\xbd'"},
      {0x110000, "'\xef\xbf\xbd'"},
      {-1, "'\xef\xbf\xbd'"},
      {std::int64_t{1} << 40, "'\xef\xbf\xbd'"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::QuoteRune(c.in), c.want) << c.in;
}

TEST(TextDecodeRune, Table) {
  struct Case {
    const char* name;
    std::string in;
    char32_t want;
    std::size_t len;
  };
  // Any malformed sequence gives U+FFFD and a length of 1, however many of its bytes looked right.
  // For F0 9F 98 at the end of the text the reader moves on by one byte, and 9F and 98 are then
  // read as strays.
  const std::vector<Case> cases = {
      {"ascii", "a", U'a', 1},
      {"two bytes", "\xc3\xa9", 0xE9, 2},
      {"three bytes", "\xe2\x96\x9f", 0x259F, 3},
      {"four bytes", "\xf0\x9f\x98\x80", 0x1F600, 4},
      {"highest code point", "\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"stray continuation", "\x80", 0xFFFD, 1},
      {"overlong two bytes", "\xc1\xbf", 0xFFFD, 1},
      {"overlong three bytes", "\xe0\x9f\xbf", 0xFFFD, 1},
      {"overlong four bytes", "\xf0\x8f\xbf\xbf", 0xFFFD, 1},
      {"surrogate", "\xed\xa0\x80", 0xFFFD, 1},
      {"above U+10FFFF", "\xf4\x90\x80\x80", 0xFFFD, 1},
      {"truncated at end", "\xf0\x9f\x98", 0xFFFD, 1},
      {"continuation missing", "\xc3" "a", 0xFFFD, 1},
      {"lead byte F5", "\xf5\x80\x80\x80", 0xFFFD, 1},
  };
  for (const auto& c : cases) {
    // No row expects 99, so a length that was not written is noticed.
    std::size_t len = 99;
    EXPECT_EQ(text::DecodeRune(c.in, 0, len), c.want) << c.name;
    EXPECT_EQ(len, c.len) << c.name;
  }
  std::size_t len = 99;
  // At the end the character looks like a malformed one and only the length of 0 tells them apart,
  // so a loop that advances by len has to test for the end itself.
  EXPECT_EQ(text::DecodeRune("ab", 2, len), char32_t{0xFFFD});
  EXPECT_EQ(len, 0u) << "past the end uses no bytes";
}

TEST(TextAppendRune, RoundTripsEveryLengthAndReplacesInvalid) {
  // These values lie at the edges of the encoded lengths: 0x7FF is the last of two bytes, 0x800
  // and 0xFFFF the first and last of three, 0x10000 and 0x10FFFF the first and last of four.
  for (char32_t c : {char32_t{0x41}, char32_t{0x7FF}, char32_t{0x800}, char32_t{0xFFFF},
                     char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string s;
    text::AppendRune(s, c);
    std::size_t len = 0;
    EXPECT_EQ(text::DecodeRune(s, 0, len), c);
    // The decoded length must cover the whole string, which shows that AppendRune added no further
    // bytes.
    EXPECT_EQ(len, s.size());
  }
  for (char32_t c : {char32_t{0xD800}, char32_t{0x110000}}) {
    std::string s;
    text::AppendRune(s, c);
    EXPECT_EQ(s, "\xef\xbf\xbd");
  }
}

TEST(TextCountAndCut, CountCodePointsNotBytes) {
  EXPECT_EQ(text::CountRunes(""), 0u);
  EXPECT_EQ(text::CountRunes("caf\xc3\xa9"), 4u);
  EXPECT_EQ(text::CountRunes("\xff\xfe" "a"), 3u) << "each malformed byte counts once";
  // Four characters are five bytes here, since the accented letter takes two.
  EXPECT_EQ(text::CutRunes("caf\xc3\xa9!", 4), "caf\xc3\xa9");
  EXPECT_EQ(text::CutRunes("\xe2\x96\x9f\xe2\x96\x9f", 1), "\xe2\x96\x9f");
  EXPECT_EQ(text::CutRunes("ab", 5), "ab");
  EXPECT_EQ(text::CutRunes("ab", 0), "");
}

// Columns as a terminal lays the characters out, one code point at a time.
TEST(TextColumns, WidthOfEachKindOfCharacter) {
  struct Case {
    const char* name;
    char32_t c;
    int want;
  };
  // The width belongs to a single code point, without regard to its neighbours, so a skin tone
  // counts 2 even after an emoji it would colour. Values that are no characters count 1, the width
  // of the U+FFFD shown for them.
  const std::vector<Case> cases = {
      {"ASCII letter", U'a', 1},
      {"controls count one: the screen counts escapes apart", 0x1B, 1},
      {"accented letter", 0xE9, 1},
      {"hiragana", 0x3042, 2},
      {"CJK ideograph", 0x65E5, 2},
      {"hangul syllable", 0xAC00, 2},
      {"fullwidth letter", 0xFF21, 2},
      {"ideographic space", 0x3000, 2},
      {"CJK beyond the BMP", 0x20000, 2},
      {"emoji shown as a picture", 0x1F600, 2},
      {"emoji skin tone modifier", 0x1F3FD, 2},
      {"heart has text presentation", 0x2764, 1},
      {"regional indicator", 0x1F1EF, 1},
      {"combining acute", 0x301, 0},
      {"zero width joiner", 0x200D, 0},
      {"zero width space", 0x200B, 0},
      {"emoji variation selector", 0xFE0F, 0},
      {"box drawing (ambiguous) counts one", 0x2500, 1},
      {"surrogate shows as U+FFFD", 0xD800, 1},
      {"past U+10FFFF shows as U+FFFD", 0x110000, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(text::RuneWidth(c.c), c.want) << c.name;
}

// The program carries its own table of widths and printable characters,
// made while building from the Unicode library: every code point must read
// from it as the library says, including where the table's blocks meet.
TEST(TextColumns, TableAgreesWithTheUnicodeLibraryEverywhere) {
  // Stops after five differences, so that a broken table does not print a message for over a
  // million code points.
  int wrong = 0;
  for (char32_t c = 0; c <= 0x10FFFF && wrong < 5; ++c) {
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    const auto u = static_cast<utf8proc_int32_t>(c);
    // The library gives controls a width of 0 while RuneWidth counts them as 1, so everything
    // below U+0300 is expected to be 1 without asking. Surrogates are set to 1 as well, because
    // they show as U+FFFD.
    const int width = c < 0x300 || surrogate ? 1 : utf8proc_charwidth(u);
    const auto cat = utf8proc_category(u);
    // Relies on the order of the library's categories: letters, marks, numbers, punctuation and
    // symbols run from LU to SO. Unassigned comes before them; separators, controls, format
    // characters, surrogates and private use come after.
    const bool print = c < 0x80 ? c >= 0x20 && c < 0x7F
                                : !surrogate && cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_SO;
    if (text::RuneWidth(c) != width || text::IsPrint(c) != print) {
      ++wrong;
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << ": width "
                    << text::RuneWidth(c) << " (library " << width << "), printable "
                    << text::IsPrint(c) << " (library " << print << ")";
    }
  }
  // The loop ends at the last code point, so the first value beyond the table is tried apart.
  EXPECT_EQ(text::RuneWidth(0x110000), 1);
  EXPECT_FALSE(text::IsPrint(0x110000));
}

TEST(TextColumns, CountAndCut) {
  const std::string nihon = "\xe6\x97\xa5\xe6\x9c\xac";  // two wide ideographs
  const std::string acute = "e\xcc\x81";                // e and a combining acute
  // Man, woman and girl, with a zero width joiner between each two.
  const std::string family =
      "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";
  EXPECT_EQ(text::Columns(""), 0u);
  EXPECT_EQ(text::Columns("caf\xc3\xa9"), 4u);
  EXPECT_EQ(text::Columns(nihon), 4u);
  EXPECT_EQ(text::Columns(acute), 1u);
  EXPECT_EQ(text::Columns(family), 6u) << "each person drawn on its own, the joiners in none";
  EXPECT_EQ(text::Columns("\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5"), 2u) << "a flag: two indicators";
  EXPECT_EQ(text::Columns("\xff\xe6\x97"), 3u) << "malformed bytes count one each";
  // The second ideograph would end in column 4, so the result is only 2 columns wide although 3
  // were allowed.
  EXPECT_EQ(text::CutColumns(nihon, 3), "\xe6\x97\xa5") << "a wide character never cut in two";
  EXPECT_EQ(text::CutColumns(nihon, 4), nihon);
  EXPECT_EQ(text::CutColumns(nihon, 1), "");
  EXPECT_EQ(text::CutColumns(acute + "x", 1), acute) << "marks stay with their letter";
  EXPECT_EQ(text::CutColumns("ab", 0), "");
  // The letter and the first person fill 1 + 2 columns. The joiner after them adds none and is
  // still taken; the next person would need columns 4 and 5.
  EXPECT_EQ(text::CutColumns("a" + family, 3), "a\xf0\x9f\x91\xa8\xe2\x80\x8d");
}

// The scan for text that wrapping may measure a word at a time lets through
// only characters of one column, wherever the character stands against the
// scan's sixteen-byte steps; and a wide or zero-width one is always caught.
TEST(TextScan, CleanTextHoldsOnlyOneColumnCharacters) {
  std::string doc(128, 'a');
  // Starts at U+00A0, past ASCII and the C1 controls; the controls have tests of their own.
  for (char32_t c = 0xA0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // Every character of the planes where widths vary (the BMP, emoji,
    // tags), straddling two steps; a sample of the rest, and inside a step.
    const bool sample = c % 61 == 0;
    if (c >= 0x20000 && c < 0xE0000 && !sample) continue;
    std::string enc;
    text::AppendRune(enc, c);
    // At 15 the first byte is the last of a sixteen-byte step and the rest falls into the next
    // one; at 3 the whole character lies inside a step.
    for (std::size_t at : {15, 3}) {
      if (at != 15 && !sample) break;
      // As many letters are replaced as the character has bytes, so the text stays 128 bytes long.
      // Putting the letters back afterwards makes it clean again for the next character.
      doc.replace(at, enc.size(), enc);
      const bool clean = text::CleanRunEnds(doc)[0] != 0;
      doc.replace(at, enc.size(), enc.size(), 'a');
      // Compared in both directions: a wide or zero-width character called clean is wrong, and so
      // is a one-column character that is refused.
      if (clean != (text::RuneWidth(c) == 1)) {
        ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << " at " << std::dec
                      << at << ": width " << text::RuneWidth(c) << ", clean " << clean;
        return;
      }
    }
  }
}

// Malformed bytes, C1 controls, characters of other than one column and
// characters cut off, put in clean text inside a step, across two steps and
// at the text's end: the block they stand in is never called clean.
TEST(TextScan, OddBytesAnywhereMakeTheirBlockNotClean) {
  // Beside malformed bytes the list holds valid characters that must be refused too, such as a
  // wide ideograph, a combining mark, an emoji and a zero width space.
  const char* odd[] = {"\xFF", "\xC2\x9B", "\xE6\x97\xA5", "\xCC\x81", "\xF0\x9F\x98\x80",
                       "\xE2\x80\x8B", "\xC3", "\xE2\x82", "\xED\xA0\x80", "\xC0\xAF",
                       "\xF4\x90\x80\x80", "\x80", "\xE0\x80\x80", "\xF0\x8F\xBF\xBF",
                       "\xF5\x80\x80\x80", "\xC1\xBF", "\xE2\x81\xA0", "\xE2\x80\xA8"};
  // Over 12288 bytes of one-column characters of one to three bytes, with tabs and line feeds,
  // which do not make a text unclean.
  std::string clean;
  const char* words[] = {"word ", "\xC3\xA9", "\xCE\xBB", "\xE2\x82\xAC", "\xE2\x80\x94",
                         "\xE2\x94\x80", "\t", "\n"};
  for (std::size_t i = 0; clean.size() < 3 * 4096; ++i) clean += words[i % std::size(words)];
  for (std::size_t i = 0; i < std::size(odd); ++i) {
    // Offset 14 lets a piece of three bytes or more cross from the first step into the second, and
    // 4096 + 30 does the same further on. The last offset leaves a cut-off character with nothing
    // behind it.
    for (std::size_t at : {std::size_t{0}, std::size_t{14}, std::size_t{4096 + 30},
                           std::size_t{5000}, clean.size()}) {
      std::string doc = clean;
      while (at < doc.size() && text::IsContinuation(static_cast<unsigned char>(doc[at]))) ++at;
      // The offset has first been moved past continuation bytes, so no character of the clean text
      // is split and the inserted piece alone makes the block unclean.
      doc.insert(at, odd[i]);
      // Shifting the offset gives the index of the block where the piece begins, and an entry of 0
      // there means the block is not clean.
      EXPECT_EQ(text::CleanRunEnds(doc)[at >> text::kCleanBlockShift], 0u)
          << "piece " << i << " at " << at << " of " << doc.size();
    }
  }
}

// A four-byte lead on the last byte of a step, its continuations missing:
// the scan must not take the bytes after it for a character (they would
// read as a code point past U+10FFFF) and the text is not clean.
// Each family of escape sequence, the ends of a control string, what ends a
// sequence early, and which sequences the colour theme keeps. The text after
// each case's sequence shows where the reader stopped.
TEST(TextReadEscape, EachFamilyEndsWhereItsRulesSay) {
  struct Case {
    const char* name;
    std::string in;
    std::string sequence;  // the part of in the reader takes
    bool sgr;
  };
  // What breaks off a sequence is left in the text, while the BEL or ST that closes a control
  // string is taken with it. "\033[31\nm" therefore gives 4 bytes and leaves the line feed, but
  // "\033Xsos\a" is taken whole. The flag is set just for a control sequence of digits and
  // semicolons, or of nothing, that ends directly in m.
  const Case cases[] = {
      {"colour sequence", "\033[1;31mred", "\033[1;31m", true},
      {"empty colour sequence", "\033[mx", "\033[m", true},
      {"cursor movement", "\033[5;5Hx", "\033[5;5H", false},
      {"private mode, parameters of every kind", "\033[?25lx", "\033[?25l", false},
      {"colon parameters are not kept", "\033[38:5:1mx", "\033[38:5:1m", false},
      {"intermediate byte before the final", "\033[2 qx", "\033[2 q", false},
      {"intermediate byte before an m", "\033[1 mx", "\033[1 m", false},
      {"final byte past the letters", "\033[1~x", "\033[1~", false},
      {"line feed ends a control sequence", "\033[31\nm", "\033[31", false},
      {"a control ends a control sequence", "\033[31\tm", "\033[31", false},
      {"a character ends a control sequence", "\033[31\xC3\xA9m", "\033[31", false},
      {"an escape ends a control sequence", "\033[31\033[1m", "\033[31", false},
      {"control sequence open at the end", "\033[31", "\033[31", false},
      {"hyperlink ended by BEL", "\033]8;;http://h/x\atext", "\033]8;;http://h/x\a", false},
      {"hyperlink ended by ST", "\033]8;;http://h/x\033\\text", "\033]8;;http://h/x\033\\", false},
      {"title with letters and an m in it", "\033]0;my title\ax", "\033]0;my title\a", false},
      {"device control string", "\033Pq#0;2;0;0;0\033\\x", "\033Pq#0;2;0;0;0\033\\", false},
      {"start of string", "\033Xsos\ax", "\033Xsos\a", false},
      {"privacy message", "\033^pm\033\\x", "\033^pm\033\\", false},
      {"application program command", "\033_apc\ax", "\033_apc\a", false},
      {"line feed ends a control string", "\033]0;title\nnext", "\033]0;title", false},
      {"an escape ends a control string", "\033]0;t\033[1m", "\033]0;t", false},
      {"control string open at the end", "\033]0;title", "\033]0;title", false},
      {"character set designation", "\033(Bx", "\033(B", false},
      {"two intermediates", "\033$(Cx", "\033$(C", false},
      {"single escape function", "\033cx", "\033c", false},
      {"keypad mode", "\033=x", "\033=", false},
      {"string terminator alone", "\033\\x", "\033\\", false},
      {"intermediate without a final", "\033(\nx", "\033(", false},
      {"escape before a line feed", "\033\nx", "\033", false},
      {"escape before a character", "\033\xC3\xA9", "\033", false},
      {"escape at the end", "\033", "\033", false},
  };
  for (const Case& c : cases) {
    const text::Escape e = text::ReadEscape(c.in);
    EXPECT_EQ(c.in.substr(0, e.len), c.sequence) << c.name;
    EXPECT_EQ(e.sgr, c.sgr) << c.name;
  }
}

TEST(TextScan, LeadWithoutContinuationsAtTheEndOfAStep) {
  std::string doc(64, 'a');
  // Four bytes replace four, so the length stays 64 and F4 stands at index 15, the last byte of
  // the first step.
  doc.replace(15, 4, "\xF4ooo");
  EXPECT_EQ(text::CleanRunEnds(doc)[0], 0u);
}

// CleanRun one byte a step: the first ASCII control ends the run, and every
// byte that does not continue a character takes a column.
std::size_t cleanRunBytes(const unsigned char* s, std::size_t n, std::size_t room,
                          std::size_t& cols) {
  cols = 0;
  std::size_t k = 0;
  for (; k < n && s[k] >= 0x20 && s[k] != 0x7F; ++k) {
    // Passed over before the room is tested, so a character whose first byte took the last column
    // keeps its other bytes. For C3 A9 b with a room of 1, C3 takes the column, A9 follows free
    // and b ends the run: 2 bytes, 1 column.
    if (text::IsContinuation(s[k])) continue;
    // Tested before counting, so cols does not exceed room, and a room of 0 stops at the first
    // character.
    if (cols == room) break;
    ++cols;
  }
  return k;
}

// CleanRun against the same run taken one byte a step, on clean text of
// ASCII, controls and one-column characters of two to four bytes, for every
// start, length and room up to a few steps of sixteen bytes.
TEST(TextScan, CleanRunAgreesWithBytes) {
  const char* pieces[] = {"a", "b", " ", "\t", "\n", "\x1b", "\x7f", "\r", "\xC3\xA9",
                          "\xE2\x82\xAC", "\xF0\x9D\x90\x80", "xyzw"};
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::string doc;
    // Controls seldom in some rounds, so that long runs reach the room.
    const unsigned sparse = round % 2 ? 40 : 4;
    while (doc.size() < 96) {
      unsigned pick = static_cast<unsigned>(rng() % std::size(pieces));
      // Picks 3 to 7 are the five controls. In odd rounds 39 of 40 such picks on average become
      // the letter a, in even rounds 3 of 4.
      if (pick >= 3 && pick <= 7 && rng() % sparse != 0) pick = 0;
      doc += pieces[pick];
    }
    const auto* s = reinterpret_cast<const unsigned char*>(doc.data());
    for (std::size_t from = 0; from < 40; ++from) {
      // A run is started only at the beginning of a character, not among its continuation bytes.
      if (text::IsContinuation(s[from])) continue;
      // Nothing, less than a step, exactly one step, two steps and a byte, and all the rest. A
      // length may also end inside a character.
      for (std::size_t n : {std::size_t{0}, std::size_t{7}, std::size_t{16}, std::size_t{33},
                            doc.size() - from}) {
        if (from + n > doc.size()) continue;
        // Takes each room from 0 to 20, then 27 and 34, which is enough to go past two steps.
        for (std::size_t room = 0; room <= 40; room += room < 20 ? 1 : 7) {
          // No room goes above 40, so 99 cannot be a correct count and an unwritten result is
          // noticed.
          std::size_t colsVector = 99, colsBytes = 99;
          const std::size_t lenVector = text::CleanRun(s + from, n, room, colsVector);
          const std::size_t lenBytes = cleanRunBytes(s + from, n, room, colsBytes);
          if (lenVector != lenBytes || colsVector != colsBytes) {
            ADD_FAILURE() << "from " << from << " n " << n << " room " << room << ": vector "
                          << lenVector << "/" << colsVector << ", bytes " << lenBytes << "/"
                          << colsBytes;
            return;
          }
        }
      }
    }
  }
}

TEST(TextColumns, JoinedGlyphsAreTheJoinerAndSkinTones) {
  EXPECT_TRUE(text::HasJoinedGlyphs("a\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9"));
  EXPECT_TRUE(text::HasJoinedGlyphs("\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"));
  // The house is F0 9F 8F A0 and the skin tone above is F0 9F 8F BD, so the first three bytes do
  // not decide. A flag is a pair of indicators and does not count as joined.
  EXPECT_FALSE(text::HasJoinedGlyphs("\xf0\x9f\x8f\xa0 house, \xf0\x9f\x87\xaf\xf0\x9f\x87\xb5 flag"));
  // The same three bytes with the fourth missing: there is no character to find, and the search
  // must stay within the text.
  EXPECT_FALSE(text::HasJoinedGlyphs("\xf0\x9f\x8f"));
}

TEST(TextPad, Table) {
  struct Case {
    const char* name;
    std::string in;
    int width, precision;
    bool left;
    std::string want;
  };
  // The text is first cut to precision and then filled with blanks to width, both in columns.
  // "abcdef" with width 5 and precision 2 is cut to "ab" and gets three blanks in front. A
  // negative precision means no cut; a negative width means its absolute value, aligned left
  // whatever the flag says.
  const std::vector<Case> cases = {
      {"pad right", "ab", 4, 4, true, "ab  "},
      {"pad left", "ab", 4, 4, false, "  ab"},
      {"cut", "abcdef", 3, 3, true, "abc"},
      {"cut right-aligned", "abcdef", 3, 3, false, "abc"},
      {"cut counts code points", "\xc3\xa9\xc3\xa9\xc3\xa9", 2, 2, true, "\xc3\xa9\xc3\xa9"},
      {"pad counts code points", "\xc3\xa9", 3, 3, true, "\xc3\xa9  "},
      {"zero", "abc", 0, 0, true, ""},
      {"negative precision does not cut", "abcdef", 3, -1, true, "abcdef"},
      {"negative width is left-aligned", "ab", -4, 10, false, "ab  "},
      {"negative both", "abcdef", -3, -3, false, "abcdef"},
      {"width without cut", "ab", 5, -1, false, "   ab"},
      {"precision below width", "abcdef", 5, 2, false, "   ab"},
      {"wide characters take two", "\xe6\x97\xa5\xe6\x9c\xac", 6, 6, true, "\xe6\x97\xa5\xe6\x9c\xac  "},
      {"wide character at the cut leaves a blank", "\xe6\x97\xa5\xe6\x9c\xac", 3, 3, true,
       "\xe6\x97\xa5 "},
      {"right-aligned wide cut", "a\xe6\x97\xa5", 2, 2, false, " a"},
      {"combining mark takes none", "e\xcc\x81", 3, 3, false, "  e\xcc\x81"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::Pad(c.in, c.width, c.precision, c.left), c.want) << c.name;
}

TEST(TextFit, LeftRightAndNegative) {
  // Fit behaves here like Pad with the same number for width and precision, aligned left. That is
  // why -2 stops the cut as well and gives back all six letters.
  EXPECT_EQ(text::Fit("Loading...", 4), "Load");
  EXPECT_EQ(text::Fit("ok", 4), "ok  ");
  EXPECT_EQ(text::Pad("---", 4, 4, false), " ---");
  EXPECT_EQ(text::Pad("12345", 4, 4, false), "1234");
  EXPECT_EQ(text::Fit("abcdef", -2), "abcdef") << "negative: width 2, no cut";
  EXPECT_EQ(text::Fit("a", -3), "a  ");
  EXPECT_EQ(text::Pad("a", -3, -3, false), "a  ") << "negative width forces left alignment";
}

TEST(TextVisible, Table) {
  // A control below 0x20 becomes the picture at U+2400 plus its value, so CR, 0x0D, gives U+240D,
  // and DEL gives U+2421. Escape, the C1 controls and malformed bytes become U+FFFD instead, and a
  // tab stays as it is.
  const std::vector<StrCase> cases = {
      {"plain unchanged", "Loading... caf\xc3\xa9", "Loading... caf\xc3\xa9"},
      {"tab kept", "a\tb", "a\tb"},
      {"escape is U+FFFD", "\x1b[2J", "\xef\xbf\xbd[2J"},
      {"CR LF as control pictures", "a\r\nb", "a\xe2\x90\x8d\xe2\x90\x8a" "b"},
      {"NUL as control picture", std::string("\0", 1), "\xe2\x90\x80"},
      {"bell as control picture", "\a", "\xe2\x90\x87"},
      {"DEL as control picture", "\x7f", "\xe2\x90\xa1"},
      {"C1 CSI is U+FFFD", "\xc2\x9b" "31m", "\xef\xbf\xbd" "31m"},
      {"C1 OSC is U+FFFD", "\xc2\x9d", "\xef\xbf\xbd"},
      {"invalid byte is U+FFFD", "a\xff" "b", "a\xef\xbf\xbd" "b"},
      {"raw C1 byte is U+FFFD", "\x9b", "\xef\xbf\xbd"},
      {"no-break space kept", "\xc2\xa0", "\xc2\xa0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::Visible(c.in), c.want) << c.name;
    EXPECT_EQ(text::CountRunes(text::Visible(c.in)), text::CountRunes(c.in))
        << c.name << ": one column per replaced character";
  }
}

TEST(TextVisibleAddress, HiddenFormatCharactersAreShownAsTheirBytes) {
  // A hidden character is replaced by the percent form of its UTF-8 bytes, so U+202E, which is E2
  // 80 AE, becomes nine visible characters. The row of neighbours fixes where the ranges end:
  // U+2029 and U+202F, on either side of the embeddings and overrides, are kept.
  const std::vector<StrCase> cases = {
      {"plain address unchanged", "gemini://host:1965/caf\xc3\xa9?q=1", "gemini://host:1965/caf\xc3\xa9?q=1"},
      {"right-to-left override", "gemini://h/ab\u202e" "cd", "gemini://h/ab%E2%80%AE" "cd"},
      {"each embedding and override", "\u202a\u202b\u202c\u202d", "%E2%80%AA%E2%80%AB%E2%80%AC%E2%80%AD"},
      {"isolates, first and last", "\u2066x\u2069", "%E2%81%A6x%E2%81%A9"},
      {"marks", "\u200e\u200f\u061c", "%E2%80%8E%E2%80%8F%D8%9C"},
      {"zero-width space, joiners and word joiner", "a\u200b\u200c\u200d\u2060" "b",
       "a%E2%80%8B%E2%80%8C%E2%80%8D%E2%81%A0" "b"},
      {"byte order mark", "\ufeffx", "%EF%BB%BFx"},
      {"neighbours of the ranges kept", "\u2029\u202f\u2065\u206a\u200a",
       "\u2029\u202f\u2065\u206a\u200a"},
      {"right-to-left letters kept", "gemini://h/\u05d0\u05d1", "gemini://h/\u05d0\u05d1"},
      {"malformed bytes left to Visible", "a\xe2\x80" "b", "a\xe2\x80" "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::VisibleAddress(c.in), c.want) << c.name;
}

TEST(TextTrim, SpaceAndSets) {
  const std::vector<StrCase> space = {
      {"ascii", " \t\r\n\v\fa b\n", "a b"},
      {"unicode white space", "\xc2\xa0\xe3\x80\x80" "a\xe2\x80\xa8\xc2\x85", "a"},
      {"all space", " \n ", ""},
      {"inner kept", "a  b", "a  b"},
      {"invalid byte stops", "\xff a \xff", "\xff a \xff"},
      {"multibyte non-space at end", " \xc3\xa9 ", "\xc3\xa9"},
  };
  for (const auto& c : space) EXPECT_EQ(text::TrimSpace(c.in), c.want) << c.name;
  // The second argument is a set, not a prefix: the double quotes go first, then the single quotes
  // inside them, until x is in neither end's way.
  EXPECT_EQ(text::Trim("\"'x'\"", "\"'"), "x");
  EXPECT_EQ(text::Trim("//a/b//", "/"), "a/b");
  EXPECT_EQ(text::Trim("\xe2\x96\x9f" "ab\xe2\x96\x9f", "\xe2\x96\x9f"), "ab");
  EXPECT_EQ(text::Trim("\xe2\x96\x9e" "ab", "\xe2\x96\x9f"), "\xe2\x96\x9e" "ab")
      << "a code point sharing leading bytes with the set stays";
}

TEST(TextCase, AsciiOnly) {
  EXPECT_EQ(text::ToUpper("Gopher-1 \xc3\xa9"), "GOPHER-1 \xc3\xa9");
  // The signs @ and [ are the neighbours of A and Z in ASCII, so a range one too wide would change
  // them.
  EXPECT_EQ(text::ToLower("GeMiNi@[Z]"), "gemini@[z]");
}

TEST(TextReplaceAll, Table) {
  struct Case {
    std::string s, from, to, want;
  };
  // Matches are taken from the left and do not overlap: in "aaa" the first two letters become b
  // and the third stays. An empty search text matches before each character and at the end, but
  // not between the two bytes of the accented letter.
  const std::vector<Case> cases = {
      {"a\tb\t", "\t", "%09", "a%09b%09"},
      {"a%09b", "%09", "\t", "a\tb"},
      {"aaa", "aa", "b", "ba"},
      {"none", "x", "y", "none"},
      {"", "x", "y", ""},
      {"a\xc3\xa9", "", "-", "-a-\xc3\xa9-"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::ReplaceAll(c.s, c.from, c.to), c.want) << c.s;
}

}  // namespace
