#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/page.hpp"
#include "core/pages.hpp"
#include "cui/cui.hpp"
#include "gopher/gopher.hpp"
#include "text/scan.hpp"
#include "text/text.hpp"
#include "fixtures/lines.hpp"
#include "fixtures/shown.hpp"

namespace {

using Lines = std::vector<std::string>;

Page pageOf(std::string raw, std::string scheme = "gopher", std::string mime = "0") {
  Url u;
  u.Scheme = std::move(scheme);
  u.Mime = std::move(mime);
  return MakePage(std::move(u), std::move(raw), {});
}

Lines wrap(const std::string& raw, int width, bool color, const std::string& scheme = "gopher",
           const std::string& mime = "0") {
  Page p = pageOf(raw, scheme, mime);
  p.WrapContent(width, color);
  return fixture::LinesOf(p.WrappedContent);
}

struct WrapCase {
  const char* name;
  std::string raw;
  int width;
  bool color;
  std::string scheme;
  std::string mime;
  Lines want;
};

void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class WrapRules : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapRules, Lines) {
  const WrapCase& c = GetParam();
  EXPECT_EQ(wrap(c.raw, c.width, c.color, c.scheme, c.mime), c.want);
}

const std::string ni = "\xE6\x97\xA5", hon = "\xE6\x9C\xAC", go = "\xE8\xAA\x9E";
const std::string nihongo = ni + hon + go;
const std::string man = "\xF0\x9F\x91\xA8", woman = "\xF0\x9F\x91\xA9", girl = "\xF0\x9F\x91\xA7";
const std::string zwj = "\xE2\x80\x8D";
const std::string x75(75, 'x');
const std::string x74(74, 'x');

INSTANTIATE_TEST_SUITE_P(
    Page, WrapRules,
    ::testing::Values(
        WrapCase{"LettersBreakAfterWidthPlusOne", "abcdefghijklmnopqrstuvwxy", 9, false, "gopher",
                 "0", {"abcdefghij", "klmnopqrst", "uvwxy"}},
        WrapCase{"TabIsFourSpaces", "a\tb", 79, false, "gopher", "0", {"a    b"}},
        WrapCase{"TabNearTheEdgeBreaksTheLine", x75 + "\tb", 79, false, "gopher", "0", {x75, "b"}},
        WrapCase{"TabJustBeforeTheEdgeStillFits", x74 + "\tb", 79, false, "gopher", "0",
                 {x74 + "    b"}},
        WrapCase{"CrLfLikeLf", "one\r\ntwo\r\n", 79, false, "gopher", "0", {"one", "two", ""}},
        WrapCase{"TrailingLineFeedGivesEmptyLine", "one\n", 79, false, "gopher", "0", {"one", ""}},
        WrapCase{"EmptyTextGivesOneEmptyLine", "", 79, false, "gopher", "0", {""}},
        WrapCase{"BellBackspaceVtFfCrDropped", "a\a\b\v\f\rb", 79, false, "gopher", "0", {"ab"}},
        WrapCase{"SequencesDroppedWithoutColour", "\033[1mbold \033[0m", 79, false, "gopher", "0",
                 {"bold "}},
        WrapCase{"ColourSequencesKeptAndTakeNoColumns", "\033[1mbold \033[0mX", 4, true, "gopher",
                 "0", {"\033[1mbold \033[0m", "X"}},
        WrapCase{"ClearScreenDroppedInColour", "\033[2Jtext\033[1mX", 79, true, "gopher", "0",
                 {"text\033[1mX"}},
        WrapCase{"OpenSequenceAtEndDropped", "ab\033[1;3", 79, true, "gopher", "0", {"ab"}},
        WrapCase{"LineFeedEndsAnOpenSequence", "a\033[1\nmb", 79, false, "gopher", "0",
                 {"a", "mb"}},
        WrapCase{"LocalEscapeShownAsText", "\033[1mA", 79, true, "local", "", {"\\033[1mA"}},
        WrapCase{"LocalEscapeNeverPastTheEdge", "abcdefg\033", 9, false, "local", "",
                 {"abcdefg", "\\033"}},
        WrapCase{"MenuContinuesAfterElevenSpaces", "abcdefghijklmnopqrstuvwxy", 19, false, "gopher",
                 "1", {"abcdefghijklmnopqrst", "           uvwxy"}},
        WrapCase{"OtherMimeContinuesAtColumnZero", "abcdefghijklmnopqrstuvwxy", 19, false, "gopher",
                 "0", {"abcdefghijklmnopqrst", "uvwxy"}},
        WrapCase{"CodePointsNotBytes", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 4, false,
                 "gopher", "0", {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9"}},
        WrapCase{"MalformedBytesBecomeReplacement", "a\xFF" "b\xE2\x82", 79, false, "gopher", "0",
                 {"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD"}},
        WrapCase{"OverlongAndSurrogateRejected", "\xC0\xAF\xED\xA0\x80", 79, false, "gopher", "0",
                 {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}},
        WrapCase{"OtherControlsShownAsPictures", "a\x01\x1F\x7F" "b", 79, false, "gopher", "0",
                 {"a\xE2\x90\x81\xE2\x90\x9F\xE2\x90\xA1" "b"}},
        WrapCase{"ControlPicturesTakeOneColumnEach", "\x01\x02\x03\x04", 2, false, "gopher", "0",
                 {"\xE2\x90\x81\xE2\x90\x82\xE2\x90\x83", "\xE2\x90\x84"}},
        WrapCase{"C1ControlsReplaced", "a\xC2\x9B" "2Jb\xC2\xA0", 79, false, "gopher", "0",
                 {"a\xEF\xBF\xBD" "2Jb\xC2\xA0"}},
        WrapCase{"OscEndsAtItsBel", "a\033]2;\a1mb", 79, true, "gopher", "0", {"a1mb"}},
        WrapCase{"PrivateModeSequenceDropped", "a\033[?25lb", 79, true, "gopher", "0", {"ab"}},
        WrapCase{"EscapeAfterAnEscapeBeginsTheSequence", "a\033\033[1mb", 79, true, "gopher", "0",
                 {"a\033[1mb"}},
        WrapCase{"EmptyAndMultiParameterSgrKept", "\033[m\033[1;31mr", 79, true, "gopher", "0",
                 {"\033[m\033[1;31mr"}},
        WrapCase{"NegativeWidthStillTerminates", "ab", -1, false, "gopher", "0", {"", "a", "b"}},
        WrapCase{"WideCharactersTakeTwoColumns", nihongo + nihongo, 5, false, "gopher", "0",
                 {nihongo, nihongo}},
        WrapCase{"WideCharacterNeverStraddlesTheEdge", "ab" + nihongo, 4, false, "gopher", "0",
                 {"ab" + ni, hon + go}},
        WrapCase{"CombiningMarkStaysOnAFullLine", "abce\xCC\x81" "f", 3, false, "gopher", "0",
                 {"abce\xCC\x81", "f"}},
        WrapCase{"JoinedEmojiMeasuredPartByPart", man + zwj + woman + zwj + girl, 4, false,
                 "gopher", "0", {man + zwj + woman + zwj, girl}},
        WrapCase{"WideCharacterAloneOnATooNarrowLine", "a" + ni + hon, 0, false, "gopher", "0",
                 {"a", ni, hon}},
        WrapCase{"MenuContinuesWideTextAfterElevenSpaces", nihongo + nihongo + ni + hon, 13, false,
                 "gopher", "1", {nihongo + nihongo + ni, "           " + hon}},
        // Twelve columns hold the indent and a narrow character, not a wide one.
        WrapCase{"MenuWideCharacterTooWideForTheIndentStartsTheLine", "abcdefghijkl" + ni + "z", 11,
                 false, "gopher", "1", {"abcdefghijkl", ni + "z"}},
        WrapCase{"MenuNarrowCharacterAfterTheIndentOnTwelveColumns", "abcdefghijklmn", 11, false,
                 "gopher", "1", {"abcdefghijkl", "           m", "           n"}},
        WrapCase{"MenuIndentLeftOutWhereNothingFitsAfterIt", "abcdefghijklm", 10, false, "gopher",
                 "1", {"abcdefghijk", "lm"}}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Visible columns of a wrapped line as a terminal draws them: colour
// sequences take none.
std::size_t columns(std::string_view line) {
  std::size_t cols = 0;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '\033') {
      i = line.find('m', i);
      if (i == std::string_view::npos) return 100000;
      ++i;
      continue;
    }
    std::size_t len = 0;
    cols += static_cast<std::size_t>(text::RuneWidth(text::DecodeRune(line, i, len)));
    i += len;
  }
  return cols;
}

// What a terminal would obey: any C0 control, DEL, C1 control, or an escape
// that does not start a colour sequence.
bool safeForTerminal(std::string_view line, bool color) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    auto b = static_cast<unsigned char>(line[i]);
    if (b == 0x1B) {
      if (!color || i + 1 >= line.size() || line[i + 1] != '[') return false;
      std::size_t j = i + 2;
      while (j < line.size() && ((line[j] >= '0' && line[j] <= '9') || line[j] == ';')) ++j;
      if (j >= line.size() || line[j] != 'm') return false;
      i = j;
    } else if (b < 0x20 || b == 0x7F) {
      return false;
    } else if (b == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) < 0xA0) {
      return false;
    }
  }
  return true;
}

