/*
 * Checks how a typed line becomes a command, first through Parse as a whole and then through the
 * scanner that cuts the line into tokens. Two tables drive the Parse tests: one lists lines with
 * the command expected from them, the other lines with the exact error text. The scanner tests
 * compare token kinds and texts, and a last test feeds Parse random bytes and checks that type and
 * fields agree. A new case for Parse is normally just a new table row.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cmdparse/cmdparse.hpp"
#include "cmdparse/lexer.hpp"
#include "text/text.hpp"

namespace cmdparse {
namespace {

using namespace std::string_literals;

// Uses the row's name as the last part of the test's name; GoogleTest wants these names non-empty,
// unique within a suite, and made of letters and digits, so a new row has to follow that.
template <class Case>
std::string caseName(const testing::TestParamInfo<Case>& c) {
  return c.param.name;
}

// One line and the whole command expected from it; fields that the command's type leaves unused
// are expected empty.
struct ShapeCase {
  std::string name;
  std::string line;
  Comtype type;
  // The keyword in upper case however it was typed: "BookMarks" gives "BOOKMARKS". Empty for a
  // bare address or link number.
  std::string action;
  std::string target;
  std::vector<std::string> value;
};

// GoogleTest finds this by the type's namespace when it prints a parameter; PrintToString escapes
// control characters, so a failing row does not send them raw to the terminal.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << testing::PrintToString(c.line); }

class ParsesTo : public testing::TestWithParam<ShapeCase> {};

TEST_P(ParsesTo, Command) {
  const auto& c = GetParam();
  auto com = Parse(c.line);
  // ASSERT ends the test here, since the checks below read through com, which holds no command
  // after an error.
  ASSERT_TRUE(com.has_value()) << com.error();
  EXPECT_EQ(com->Type, c.type);
  EXPECT_EQ(com->Action, c.action);
  EXPECT_EQ(com->Target, c.target);
  EXPECT_EQ(com->Value, c.value);
}

// The number of values picks the type. After a keyword, one word makes Do and two or more make
// DoAs; a number first makes DoLink, or DoLinkAs when more follows: "w 1 2 3" has target "1" and
// values "2" and "3". Rows with an inner NUL need the s suffix, as a plain literal would end at
// it.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ParsesTo,
    testing::Values(
        ShapeCase{"AddressIsOneWord", "gopher://localhost/1/", GoURL, "", "gopher://localhost/1/", {}},
        ShapeCase{"NumberIsLink", "12", GoLink, "", "12", {}},
        ShapeCase{"LeadingZerosKept", "007", GoLink, "", "007", {}},
        ShapeCase{"AliasAlone", "q", Simple, "Q", "", {}},
        ShapeCase{"QuestionMarkIsKeyword", "?", Simple, "?", "", {}},
        ShapeCase{"KeywordAnyCase", "BookMarks", Simple, "BOOKMARKS", "", {}},
        ShapeCase{"KeywordThenNumber", "delete 3", DoLink, "DELETE", "3", {}},
        ShapeCase{"NumberThenWords", "add 3 My page", DoLinkAs, "ADD", "3", {"My", "page"}},
        ShapeCase{"NumberThenNumbers", "w 1 2 3", DoLinkAs, "W", "1", {"2", "3"}},
        ShapeCase{"WordsKeepTheirCase", "SeT theme Inverse", DoAs, "SET", "", {"theme", "Inverse"}},
        ShapeCase{"KeywordThenWord", "search cats", Do, "SEARCH", "", {"cats"}},
        ShapeCase{"HelpMe", "help me", Do, "HELP", "", {"me"}},
        ShapeCase{"LaterKeywordsUpperCased", "add . my help page", DoAs, "ADD", "", {".", "my", "HELP", "page"}},
        ShapeCase{"KeywordAfterFirstValue", "search cats help", DoAs, "SEARCH", "", {"cats", "HELP"}},
        ShapeCase{"LaterIllegalCharactersKept", "add 3 caf\xc3\xa9 \x1b", DoLinkAs, "ADD", "3",
                  {"caf\xc3\xa9", "\x1b"}},
        // Words in any script: "Café crème", a decomposed "é", Greek, a joined emoji.
        ShapeCase{"NonAsciiLettersStayInTheirWord", "add . Caf\xc3\xa9 cr\xc3\xa8me", DoAs, "ADD", "",
                  {".", "Caf\xc3\xa9", "cr\xc3\xa8me"}},
        ShapeCase{"CombiningMarkStaysInItsWord", "add . Cafe\xcc\x81 \xce\xb1\xce\xb2", DoAs, "ADD", "",
                  {".", "Cafe\xcc\x81", "\xce\xb1\xce\xb2"}},
        ShapeCase{"JoinedEmojiIsOneWord", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb", GoURL, "",
                  "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb", {}},
        ShapeCase{"AccentedWordIsAnAddress", "caf\xc3\xa9", GoURL, "", "caf\xc3\xa9", {}},
        ShapeCase{"AccentedWordAfterKeyword", "set \xc3\xa9", Do, "SET", "", {"\xc3\xa9"}},
        ShapeCase{"NoBreakAndIdeographicSpacesSeparate", "add\xc2\xa0.\xe3\x80\x80" "my page", DoAs, "ADD", "",
                  {".", "my", "page"}},
        // Digits that run on into other characters are a word: an address.
        ShapeCase{"DottedNumberIsAnAddress", "192.168.0.1", GoURL, "", "192.168.0.1", {}},
        ShapeCase{"NumericHostAndPort", "127.0.0.1:7071", GoURL, "", "127.0.0.1:7071", {}},
        ShapeCase{"HostAndPort", "localhost:7071", GoURL, "", "localhost:7071", {}},
        ShapeCase{"DigitsThenLetters", "12abc", GoURL, "", "12abc", {}},
        ShapeCase{"PurgeNumericHost", "purge 127.0.0.1", Do, "PURGE", "", {"127.0.0.1"}},
        ShapeCase{"BookmarkNumericHost", "add 10.0.0.1:70 Start", DoAs, "ADD", "", {"10.0.0.1:70", "Start"}},
        ShapeCase{"LinkNumberStaysANumber", "check 3", DoLink, "CHECK", "3", {}},
        ShapeCase{"NotQuiteKeyword", "bookmark", GoURL, "", "bookmark", {}},
        ShapeCase{"KeywordWithSuffix", "sets", GoURL, "", "sets", {}},
        ShapeCase{"LettersThenDigits", "a1", GoURL, "", "a1", {}},
        ShapeCase{"TabsAndLineFeedsSeparate", " \tset\ntheme \t inverse\n", DoAs, "SET", "",
                  {"theme", "inverse"}},
        ShapeCase{"NulEndsTheLine", "help\0quit now"s, Simple, "HELP", "", {}},
        ShapeCase{"NulAfterBlank", "q \0\xff\xfe"s, Simple, "Q", "", {}}),
    caseName<ShapeCase>);

struct ErrorCase {
  std::string name;
  std::string line;
  // Compared in full, including the quoting of the token found and the number in parentheses where
  // there is one.
  std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << testing::PrintToString(c.line); }

class FailsWith : public testing::TestWithParam<ErrorCase> {};

TEST_P(FailsWith, Message) {
  auto com = Parse(GetParam().line);
  ASSERT_FALSE(com.has_value());
  EXPECT_EQ(com.error(), GetParam().message);
}

// The token named is the one that did not fit, in its scanned form, so "me help" reports "HELP".
// An invalid byte ends a word without joining it: "caf\xff" gives the word "caf" and then fails on
// the byte. Empty, blank and NUL-first lines all report an empty token.
INSTANTIATE_TEST_SUITE_P(
    Errors, FailsWith,
    testing::Values(
        ErrorCase{"EmptyLine", "", "Found \"\", expected action, url, or link number"},
        ErrorCase{"BlankLine", " \t ", "Found \"\", expected action, url, or link number"},
        ErrorCase{"NulFirst", "\0q"s, "Found \"\", expected action, url, or link number"},
        ErrorCase{"CarriageReturnIsIllegal", "\r", "Found \"\\r\", expected action, url, or link number"},
        ErrorCase{"InvalidByte", "\xff", "Found \"\\xff\", expected action, url, or link number"},
        ErrorCase{"InvalidByteEndsWord", "caf\xff", "Found \"\\xff\", expected EOF"},
        ErrorCase{"C1ControlEndsWord", "caf\xc2\x85", "Found \"\\u0085\", expected EOF"},
        ErrorCase{"WordThenKeyword", "me help", "Found \"HELP\", expected EOF"},
        ErrorCase{"NumberThenKeyword", "12 q", "Found \"Q\", expected EOF"},
        ErrorCase{"TwoWords", "gopher://a x", "Found \"x\", expected EOF"},
        ErrorCase{"KeywordThenKeyword", "search help", "Found \"HELP\" (1), expected value"},
        ErrorCase{"KeywordThenEscape", "q \x1b[2J", "Found \"\\x1b\" (5), expected value"}),
    caseName<ErrorCase>);

TEST(Scanner, TokensOfALine) {
  scanner s("add  3\tMy-page \xc3\xa9\r");
  // The two spaces form one token, while the carriage return is illegal rather than white space.
  // End stands twice to check that scanning past the end keeps giving End.
  const std::vector<std::pair<tok, std::string>> want = {
      {Action, "ADD"}, {Whitespace, "  "}, {Number, "3"},   {Whitespace, "\t"}, {Word, "My-page"},
      {Whitespace, " "}, {Word, "\xc3\xa9"}, {Illegal, "\r"}, {End, ""},       {End, ""}};
  for (const auto& [kind, val] : want) {
    Token t = s.scan();
    EXPECT_EQ(t.kind, kind) << val;
    EXPECT_EQ(t.val, val);
  }
}

TEST(Scanner, WordsAreMadeOfPrintableCharacters) {
  // Being valid UTF-8 is not enough for a word: U+0085 and U+202E decode properly and are still
  // illegal. Digits stay a number only when nothing else runs on, so "0070" is a number and "1.5"
  // a word.
  const std::vector<std::pair<std::string, Token>> cases = {
      {" ", {Whitespace, " "}},   {"!", {Word, "!"}},           {"x5", {Word, "x5"}},
      {"~", {Word, "~"}},         {"\x7f", {Illegal, "\x7f"}}, {"\xc3\xa9", {Word, "\xc3\xa9"}},
      {"\r", {Illegal, "\r"}},   {"\xc2\xa0 ", {Whitespace, "\xc2\xa0 "}},
      {"\xc2\x85", {Illegal, "\xc2\x85"}},  {"\xe2\x80\xae", {Illegal, "\xe2\x80\xae"}},
      {"\xff", {Illegal, "\xff"}}, {"\xc3", {Illegal, "\xc3"}},
      {"0070", {Number, "0070"}}, {"1.5", {Word, "1.5"}},       {"3caf\xc3\xa9", {Word, "3caf\xc3\xa9"}},
  };
  for (const auto& [line, want] : cases) {
    // Each row gets a new scanner, so just the first token of its line is compared.
    Token t = scanner(line).scan();
    EXPECT_EQ(t.kind, want.kind) << text::Quote(line);
    EXPECT_EQ(t.val, want.val) << text::Quote(line);
  }
}

// Whatever bytes arrive, Parse returns, and a command it returns has a shape
// consistent with its fields.
TEST(Robustness, RandomBytes) {
  // The fixed seed gives the same lines on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  // The s suffix keeps the NUL and what follows it. The set mixes keywords ("q", "?"), a digit,
  // blanks and the two bytes of "é", so that many lines get past the first token.
  const std::string alphabet = "aq3 \t\n\r\0\x1b\xc3\xa9\xff.?="s;
  for (int i = 0; i < 20000; ++i) {
    // Lengths run from 0 to 23, so the empty line is tried too. About one byte in four is then
    // drawn from all 256 values, the others from alphabet.
    std::string line(rng() % 24, ' ');
    for (auto& ch : line)
      ch = (rng() % 4 == 0) ? static_cast<char>(rng()) : alphabet[rng() % alphabet.size()];
    auto com = Parse(line);
    // An error is a valid answer to random input; only returned commands are checked further.
    if (!com) continue;
    switch (com->Type) {
      case GoURL:
      case GoLink:
        EXPECT_TRUE(com->Action.empty() && com->Value.empty() && !com->Target.empty());
        break;
      case Simple:
        EXPECT_TRUE(com->Target.empty() && com->Value.empty());
        break;
      case DoLink:
        EXPECT_TRUE(com->Value.empty() && !com->Target.empty());
        break;
      case DoLinkAs:
        EXPECT_FALSE(com->Value.empty());
        break;
      case DoAs:
        // The lower bound of 2 keeps DoAs apart from Do, which has exactly one value.
        EXPECT_GE(com->Value.size(), 2u);
        break;
      case Do:
        EXPECT_EQ(com->Value.size(), 1u);
        break;
    }
  }
}

}  // namespace
}  // namespace cmdparse
