/*
 * Pins the command line: what ParseFlags accepts, the exact diagnostics for what it refuses, and
 * the help text. One parameterized table covers the general flag syntax, with each row run as a
 * test of its own, and a second table, looped over inside one test, covers the dump flags. The
 * help tests compare literal text, so a change of wording or spacing in the program has to be made
 * here too.
 */
#include "flags.hpp"

#include <gtest/gtest.h>

#include <cctype>

namespace {

// The arguments come without the program's name. The title, version and rest fields are compared
// only when kind is Ok, so rows for errors and help leave them at false and empty.
struct FlagCase {
  const char* why;
  std::vector<std::string> args;
  FlagOutcome::Kind kind;
  std::string diagnostic;
  bool title;
  bool version;
  std::vector<std::string> rest;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FlagCase; without it a failing case would be printed as raw bytes.
void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.why; }

class FlagTable : public ::testing::TestWithParam<FlagCase> {};

// Test names from the case's reason: "bad boolean" becomes "bad_boolean".
std::string caseName(const ::testing::TestParamInfo<FlagCase>& info) {
  // GoogleTest wants names of letters, digits and underscores, unique within the suite, so two
  // reasons that differ only in punctuation would clash. The cast matters because isalnum is
  // undefined for a negative char.
  std::string name;
  for (const char* p = info.param.why; *p != '\0'; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

TEST_P(FlagTable, Parses) {
  const FlagCase& c = GetParam();
  FlagOutcome o = ParseFlags(c.args);
  EXPECT_EQ(o.kind, c.kind);
  // Checked for every kind, so an accepted line and a help request must leave the diagnostic
  // empty.
  EXPECT_EQ(o.diagnostic, c.diagnostic);
  if (c.kind == FlagOutcome::Ok) {
    EXPECT_EQ(o.flags.title, c.title);
    EXPECT_EQ(o.flags.version, c.version);
    EXPECT_EQ(o.flags.rest, c.rest);
  }
}

// One dash and two mean the same, and a diagnostic names the flag with one: "--title" is reported
// as -title. Flags end at the first argument that is not one, so "h -t" leaves both in rest; "--"
// also ends them but is dropped, while a lone "-" is kept.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, FlagTable,
    ::testing::Values(
        FlagCase{"nothing", {}, FlagOutcome::Ok, "", false, false, {}},
        FlagCase{"address only", {"gopher://h"}, FlagOutcome::Ok, "", false, false, {"gopher://h"}},
        FlagCase{"both flags then address", {"-t", "-v", "h"}, FlagOutcome::Ok, "", true, true, {"h"}},
        FlagCase{"two dashes", {"--t"}, FlagOutcome::Ok, "", true, false, {}},
        FlagCase{"explicit false", {"-v=false"}, FlagOutcome::Ok, "", false, false, {}},
        FlagCase{"explicit true", {"--v=true"}, FlagOutcome::Ok, "", false, true, {}},
        FlagCase{"flag after address is an argument", {"h", "-t"}, FlagOutcome::Ok, "", false, false, {"h", "-t"}},
        FlagCase{"double dash ends flags", {"--", "-t"}, FlagOutcome::Ok, "", false, false, {"-t"}},
        FlagCase{"lone dash is an argument", {"-", "-t"}, FlagOutcome::Ok, "", false, false, {"-", "-t"}},
        FlagCase{"a number is an address", {"12"}, FlagOutcome::Ok, "", false, false, {"12"}},
        FlagCase{"unknown flag", {"-x"}, FlagOutcome::Error, "flag provided but not defined: -x", false, false, {}},
        FlagCase{"unknown long flag", {"--title"}, FlagOutcome::Error, "flag provided but not defined: -title", false, false, {}},
        FlagCase{"bad boolean", {"-v=maybe"}, FlagOutcome::Error, "invalid boolean value \"maybe\" for -v: parse error", false, false, {}},
        FlagCase{"three dashes", {"---v"}, FlagOutcome::Error, "bad flag syntax: ---v", false, false, {}},
        FlagCase{"equals without name", {"-=v"}, FlagOutcome::Error, "bad flag syntax: -=v", false, false, {}},
        FlagCase{"help", {"-h"}, FlagOutcome::Help, "", false, false, {}},
        FlagCase{"long help", {"--help"}, FlagOutcome::Help, "", false, false, {}}),
    caseName);

// The flags of a dump: a number flag takes its value after "=" or as the
// next argument, and a dump needs exactly one form and an address.
TEST(DumpFlags, Parses) {
  struct Case {
    const char* why;
    std::vector<std::string> args;
    std::string diagnostic;  // "" when the line is accepted
    bool dump, source;
    int widthCols;
  };
  // Both ends of the range 2 to 4096 matter: 2 is accepted, 1 and 4097 are not. A width without
  // "=" takes the next argument whatever it looks like, so "-width -dump a" complains about the
  // value "-dump". "--" does not count as an address. The zeros in refused rows are placeholders
  // that are never compared.
  const Case cases[] = {
      {"dump with the default width", {"-dump", "a"}, "", true, false, 80},
      {"width as the next argument", {"-dump", "-width", "40", "a"}, "", true, false, 40},
      {"width after equals, two dashes", {"--width=132", "--dump", "a"}, "", true, false, 132},
      {"source", {"-source", "a"}, "", false, true, 80},
      {"smallest width", {"-dump", "-width", "2", "a"}, "", true, false, 2},
      {"width too small", {"-dump", "-width", "1", "a"}, "invalid value \"1\" for -width: not a number from 2 to 4096", false, false, 0},
      {"width too large", {"-dump", "-width=4097", "a"}, "invalid value \"4097\" for -width: not a number from 2 to 4096", false, false, 0},
      {"width not a number", {"-width", "-dump", "a"}, "invalid value \"-dump\" for -width: not a number from 2 to 4096", false, false, 0},
      {"width with a sign", {"-width=+40", "-dump", "a"}, "invalid value \"+40\" for -width: not a number from 2 to 4096", false, false, 0},
      {"width without its value", {"-dump", "-width"}, "flag needs an argument: -width", false, false, 0},
      {"dump without an address", {"-dump"}, "-dump needs an address", false, false, 0},
      {"source without an address", {"-source", "--"}, "-source needs an address", false, false, 0},
      {"both forms", {"-dump", "-source", "a"}, "-dump and -source cannot be given together", false, false, 0},
  };
  for (const Case& c : cases) {
    FlagOutcome o = ParseFlags(c.args);
    EXPECT_EQ(o.diagnostic, c.diagnostic) << c.why;
    if (!c.diagnostic.empty()) {
      EXPECT_EQ(o.kind, FlagOutcome::Error) << c.why;
      // After an error the flags are not looked at, so their contents are left open.
      continue;
    }
    ASSERT_EQ(o.kind, FlagOutcome::Ok) << c.why;
    EXPECT_EQ(o.flags.dump, c.dump) << c.why;
    EXPECT_EQ(o.flags.source, c.source) << c.why;
    EXPECT_EQ(o.flags.widthCols, c.widthCols) << c.why;
    // Every accepted row uses the address "a", which must be all that is left once the flags and
    // the width's value are taken out.
    EXPECT_EQ(o.flags.rest, std::vector<std::string>{"a"}) << c.why;
  }
}

TEST(Help, ListsFlagsInNameOrderWithTabs) {
  EXPECT_EQ(FlagList(),
            "  -dump\tWrite the document at the address as it is laid out, with a list of its links, "
            "to standard output, and exit. Needs no terminal.\n"
            "  -source\tWrite the bytes of the document at the address to standard output, and exit.\n"
            "  -t\tSet the window title to 'Marrowfern'. Can be used in a GUI environment, however "
            "not all terminals support this feature.\n"
            "  -v\tDisplay version information and exit\n"
            "  -width N\tLay out -dump's document for a terminal N columns wide, 2 to 4096 (default 80)\n");
}

TEST(Help, HeaderLinesEndAsLaidOut) {
  std::string h = HelpText();
  // rfind with position 0 can match only at the start, so this is a test for a prefix. The blanks
  // before the line ends are part of the expected text.
  EXPECT_EQ(h.rfind("Marrowfern - a non-web browser\n\nSyntax:   marrowfern [options] [url] \n\n", 0), 0u);
  EXPECT_NE(h.find("\n          marrowfern -t \n          marrowfern -v\n\nOptions: \n"), std::string::npos);
  EXPECT_NE(h.find("Examples: marrowfern gopher://"), std::string::npos);
}

}  // namespace