TEST(WrapHostileInput, RandomBytesStaySafeAndWithinWidth) {
  const std::vector<std::string> pieces = {
      "plain ascii text ", "\t", "\n", "\r\n", "\033[1;31m", "\033[2J", "\033]0;t\a", "\033",
      "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF", "\xE2\x82", "\xC2\x9B", "\x7F",
      "\x01", "\x00", "abcdefgh", "m", "[", "1"};
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::string raw;
    for (int k = 0; k < 60; ++k) raw += pieces[rng() % pieces.size()];
    for (int k = 0; k < 20; ++k) raw += static_cast<char>(rng() % 256);
    int width = static_cast<int>(rng() % 30) + 12;
    bool color = rng() % 2 == 0;
    bool local = rng() % 3 == 0;
    for (const char* mime : {"0", "1"}) {
      Lines lines = wrap(raw, width, color, local ? "local" : "gopher", mime);
      for (const std::string& line : lines) {
        ASSERT_LE(columns(line), static_cast<std::size_t>(width) + 1) << line;
        ASSERT_TRUE(safeForTerminal(line, color && !local)) << line;
      }
    }
  }
}

// The wrap rule written plainly, one code point at a time: the oracle for the
// wrapper, which measures most text a word at a time.
Lines plainWrap(std::string_view raw, int width, bool color, bool local, bool menu) {
  Lines out(1);
  long col = 0;
  auto lineBreak = [&] {
    out.emplace_back();
    col = 0;
  };
  auto glyph = [&](std::string_view bytes, long w) {
    if (w > 0 && col + w > width + 1 && !(w > 1 && col == 0)) {
      lineBreak();
      if (menu && 11 + w <= width + 1) {
        out.back() = std::string(11, ' ');
        col = 11;
      }
    }
    out.back() += bytes;
    col += w;
  };
  for (std::size_t i = 0; i < raw.size();) {
    const auto b = static_cast<unsigned char>(raw[i]);
    if (b == 0x1B && !local) {
      const text::Escape e = text::ReadEscape(raw.substr(i));
      if (color && e.sgr) out.back() += raw.substr(i, e.len);
      i += e.len;
      continue;
    }
    if (b == 0x1B) {
      if (col + 4 >= width) lineBreak();
      out.back() += "\\033";
      col += 4;
    } else if (b == '\t') {
      if (col + 4 < width) {
        out.back() += "    ";
        col += 4;
      } else {
        lineBreak();
      }
    } else if (b == '\n') {
      lineBreak();
    } else if (b < 0x20 || b == 0x7F) {
      if (std::string_view("\a\b\v\f\r").find(static_cast<char>(b)) == std::string_view::npos) {
        std::string pic;
        text::AppendRune(pic, b == 0x7F ? 0x2421 : 0x2400 + b);
        glyph(pic, 1);
      }
    } else {
      std::size_t len = 0;
      const char32_t r = text::DecodeRune(raw, i, len);
      if ((r == 0xFFFD && len == 1) || (r >= 0x80 && r < 0xA0)) {
        glyph("\xEF\xBF\xBD", 1);
      } else {
        glyph(raw.substr(i, len), text::RuneWidth(r));
      }
      i += len;
      continue;
    }
    ++i;
  }
  return out;
}

