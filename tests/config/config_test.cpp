/*
 * Pins down the configuration parser from both sides: texts that Parse must accept, with the exact
 * entries they yield, and texts it must reject, with the exact message and row. Each side is a
 * table of cases run through one parameterised test, which reads either the parsed Config or the
 * error string from the result. The later tests tie reading to writing: a file in the program's
 * layout reads back unchanged, and entries accepted by IsStorableKey and IsStorableValue survive a
 * trip through Parse. The last two feed it seeded random bytes and a file of 30000 entries.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "text/text.hpp"

namespace config {

// googletest picks up PrintTo through argument-dependent lookup, so it has to sit in the namespace
// of the type it prints. PrintToString quotes each string and escapes control bytes, which keeps a
// failed comparison readable.
void PrintTo(const KeyValue& kv, std::ostream* os) {
  *os << testing::PrintToString(kv.Key) << "=" << testing::PrintToString(kv.Value);
}

namespace {

using namespace std::string_literals;

// The returned name becomes part of the test's name, so within one table names must be unique,
// non-empty and made of ASCII letters and digits.
template <class Case>
std::string caseName(const testing::TestParamInfo<Case>& c) {
  return c.param.name;
}

// One accepted text with the entries expected from it, section by section. A list left empty is
// checked too, so a case also proves that nothing ended up in the wrong section.
struct ReadCase {
  std::string name;
  std::string text;
  std::vector<KeyValue> settings;
  std::vector<KeyValue> bookmarks;  // title = link
  std::vector<KeyValue> certs;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

// Zips the two parallel lists into pairs, so that one comparison checks each title together with
// its link. Links must be at least as long as Titles.
std::vector<KeyValue> bookmarksOf(const Config& c) {
  std::vector<KeyValue> out;
  for (std::size_t i = 0; i < c.Bookmarks.Titles.size(); ++i)
    out.push_back({c.Bookmarks.Titles[i], c.Bookmarks.Links[i]});
  return out;
}

class Reads : public testing::TestWithParam<ReadCase> {};

TEST_P(Reads, Entries) {
  const auto& c = GetParam();
  auto cfg = Parse(c.text);
  // Stops the test on a parse error, because the lines below dereference the result. The streamed
  // error() is evaluated only when the assertion fails.
  ASSERT_TRUE(cfg.has_value()) << cfg.error();
  EXPECT_EQ(cfg->Settings, c.settings);
  EXPECT_EQ(bookmarksOf(*cfg), c.bookmarks);
  EXPECT_EQ(cfg->Certs, c.certs);
  // bookmarksOf walks Titles alone, so surplus links would go unnoticed without this check.
  EXPECT_EQ(cfg->Bookmarks.Titles.size(), cfg->Bookmarks.Links.size());
}

INSTANTIATE_TEST_SUITE_P(
    Files, Reads,
    testing::Values(
        ReadCase{"Empty", "", {}, {}, {}},
        ReadCase{"OnlyEmptyLines", "\n\n \t\n", {}, {}, {}},
        ReadCase{"SectionNameAnyCase", "[BookMarks]\nMy site=gopher://h/1/\n", {}, {{"My site", "gopher://h/1/"}}, {}},
        ReadCase{"BlankInsideBracketsIsAnotherSection", "[ BOOKMARKS]\nMy site=gopher://h/1/\n", {}, {}, {}},
        ReadCase{"EntriesBeforeAnyHeaderDropped", "a=b\n[CERTS]\nh=f\n", {}, {}, {{"h", "f"}}},
        ReadCase{"UnknownSectionDropped", "[SETTINGS]\na=1\n[OTHER]\nb=2\n[SETTINGS]\nc=3\n", {{"a", "1"}, {"c", "3"}}, {}, {}},
        ReadCase{"EmptySectionName", "[]\na=1\n", {}, {}, {}},
        ReadCase{"BlanksTrimmed", "[settings]\n  theme  =  inverse  \t\n", {{"theme", "inverse"}}, {}, {}},
        ReadCase{"UnicodeSpaceTrimmed", "[SETTINGS]\nk\xc2\xa0= v\xc2\xa0\x0b\x0c\r\n", {{"k", "v"}}, {}, {}},
        ReadCase{"IndentedHeaderAndEntry", "\t [SETTINGS] \t\n\t  k=v\n", {{"k", "v"}}, {}, {}},
        ReadCase{"ValueKeepsEqualSigns", "[BOOKMARKS]\nSearch=gemini://h/?q=a=b\n", {}, {{"Search", "gemini://h/?q=a=b"}}, {}},
        ReadCase{"KeyHoldsBlanksAndNonAscii", "[BOOKMARKS]\nCaf\xc3\xa9 de\tnuit=x\n", {}, {{"Caf\xc3\xa9 de\tnuit", "x"}}, {}},
        ReadCase{"EmptyValue", "[SETTINGS]\ntlskey=\n", {{"tlskey", ""}}, {}, {}},
        ReadCase{"DuplicateKeysKeptInOrder", "[SETTINGS]\nk=1\nk=2\n", {{"k", "1"}, {"k", "2"}}, {}, {}},
        ReadCase{"LineWithoutKeySkipped", "[SETTINGS]\n=orphan\nk=v\n", {{"k", "v"}}, {}, {}},
        ReadCase{"NulEndsTheInput", "[SETTINGS]\nk=v\n\0[broken\n"s, {{"k", "v"}}, {}, {}},
        ReadCase{"InvalidUtf8KeptAsBytes", "[BOOKMARKS]\nT\xe9=x\xff\n", {}, {{"T\xe9", "x\xff"}}, {}}),
    caseName<ReadCase>);

// One rejected text. The message is compared whole, so its wording and row number are both part of
// what callers can rely on.
struct ErrorCase {
  std::string name;
  std::string text;
  std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class Rejects : public testing::TestWithParam<ErrorCase> {};

TEST_P(Rejects, WithMessage) {
  auto cfg = Parse(GetParam().text);
  ASSERT_FALSE(cfg.has_value());
  EXPECT_EQ(cfg.error(), GetParam().message);
}

// Rows count from 1 and go up with each line feed: "\n[SETTINGS" fails on row 2. The end of the
// input shows up in messages as '\x03', whether the text stops there or a NUL cuts it. The four
// ThirdLine cases put the same bad line on row 3 after different kinds of lines, so that none of
// those kinds can upset the count.
INSTANTIATE_TEST_SUITE_P(
    Faults, Rejects,
    testing::Values(
        ErrorCase{"Comment", "# note\n", "Error on row 1: No value assigned to key"},
        ErrorCase{"CrLfHeader", "\r\n[SETTINGS]\r\nk=v\r\n", "Error on row 1: Error on character '\\r'"},
        ErrorCase{"CrLfAfterHeader", "[SETTINGS]\r\nk=v\r\n", "Error on row 1: Error on character '\\r'"},
        ErrorCase{"LeadingRightBrace", "]x=y\n", "Error on row 1: Error on character ']'"},
        ErrorCase{"LeadingControl", "  \x01=v\n", "Error on row 1: Error on character '\\x01'"},
        ErrorCase{"LeadingEscape", "\x1b[2J=v\n", "Error on row 1: Error on character '\\x1b'"},
        ErrorCase{"LeadingNonAscii", "\n\xc3\xa9t\xc3\xa9=v\n", "Error on row 2: Error on character '\xc3\xa9'"},
        ErrorCase{"LeadingInvalidByte", "\xff=v\n", "Error on row 1: Error on character '\xef\xbf\xbd'"},
        ErrorCase{"HeaderWithoutClose", "[SETTINGS\nk=v\n", "Error on row 1: No closing brace for section before newline"},
        ErrorCase{"EqualInHeader", "[SET=TINGS]\n", "Error on row 1: Illegal character"},
        ErrorCase{"SecondLeftBrace", "[SET[TINGS]\n", "Error on row 1: Second left brace encountered before closing right brace in section"},
        ErrorCase{"EndInHeader", "\n[SETTINGS", "Error on row 2: Reached end of feed without closing section"},
        ErrorCase{"BraceInKey", "[BOOKMARKS]\nMy [x] site=gopher://h\n", "Error on row 2: Illegal brace character in key"},
        ErrorCase{"EndInKey", "[SETTINGS]\ntheme", "Error on row 2: Reached end of feed without assigning value to key"},
        ErrorCase{"BraceAfterLeadingEqual", "=a]b\n", "Error on row 1: Illegal brace character in key"},
        ErrorCase{"BraceInValue", "[BOOKMARKS]\nSite=gopher://h/[x]\n", "Got non-value expected VALUE on row 2"},
        ErrorCase{"LastEntryWithoutLineFeed", "\n[SETTINGS]\ntheme=normal", "Expected NEWLINE, got '\\x03' on row 3"},
        ErrorCase{"NulCutsLastLineFeed", "[SETTINGS]\nk=v\0\n"s, "Expected NEWLINE, got '\\x03' on row 2"},
        ErrorCase{"ThirdLineAfterEntries", "[S]\nk=v\n# x\n", "Error on row 3: No value assigned to key"},
        ErrorCase{"ThirdLineAfterEmptyLines", "\n\n# x\n", "Error on row 3: No value assigned to key"},
        ErrorCase{"ThirdLineAfterKeylessLine", "=x\n\n# x\n", "Error on row 3: No value assigned to key"},
        ErrorCase{"ThirdLineAfterHeaderWithEntry", "[S] a=b\n\n# x\n", "Error on row 3: No value assigned to key"}),
    caseName<ErrorCase>);

// The layout the program writes: an empty first line, the ten settings, then
// the bookmarks and the pinned certificates.
TEST(Layout, WrittenFileReadsBack) {
  Config want;
  want.Settings = {{"homeurl", "gopher://localhost:70/1/user-guide.map"},
                   {"searchengine", "gopher://localhost:70/7/v2/vs"},
                   {"telnetcommand", "telnet"},
                   {"defaultscheme", "gopher"},
                   {"theme", "normal"},
                   {"tlscertificate", ""},
                   {"tlskey", ""},
                   {"webmode", "none"},
                   {"savelocation", "/home/user"},
                   {"configlocation", "/home/user/.config"}};
  // The same title and link appear twice on purpose: duplicates and their order must survive, as
  // must the extra equal signs in the second link.
  want.Bookmarks.Titles = {"My site", "Caf\xc3\xa9 search", "My site"};
  want.Bookmarks.Links = {"gopher://localhost:70/1/", "gemini://localhost/?q=a=b", "gopher://localhost:70/1/"};
  want.Certs = {{"localhost", "3f786850e387550fdab836ed7e6dc881de23001b"}, {"example.org", "89e6c98d92887913cadf06b2adb97f26cde4849b"}};

  // The text is put together by hand, so the test fixes the format itself. An empty setting is
  // written as "tlskey=" and must come back as a key with an empty value, not vanish.
  std::string file = "\n[SETTINGS]\n";
  for (const auto& kv : want.Settings) file += kv.Key + "=" + kv.Value + "\n";
  file += "[BOOKMARKS]\n";
  for (std::size_t i = 0; i < want.Bookmarks.Titles.size(); ++i)
    file += want.Bookmarks.Titles[i] + "=" + want.Bookmarks.Links[i] + "\n";
  file += "[CERTS]\n";
  for (const auto& kv : want.Certs) file += kv.Key + "=" + kv.Value + "\n";

  auto got = Parse(file);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->Settings, want.Settings);
  EXPECT_EQ(got->Bookmarks.Titles, want.Bookmarks.Titles);
  EXPECT_EQ(got->Bookmarks.Links, want.Bookmarks.Links);
  EXPECT_EQ(got->Certs, want.Certs);
}

// The first character of a key has stricter rules than the rest: an accented letter passes inside
// "1 café é" but not at the start, which matches the LeadingNonAscii error above. An equal sign is
// refused in a key, where it would end the key early, but is fine in a value.
TEST(Storable, RefusesWhatCannotBeReadBack) {
  EXPECT_TRUE(IsStorableKey("My site"));
  EXPECT_TRUE(IsStorableKey("1 caf\xc3\xa9 \xc3\xa9"));
  EXPECT_TRUE(IsStorableValue(""));
  EXPECT_TRUE(IsStorableValue("gemini://h/?q=a=b"));
  for (auto key : {""s, "a=b"s, "=x"s, "[my] page"s, "my ]"s, " x"s, "\xc3\xa9 cole"s, "\rx"s, "a\nb"s, "a\0b"s})
    EXPECT_FALSE(IsStorableKey(key)) << testing::PrintToString(key);
  for (auto value : {"gopher://h/[x]"s, "a]"s, "a\nb"s, "a\0b"s})
    EXPECT_FALSE(IsStorableValue(value)) << testing::PrintToString(value);
}

// Random keys and values that pass the checks read back as written (trimmed).
TEST(Storable, AcceptedEntriesReadBack) {
  // The fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 rng(11);
  // The two bytes of the accented letter are drawn separately, so malformed UTF-8 comes up as well
  // as whole characters.
  const std::string alphabet = "ab =[]\t\r\n\0\x1b\xc3\xa9\xff#"s;
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    // Keys are 1 to 6 bytes long and values 0 to 5, so empty values are covered.
    std::string key(1 + rng() % 6, ' '), value(rng() % 6, ' ');
    for (auto& ch : key) ch = alphabet[rng() % alphabet.size()];
    for (auto& ch : value) ch = alphabet[rng() % alphabet.size()];
    // The property runs one way: what the checks accept must read back. Refused pairs are passed
    // over without asking whether Parse would have taken them.
    if (!IsStorableKey(key) || !IsStorableValue(value)) continue;
    ++accepted;
    auto cfg = Parse("[BOOKMARKS]\n" + key + "=" + value + "\n");
    ASSERT_TRUE(cfg.has_value()) << testing::PrintToString(key) << " " << cfg.error();
    ASSERT_EQ(cfg->Bookmarks.Titles.size(), 1u) << testing::PrintToString(key);
    EXPECT_EQ(cfg->Bookmarks.Titles[0], text::TrimSpace(key));
    EXPECT_EQ(cfg->Bookmarks.Links[0], text::TrimSpace(value));
  }
  // Without this the test would pass having checked nothing, should the checks begin to refuse
  // nearly everything.
  EXPECT_GT(accepted, 100);
}

// Either outcome of Parse is fine here; it has to return, and a success must hold as many links as
// titles.
TEST(Robustness, RandomBytes) {
  std::mt19937 rng(5);
  const std::string alphabet = "[]=\n \tSETINGCRab\r\0\xc3\xa9"s;
  for (int i = 0; i < 20000; ++i) {
    std::string file(rng() % 48, ' ');
    // About one byte in four can take any value; the others come from an alphabet rich in
    // brackets, equal signs and line feeds, so that headers and entries have a chance to form.
    for (auto& ch : file)
      ch = (rng() % 4 == 0) ? static_cast<char>(rng()) : alphabet[rng() % alphabet.size()];
    auto cfg = Parse(file);
    if (cfg) {
      EXPECT_EQ(cfg->Bookmarks.Titles.size(), cfg->Bookmarks.Links.size());
    }
  }
}

TEST(Robustness, LargeFile) {
  std::string file = "\n[BOOKMARKS]\n";
  for (int i = 0; i < 30000; ++i) file += "Title " + std::to_string(i) + "=gopher://localhost/1/" + std::to_string(i) + "\n";
  auto cfg = Parse(file);
  ASSERT_TRUE(cfg.has_value());
  EXPECT_EQ(cfg->Bookmarks.Links.size(), 30000u);
  // The empty line is row 1 and the header row 2, so the titles fill rows 3 to 30002 and the
  // unfinished key stands on row 30003.
  EXPECT_EQ(Parse(file + "broken").error(), "Error on row 30003: Reached end of feed without assigning value to key");
}

}  // namespace
}  // namespace config