// Wide, zero-width and joined characters among one-column text, short and in
// documents long enough that blocks of one-column text (measured a word at a
// time) alternate with blocks that hold other widths or malformed bytes.
TEST(WrapWideCharacters, MatchesThePlainRuleCodePointByCodePoint) {
  const std::vector<std::string> pieces = {
      "plain ascii ", "abcdefghijklmnopqrstuvwxyz", "\xC3\xA9", "\xCE\xBB", "\xE2\x94\x80",
      ni, nihongo, "\xEF\xBC\xA1", "\xF0\x9F\x98\x80", man + zwj + woman + zwj + girl,
      "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", "e\xCC\x81", "\xCC\x81\xCC\xA3", zwj,
      "\xE2\x9D\xA4\xEF\xB8\x8F", "\xF0\xA0\x80\x80", "\t", "\n", "\033[1m", "\033",
      "\x01", "\xFF", "\xC2\x9B", "\xE6\x97"};
  std::mt19937 rng(13);
  for (int round = 0; round < 400; ++round) {
    const bool longDoc = round % 20 == 0;
    std::string raw;
    while (raw.size() < (longDoc ? 20000u : 300u)) {
      // Long documents are mostly one-column text, with a rarer other piece.
      std::size_t k = rng() % pieces.size();
      if (longDoc && rng() % 100 != 0) k = rng() % 5;
      raw += pieces[k];
    }
    const int width = static_cast<int>(rng() % 60) - 1;
    const bool color = rng() % 2 == 0;
    const bool local = rng() % 4 == 0;
    const bool menu = rng() % 3 == 0;
    ASSERT_EQ(wrap(raw, width, color, local ? "local" : "gopher", menu ? "1" : "0"),
              plainWrap(raw, width, color, local, menu))
        << "round " << round << " width " << width;
  }
}

// Valid text wraps the same whether or not a malformed byte elsewhere in the
// document makes the wrapper decode every character.
TEST(WrapHostileInput, CleanTextWrapsAlikeBesideAMalformedByte) {
  const std::vector<std::string> pieces = {"word ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                           "\t", "\n", "\033[1m", "\033[2J", "abcdefghijklmnopq",
                                           "\xC2\xA0", "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF"};
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    std::string raw;
    int count = static_cast<int>(rng() % 80);
    for (int k = 0; k < count; ++k) raw += pieces[rng() % pieces.size()];
    int width = static_cast<int>(rng() % 40) + 5;
    bool color = rng() % 2 == 0;
    Lines clean = wrap(raw, width, color);
    Lines marred = wrap(raw + "\n\xFF", width, color);
    ASSERT_EQ(marred.back(), "\xEF\xBF\xBD");
    marred.pop_back();
    ASSERT_EQ(marred, clean) << round;
  }
}

// In a long document, malformed bytes and C1 controls next to clean text
// show exactly as the replacement characters they become would: wherever
// they stand around a 4 KiB edge, and whatever valid character straddles it.
TEST(WrapHostileInput, LongTextWithMalformedBytesWrapsLikeItsReplacements) {
  const std::string rc = "\xEF\xBF\xBD";
  struct Bad {
    std::string bytes, shown;
  };
  const std::vector<Bad> bads = {
      {"\xFF", rc},           {"\x80", rc},           {"\xC2\x9B", rc},
      {"\xE2\x82", rc + rc},  {"\xE0\x80\x80", rc + rc + rc}, {"\xED\xA0\x80", rc + rc + rc},
      {"\xF0\x9F\x98", rc + rc + rc}, {"\xF4\x90\x80\x80", rc + rc + rc + rc}};
  const std::vector<std::string> valid = {"word ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                          "\t", "\n", "abcdefghijklmnopqrstuvwxyz0123"};
  const std::vector<std::string> wide = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  std::mt19937 rng(5);
  for (int round = 0; round < 12; ++round) {
    std::string marred, clean;
    auto both = [&](const std::string& m, const std::string& c) {
      marred += m;
      clean += c;
    };
    auto fillTo = [&](std::size_t at) {
      while (marred.size() + 30 < at) {
        const std::string& v = valid[rng() % valid.size()];
        both(v, v);
      }
      while (marred.size() < at) both("a", "a");
    };
    auto bad = [&] {
      const Bad& b = bads[rng() % bads.size()];
      both(b.bytes, b.shown);
    };
    // A character that begins 1 to 3 bytes before the edge and ends after it.
    auto straddle = [&](std::size_t edge) {
      const std::string& w = wide[rng() % wide.size()];
      fillTo(edge - 1 - rng() % (w.size() - 1));
      both(w, w);
    };
    for (std::size_t edge = 4096; edge <= 24 * 4096; edge += 4096) {
      switch (rng() % 4) {
        case 0:  // clean across the edge
          straddle(edge);
          break;
        case 1:  // a bad form at or just before the edge
          fillTo(edge - rng() % 5);
          bad();
          break;
        case 2:  // a valid character across the edge, a bad form just after it
          straddle(edge);
          fillTo(marred.size() + rng() % 8);
          bad();
          break;
        default:  // a bad form just before the edge, a valid character across it
          fillTo(edge - 12);
          bad();
          straddle(edge);
          break;
      }
    }
    fillTo(marred.size() + 100);
    for (int width : {9, 79}) {
      for (bool color : {false, true}) {
        for (const char* mime : {"0", "1"}) {
          ASSERT_EQ(wrap(marred, width, color, "gopher", mime),
                    wrap(clean, width, color, "gopher", mime))
              << "round " << round << " width " << width << " color " << color << " mime "
              << mime;
        }
      }
    }
  }
}

// A document cut off inside a character, whatever its length beside a 4 KiB
// multiple.
TEST(WrapHostileInput, CutOffCharacterAtTheEndOfALongDocument) {
  const std::string rc = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cut = {
      {"\xC3", rc}, {"\xE2\x82", rc + rc}, {"\xF0\x9F\x98", rc + rc + rc}};
  for (std::size_t total : {4096u, 8192u}) {
    for (const auto& [bytes, shown] : cut) {
      for (std::size_t less = 0; less < 6; ++less) {
        std::string before(total - less - bytes.size(), 'a');
        EXPECT_EQ(wrap(before + bytes, 100000, false), Lines{before + shown})
            << total - less << " bytes, " << bytes.size() << " cut off";
      }
    }
  }
}

// Every malformed form and C1 control becomes replacement characters wherever
// it stands in a line, including at both ends of the document.
TEST(WrapHostileInput, MalformedFormsReplacedAtEveryOffset) {
  struct Form {
    std::string bytes;
    int replacements;
  };
  const std::vector<Form> forms = {
      {"\xC2\x9B", 1},         {"\xC2\x80", 1},         {"\xC0\xAF", 2},
      {"\xC1\xBF", 2},         {"\xE0\x80\xAF", 3},     {"\xED\xA0\x80", 3},
      {"\xF0\x80\x80\xAF", 4}, {"\xF4\x90\x80\x80", 4}, {"\xF5\x80\x80\x80", 4},
      {"\xFF", 1},             {"\x80", 1},             {"\xE2\x82", 2}};
  const std::string fill(60, 'a');
  for (const Form& f : forms) {
    for (std::size_t at = 0; at <= 40; ++at) {
      for (bool atEnd : {false, true}) {
        std::string before = fill.substr(0, at);
        std::string after = atEnd ? "" : fill.substr(at);
        std::string want = before;
        for (int r = 0; r < f.replacements; ++r) want += "\xEF\xBF\xBD";
        want += after;
        EXPECT_EQ(wrap(before + f.bytes + after, 200, false), Lines{want})
            << "form " << &f - forms.data() << " at " << at << (atEnd ? " at end" : "");
      }
    }
  }
}

// A fresh page wrapped once with the final settings: what every sequence of
// cached wraps must give.
Lines freshWrap(const std::string& raw, int width, bool color, const std::string& term,
                const std::string& theme) {
  Page p = pageOf(raw);
  p.SearchTerm = term;
  p.WrapContent(width, color, theme == "inverse");
  return fixture::LinesOf(p.WrappedContent);
}

TEST(WrapCache, RepeatedAndChangedKeysMatchAFreshWrap) {
  const std::string raw =
      "the quick \033[1mbrown\033[0m fox jumps over the lazy dog\n"
      "\tthe end of the line the\nanother the line the the the the the the the the\n";
  struct Step {
    int width;
    bool color;
    std::string term;
    std::string theme;
  };
  const std::vector<Step> steps = {
      {79, false, "", "normal"},   {79, false, "", "normal"},    {20, false, "", "normal"},
      {20, false, "the", "normal"}, {20, false, "the", "normal"}, {20, false, "the", "inverse"},
      {30, false, "the", "inverse"}, {30, true, "the", "color"},  {30, true, "he", "color"},
      {30, true, "", "color"},     {30, true, "", "color"},      {79, false, "the", "normal"}};
  Page p = pageOf(raw);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    p.SearchTerm = s.term;
    p.WrapContent(s.width, s.color, s.theme == "inverse");
    EXPECT_EQ(fixture::LinesOf(p.WrappedContent), freshWrap(raw, s.width, s.color, s.term, s.theme))
        << "step " << i;
  }
}

TEST(WrapCache, AfterFindTheNextWrapKeepsTheMarks) {
  Page p = pageOf("one two\ntwo three\n");
  p.WrapContent(79, false);
  p.SearchTerm = "two";
  p.FindText();
  Lines found = fixture::LinesOf(p.WrappedContent);
  p.WrapContent(79, false);
  EXPECT_EQ(fixture::LinesOf(p.WrappedContent), found);
  EXPECT_EQ(found[0], "one \033[7mtwo\033[27m");
}

// A long document keeps most of its lines as stretches of the raw text; a
// short one copies every line. Both must show the same: a long document wraps
// and marks line for line as its paragraphs do, each wrapped on its own.
TEST(WrapLongDocuments, LinesAndMarksMatchTheParagraphsWrappedAlone) {
  const std::vector<std::string> pieces = {
      "plain words ", "the ", "abcdefghijklmnopqrstuvwxyz", "\xC3\xA9", "\xE6\x97\xA5",
      "e\xCC\x81", "\t", "\r", "\r\n", "\x01", "\x7F", "\xFF", "\xC2\x9B", "\033[1m",
      "\033[2J", "\n", "\n", "\n"};
  std::mt19937 rng(17);
  for (int round = 0; round < 24; ++round) {
    std::vector<std::string> paragraphs;
    std::string raw;
    while (raw.size() < 30000) {
      std::string para;
      while (para.size() < 200 + rng() % 400) {
        std::size_t k = rng() % pieces.size();
        if (rng() % 4 != 0) k = rng() % 4;  // mostly one-column text
        if (pieces[k] != "\n" && pieces[k] != "\r\n") para += pieces[k];
      }
      paragraphs.push_back(para);
      raw += para + "\n";
    }
    const int width = 10 + static_cast<int>(rng() % 70);
    const bool color = round % 2 == 0;
    const std::string scheme = round % 3 == 0 ? "local" : "gopher";
    const std::string mime = round % 4 == 0 ? "1" : "0";
    const bool inverse = round % 5 == 0;
    Lines want;
    std::vector<int> wantFound;
    for (const std::string& para : paragraphs) {
      Page one = pageOf(para, scheme, mime);
      one.WrapContent(width, color, inverse);
      one.SearchTerm = "the";
      one.FindText(inverse);
      for (int line : one.FoundLinkLines) wantFound.push_back(line + static_cast<int>(want.size()));
      for (const std::string& line : fixture::LinesOf(one.WrappedContent)) want.push_back(line);
    }
    want.emplace_back();  // after the document's last line feed
    Page whole = pageOf(raw, scheme, mime);
    whole.WrapContent(width, color, inverse);
    whole.SearchTerm = "the";
    whole.FindText(inverse);
    ASSERT_EQ(fixture::LinesOf(whole.WrappedContent), want) << "round " << round;
    ASSERT_EQ(whole.FoundLinkLines, wantFound) << "round " << round;
  }
}

// The complete lines of a text at any point of its arrival, wrapped alone,
// are the whole text's first lines, as a first screen drawn ahead shows
// them: with escape sequences that hold line feeds or are still open where
// the text is cut, characters cut off, menus (whose lines leave out their
// prefixes) and lines broken at words.
TEST(FirstLinesOf, TheCompleteLinesSoFarAreTheWholeTextsFirstLines) {
  const std::vector<std::string> pieces = {
      "plain words and more words ", std::string(700, 'x'), "\t", "\n", "\n", "\r\n",
      "\033[1;31m", "\033[0m", "\033[2\n;3\nm", "\033]0;title\n\a more\nq", "\033",
      "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE4\xB8\xAD", "\xCC\x81", "\xFF",
      "\xE2\x82", "\xC2\x9B", "\x7F", "\x01", "iinfo\t\tx\t70\r\n", "1Menu\t/m\th\t70\r\n"};
  std::mt19937 rng(3);
  for (int round = 0; round < 40; ++round) {
    std::string raw;
    const std::size_t want = rng() % 3 == 0 ? rng() % 6000 : 4096 + rng() % 60000;
    while (raw.size() < want) raw += pieces[rng() % pieces.size()];
    const char* mime = round % 3 == 0 ? "1" : "0";
    const char* scheme = round % 5 == 4 ? "local" : "gopher";
    const int width = round % 2 == 0 ? 9 + static_cast<int>(rng() % 12) : 79;
    const bool color = rng() % 2 == 0;
    const LineBreaks breaks{round % 4 == 1, {{2, 5}}};
    Url u;
    u.Scheme = scheme;
    u.Mime = mime;
    const std::string context = "round " + std::to_string(round) + ", " +
                                std::to_string(raw.size()) + " bytes, mime " + mime + ", " +
                                scheme + ", width " + std::to_string(width);
    Page whole = MakePage(u, raw, {}, {}, breaks);
    whole.WrapContent(width, color);
    const Lines all = fixture::LinesOf(whole.WrappedContent);
    for (int cut = 0; cut < 6; ++cut) {
      const std::size_t at = rng() % (raw.size() + 1);
      const std::size_t complete = raw.rfind('\n', at == 0 ? 0 : at - 1);
      const std::string soFar = complete == std::string::npos || at == 0 ? "" : raw.substr(0, complete + 1);
      const std::size_t count = rng() % 30;
      auto [rows, lines] = FirstLinesOf(u, soFar, nullptr, width, color, count, &breaks);
      ASSERT_LE(lines, all.size()) << context;
      const Lines shown = fixture::LinesOf(rows);
      ASSERT_EQ(shown.size(), std::min(count, lines + 1)) << context;
      for (std::size_t i = 0; i < std::min(count, lines); ++i) {
        ASSERT_EQ(shown[i], all[i]) << context << ": line " << i << " of the first " << lines;
      }
    }
  }
}

TEST(WrappedLines, OwnLinesReadBackInOrder) {
  WrappedLines wl;
  for (const char* line : {"a", "", "bc", ""}) wl.push(line);
  EXPECT_EQ(fixture::LinesOf(wl), (Lines{"a", "", "bc", ""}));
  wl.resetLines(0);
  EXPECT_TRUE(wl.empty());
  wl.push("");
  EXPECT_EQ(fixture::LinesOf(wl), (Lines{""}));
}

// Colour sequences take no columns, so one row can hold more bytes than a
// line record counts: two such rows (one raw, one after a tab, in the own
// buffer) keep every byte, and so do their marks.
TEST(WrappedLines, RowsLongerThanARecordCountsKeepTheirBytes) {
  std::string colours;
  for (std::size_t i = 0; i < (9u << 20) / 4; ++i) colours += "\033[1m";
  const std::string first = "a" + colours + "b";
  const std::string second = "    c" + colours + "b";
  Page p = pageOf(first + "\nshort\n\tc" + colours + "b");
  p.WrapContent(79, true);
  ASSERT_EQ(p.WrappedContent.size(), 3u);
  EXPECT_TRUE(fixture::LineAt(p.WrappedContent, 0) == first);
  EXPECT_EQ(fixture::LineAt(p.WrappedContent, 1), "short");
  EXPECT_TRUE(fixture::LineAt(p.WrappedContent, 2) == second);
  p.SearchTerm = "b";
  p.FindText();
  EXPECT_EQ(p.FoundLinkLines, (std::vector<int>{0, 2}));
  const std::string marked = std::string(cui::seq::Reverse) + "b" + cui::seq::ReverseOff;
  EXPECT_TRUE(fixture::LineAt(p.WrappedContent, 0) == "a" + colours + marked);
  EXPECT_TRUE(fixture::LineAt(p.WrappedContent, 2) == "    c" + colours + marked);
}

// A line's place is worked out from the lines before it; the lines that do
// not fit that (many bytes passed over, long, out of order, rewritten) are
// kept whole. Each is read alone, backwards, and in one pass, on both sides
// of the places kept every 64 lines.
TEST(WrappedLines, EveryLineIsFoundAloneAndInOrder) {
  const auto readsBack = [](const WrappedLines& wl, const Lines& want, const std::string& what) {
    ASSERT_EQ(wl.size(), want.size()) << what;
    for (std::size_t i = want.size(); i-- > 0;) EXPECT_EQ(fixture::LineAt(wl, i), want[i]) << what << ", line " << i;
    EXPECT_EQ(fixture::LinesOf(wl), want) << what;
  };

  // The raw side, through a wrap of a text long enough to be kept in place.
  std::string raw;
  Lines want;
  const auto line = [&](const std::string& text, const std::string& end = "\n") {
    raw += text + end;
    want.push_back(text);
  };
  for (int i = 0; i < 70; ++i) line("line " + std::to_string(i));
  for (int i = 0; i < 20; ++i) line("");
  line("after twenty blank lines");
  line("carriage return", "\r\n");
  raw += "\033[1;2;3;4;5;6;7;8;9;10;11X";  // dropped, 25 bytes passed over
  line("after a dropped sequence");
  line(std::string(2046, 'a'));
  line(std::string(2047, 'b'));
  line(std::string(5000, 'c'));
  for (int i = 0; i < 130; ++i) line(i % 7 == 0 ? "" : "tail " + std::to_string(i));
  want.push_back("");  // after the last line feed
  Page p = pageOf(raw);
  p.WrapContent(6000, false);
  readsBack(p.WrappedContent, want, "raw");
  p.SearchTerm = "tail 12";
  p.FindText();
  Lines marked = want;
  std::vector<int> hits;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i].starts_with("tail 12")) {
      hits.push_back(static_cast<int>(i));
      marked[i].replace(0, 7, std::string(cui::seq::Reverse) + "tail 12" + cui::seq::ReverseOff);
    }
  }
  EXPECT_EQ(p.FoundLinkLines, hits);
  readsBack(p.WrappedContent, marked, "raw, marked");

  // The own side, with lines pushed anywhere in it against a plain list.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::string text(20000, 'x');
    for (char& c : text) c = static_cast<char>('a' + rng() % 26);
    WrappedLines wl;
    wl.push(text);
    wl.resetLines(0);
    Lines model;
    std::size_t next = 0;
    for (int i = 0; i < 300; ++i) {
      std::size_t at = next;
      std::size_t len = rng() % 40;
      switch (rng() % 8) {
        case 0: at = rng() % 10000; break;  // out of order
        case 1: len = 2040 + rng() % 16; break;
        case 2: len = 0; break;
        default: break;
      }
      if (at + len > text.size()) at = 0;
      wl.push(at, true, len);
      model.push_back(text.substr(at, len));
      if (len != 0) next = at + len;
    }
    for (int i = 0; i < 10; ++i) {
      const std::size_t n = rng() % model.size();
      const std::size_t at = rng() % 1000;
      wl.set(n, text.substr(at, 5));
      model[n] = text.substr(at, 5);
    }
    readsBack(wl, model, "own, round " + std::to_string(round));
  }
}

// A menu's page keeps its lines' starts apart from its text and puts them
// back: each line read alone, in one pass and in a frame, and the find marks
// are those of the page of the text with its starts written in, at widths
// where the widest start fits and where it does not, in both colour modes.
// The menus hold what steers the wrap (tabs, controls, colour and other
// escape sequences, wide and malformed characters, long lines), are mostly
// long enough for their lines to be kept in the raw text, and now and then
// leave a sequence open at a line's end, which does not reach the next start.
TEST(MenuStarts, LinesMatchTheTextWithItsStartsWritten) {
  std::mt19937 rng(11);
  const char* types[] = {"0", "1", "i", "h", "+", ".", ""};
  const char* pieces[] = {"item", " ", "\t", "\033[1m", "\033[2J", "x", "\xE7\x95\x8C", "\xC3",
                          "\x01",  "\r", "a longer text that runs over the edge of a narrow screen"};
  for (int round = 0; round < 40; ++round) {
    std::string menu;
    const int lines = 100 + static_cast<int>(rng() % 300);
    for (int i = 0; i < lines; ++i) {
      menu += types[rng() % std::size(types)];
      for (int k = static_cast<int>(rng() % 6); k > 0; --k) menu += pieces[rng() % std::size(pieces)];
      if (rng() % 300 == 0) menu += "\033[";
      menu += rng() % 10 == 0 ? "\t/sel\r\n" : "\t/sel" + std::to_string(i) + "\thost\t70\r\n";
    }
    const Document doc = gopher::parseMap(menu);
    Url u;
    u.Scheme = "gopher";
    u.Mime = "1";
    Page kept = MakePage(u, doc.Text, doc.Links, doc.Prefixes);
    Page written = MakePage(u, fixture::ShownText(doc), doc.Links);
    for (int width : {4, 10, 11, 12, 15, 30, 79, 199}) {
      for (bool color : {false, true}) {
        const std::string context = "round " + std::to_string(round) + ", width " + std::to_string(width) +
                                    (color ? ", colour" : "");
        kept.WrapContent(width, color);
        written.WrapContent(width, color);
        const Lines want = fixture::LinesOf(written.WrappedContent);
        ASSERT_EQ(fixture::LinesOf(kept.WrappedContent), want) << context;
        for (std::size_t i = want.size(); i-- > 0;) ASSERT_EQ(fixture::LineAt(kept.WrappedContent, i), want[i]) << context;
        const std::size_t from = rng() % want.size();
        const LinesView frame(&kept.WrappedContent, from, 24);
        for (std::size_t r = 0; r < 24 && from + r < want.size(); ++r) {
          ASSERT_EQ(frame[r], want[from + r]) << context << ", row " << r;
        }
      }
    }
    for (const char* term : {"TXT)", "  1", "item"}) {
      kept.SearchTerm = written.SearchTerm = term;
      kept.FindText();
      written.FindText();
      EXPECT_EQ(kept.FoundLinkLines, written.FoundLinkLines) << "round " << round << ", " << term;
      EXPECT_EQ(fixture::LinesOf(kept.WrappedContent), fixture::LinesOf(written.WrappedContent)) << "round " << round;
    }
  }
}

// ---- lines broken at words --------------------------------------------------

Lines wrapAtWords(const std::string& raw, int width, bool color, std::vector<LineBreaks::Run> kept = {}) {
  Url u;
  u.Scheme = "gemini";
  Page p = MakePage(u, raw, {}, {}, LineBreaks{true, std::move(kept)});
  p.WrapContent(width, color);
  return fixture::LinesOf(p.WrappedContent);
}

TEST(WrapAtWords, BreaksAfterTheLastSpaceThatFits) {
  struct Case {
    const char* name;
    std::string raw;
    int width;
    bool color;
    std::vector<LineBreaks::Run> kept;
    Lines want;
  };
  const Case cases[] = {
      {"a word that does not fit begins the next line", "the quick brown fox", 9, false, {},
       {"the quick ", "brown fox"}},
      {"a word longer than the line is broken inside", "abcdefghijklmnop qr", 9, false, {},
       {"abcdefghij", "klmnop qr"}},
      {"spaces at the edge stay at its end", "abcdefghij   klm", 9, false, {},
       {"abcdefghij   ", "klm"}},
      {"a preformatted line breaks at any character", "aaa bbb ccc\nddd eee fff", 5, false, {{1, 2}},
       {"aaa ", "bbb ", "ccc", "ddd ee", "e fff"}},
      {"colour sequences take no columns", "\033[1mabc def\033[0m ghi", 7, true, {},
       {"\033[1mabc def\033[0m ", "ghi"}},
      {"a word moved down keeps its colour sequence", "abc de\033[1mfgh", 7, true, {},
       {"abc ", "de\033[1mfgh"}},
      {"wide characters move down with their word, then break inside", "ab " + nihongo + nihongo, 7,
       false, {}, {"ab ", nihongo + ni, hon + go}},
      {"a tab's spaces are spaces", "abc\tdefgh", 9, false, {}, {"abc    ", "defgh"}},
      {"text without a space breaks as before", "abcdefghijklmnopqrstuvwxy", 9, false, {},
       {"abcdefghij", "klmnopqrst", "uvwxy"}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrapAtWords(c.raw, c.width, c.color, c.kept), c.want) << c.name;
}

// Random lines of words (ASCII, accented, wide, some longer than the line)
// between runs of spaces, in a text long enough for its lines to be kept in
// the raw text, at many widths: each line's rows give it back joined, no row
// is wider than the line but for the spaces at its end, a word is broken only
// when it is longer than a line, and a row ends where the next word would not
// fit on it (or would not fit on any line).
TEST(WrapAtWords, RowsGiveBackTheLineAndKeepWordsThatFitWhole) {
  std::mt19937 rng(5);
  const std::vector<std::string> letters = {"a", "b", "z", "\xC3\xA9", "\xCE\xBB", ni, hon, "e\xCC\x81"};
  Lines lines;
  std::string raw;
  while (raw.size() < 20000) {
    std::string line;
    for (int w = static_cast<int>(rng() % 12); w > 0; --w) {
      line += std::string(rng() % 4 == 0 ? rng() % 3 : 1, ' ');
      const int len = rng() % 10 == 0 ? 20 + static_cast<int>(rng() % 40) : 1 + static_cast<int>(rng() % 9);
      for (int k = 0; k < len; ++k) line += letters[rng() % letters.size()];
    }
    lines.push_back(line);
    raw += line + "\n";
  }
  lines.emplace_back();
  const auto cols = [](std::string_view s) { return text::Columns(s); };
  // The word of line that starts at or runs through offset at.
  const auto wordAt = [](std::string_view line, std::size_t at) {
    const std::size_t from = line.find_last_of(' ', at == 0 ? 0 : at - 1);
    const std::size_t start = line[at] == ' ' ? at : from == std::string_view::npos ? 0 : from + 1;
    return line.substr(start, line.find(' ', at) - start);
  };
  for (int width = 1; width < 60; width += 3) {
    const Lines rows = wrapAtWords(raw, width, false);
    const std::size_t most = static_cast<std::size_t>(width) + 1;
    std::size_t r = 0;
    for (const std::string& line : lines) {
      const std::string context = "width " + std::to_string(width) + " in [" + line + "]";
      std::size_t joined = 0;
      do {
        const std::string_view row = rows.at(r++);
        ASSERT_EQ(line.substr(joined, row.size()), row) << context;
        joined += row.size();
        const std::string_view shown = row.substr(0, row.find_last_not_of(' ') + 1);
        ASSERT_LE(cols(shown), std::max<std::size_t>(most, 2)) << context << ": [" << row << "]";
        if (joined == line.size()) break;
        const std::string_view word = wordAt(line, joined);
        if (row.back() != ' ' && line[joined] != ' ') {
          ASSERT_GT(cols(word), most) << context << ": a word that fits broken after [" << row << "]";
        } else {
          ASSERT_TRUE(cols(row) + cols(word) > most || cols(word) > most)
              << context << ": [" << word << "] would fit after [" << row << "]";
        }
      } while (joined < line.size());
    }
    ASSERT_EQ(r, rows.size()) << "width " << width;
  }
}

TEST(MakePage, StartsUnwrappedAtTheTop) {
  Url u;
  u.Full = "gopher://h/";
  Page p = MakePage(u, "text", {"l1", "l2"});
  EXPECT_TRUE(p.WrappedContent.empty());
  EXPECT_EQ(p.RawContent, "text");
  EXPECT_EQ(p.Links, (Lines{"l1", "l2"}));
  EXPECT_EQ(p.Location.Full, "gopher://h/");
  EXPECT_EQ(p.ScrollPosition, 0);
  EXPECT_TRUE(p.FoundLinkLines.empty());
  EXPECT_TRUE(p.SearchTerm.empty());
  EXPECT_EQ(p.SearchIndex, 0);
}

// ---- finding text ------------------------------------------------------------

struct FindCase {
  const char* name;
  std::string theme;
  bool color;
  std::string raw;
  std::string term;
  Lines wantLines;
  std::vector<int> wantFound;
};

void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class FindInPage : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindInPage, MarksAndHitLines) {
  const FindCase& c = GetParam();
  const bool inverse = c.theme == "inverse";
  Page p = pageOf(c.raw);
  p.WrapContent(79, c.color, inverse);
  p.SearchIndex = 3;
  p.SearchTerm = c.term;
  p.FindText(inverse);
  EXPECT_EQ(fixture::LinesOf(p.WrappedContent), c.wantLines);
  EXPECT_EQ(p.FoundLinkLines, c.wantFound);
  EXPECT_EQ(p.SearchIndex, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Page, FindInPage,
    ::testing::Values(
        FindCase{"CaseSensitiveNoHit", "normal", false, "The end", "the", {"The end"}, {}},
        FindCase{"NormalThemeReverseOn", "normal", false, "a\nbxb\nc", "x",
                 {"a", "b\033[7mx\033[27mb", "c"}, {1}},
        FindCase{"InverseThemeReverseOff", "inverse", false, "bxb", "x", {"b\033[27mx\033[7mb"},
                 {0}},
        FindCase{"ColourThemeReverseOn", "color", true, "bxb", "x", {"b\033[7mx\033[27mb"}, {0}},
        FindCase{"TwoHitsOneLineCountOnce", "normal", false, "xx\ny\nx", "x",
                 {"\033[7mx\033[27m\033[7mx\033[27m", "y", "\033[7mx\033[27m"}, {0, 2}},
        FindCase{"ColourSequenceNeverSplit", "color", true, "\033[31mred\033[0m 31", "31",
                 {"\033[31mred\033[0m \033[7m31\033[27m"}, {0}},
        FindCase{"OnlyInsideSequenceIsNoHit", "color", true, "\033[31mred", "[3", {"\033[31mred"},
                 {}},
        FindCase{"EmptyTermClearsHits", "normal", false, "abc", "", {"abc"}, {}},
        // Matching is byte-wise, but a mark never splits a character: the
        // highlight would leave its bytes apart, a lone continuation byte
        // between the sequences (0x9B is the 8-bit CSI).
        FindCase{"NoHitOnTheLastByteOfAControlPicture", "normal", false, std::string(1, '\0'),
                 "\x80", {"\xe2\x90\x80"}, {}},
        FindCase{"NoHitOnTheFirstBytesOfACharacter", "color", true, "\xe2\x80\x9b", "\xe2\x80",
                 {"\xe2\x80\x9b"}, {}},
        FindCase{"NoHitEndingInsideACharacter", "normal", false, "a\xc3\xa9", "a\xc3", {"a\xc3\xa9"},
                 {}},
        FindCase{"WholeCharacterIsAHit", "inverse", false, "a\xc3\xa9\xc3\xa9", "\xc3\xa9",
                 {"a\033[27m\xc3\xa9\033[7m\033[27m\xc3\xa9\033[7m"}, {0}}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(FindInPage, NewTermSearchesTheUnmarkedLines) {
  Page p = pageOf("foo bar\n");
  p.WrapContent(79, false);
  p.SearchTerm = "fo";
  p.FindText();
  p.SearchTerm = "foo";
  p.FindText();
  EXPECT_EQ(p.FoundLinkLines, std::vector<int>{0});
  EXPECT_EQ(fixture::LineAt(p.WrappedContent, 0), "\033[7mfoo\033[27m bar");
  p.SearchTerm = "7m";
  p.FindText();
  EXPECT_TRUE(p.FoundLinkLines.empty());
}

TEST(FindInPage, EmptyTermMarksVanishAtTheNextWrap) {
  Page p = pageOf("abc");
  p.WrapContent(79, false);
  p.SearchTerm = "b";
  p.FindText();
  p.SearchTerm = "";
  p.FindText();
  EXPECT_TRUE(p.FoundLinkLines.empty());
  p.WrapContent(79, false);
  EXPECT_EQ(fixture::LineAt(p.WrappedContent, 0), "abc");
}

TEST(FindInPage, MarksSurviveAResizeButHitLinesStay) {
  Page p = pageOf("aaaaaaaaaaaaaaaaaaaaX");
  p.WrapContent(79, false);
  p.SearchTerm = "X";
  p.FindText();
  ASSERT_EQ(p.FoundLinkLines, std::vector<int>{0});
  p.WrapContent(9, false);
  EXPECT_EQ(fixture::LinesOf(p.WrappedContent),
            (Lines{"aaaaaaaaaa", "aaaaaaaaaa", "\033[7mX\033[27m"}));
  EXPECT_EQ(p.FoundLinkLines, std::vector<int>{0});
}

TEST(FindInPage, ThemeChangeRedrawsTheMarks) {
  Page p = pageOf("axa");
  p.WrapContent(79, false);
  p.SearchTerm = "x";
  p.FindText();
  p.WrapContent(79, false, true);
  EXPECT_EQ(fixture::LineAt(p.WrappedContent, 0), "a\033[27mx\033[7ma");
}

}  // namespace
