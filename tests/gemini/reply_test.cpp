/*
 * Checks how gemini replies are read for display, for saving and while still arriving, and how
 * gemtext is laid out as numbered text with its link targets. Tables of cases pair a raw reply
 * with the exact result or error text expected, and value-parameterised tests run through them.
 * Random replies from fixed seeds then compare the readers with each other or with counts taken
 * from the input, as no exact result is written down for those. The host and port handed to the
 * readers must match the prefix the expected links are built on, or the link comparisons fail.
 */
#include <algorithm>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gemini/gemini.hpp"

namespace {

// Has no slash at its end, so an expected address is this plus a path that starts with one. The
// port is spelled out because resolved links carry it even when it is gemini's usual 1965.
const std::string root = "gemini://h.example:1965";

// One reply and what reading it must give. The cases are filled in by position, so a field added
// anywhere but at the end shifts the values of the table below.
struct CapsuleCase {
  const char* name;
  std::string raw;
  // The path asked for, against which relative targets resolve. It may come with or without its
  // leading slash: "a/b.gmi" and "/dir/page.gmi" both count from the root.
  std::string resource;
  std::string error;  // empty: a capsule as below
  int status = 0;
  // The media type stays empty for input and redirect replies. The content is then the prompt or
  // the resolved target, not a body.
  std::string mimeMaj, mimeMin, content;
  std::vector<std::string> links;
  // Expected text when a body is shown unconverted because its character set is unknown. The
  // default makes the other cases check that no notice appears.
  std::string notice = "";
  // True only for status 11. It is the one place where the second digit changes the result: 10 and
  // 19 give plain input, and 21 reads as 20 does.
  bool sensitive = false;
};

// Builds a case that must fail. The resource and the expected fields keep their defaults, since
// the test returns once the error text has been compared.
CapsuleCase Refused(const char* name, std::string raw, std::string error) {
  CapsuleCase c;
  c.name = name;
  c.raw = std::move(raw);
  c.error = std::move(error);
  return c;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case is printed as raw bytes.
void PrintTo(const CapsuleCase& c, std::ostream* os) { *os << c.name; }

// Empty on purpose: it only ties the parameter type to the test name, so that the suite below can
// supply the cases.
class ReadCapsuleTest : public ::testing::TestWithParam<CapsuleCase> {};

// The error field decides which half runs: a refused reply is checked by its message alone, an
// accepted one field by field.
TEST_P(ReadCapsuleTest, ReadsTheReplyByItsStatus) {
  const CapsuleCase& c = GetParam();
  auto got = gemini::ReadCapsule(c.raw, "h.example", "1965", c.resource);
  if (!c.error.empty()) {
    // The streamed status is evaluated only when the assertion fails, that is when there is a
    // value to read it from.
    ASSERT_FALSE(got) << "status " << got->Status;
    EXPECT_EQ(got.error(), c.error);
    return;
  }
  // Must be the fatal form, as the lines after it dereference the result. The error text is read
  // only when there is no value.
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->Status, c.status);
  EXPECT_EQ(got->MimeMaj, c.mimeMaj);
  EXPECT_EQ(got->MimeMin, c.mimeMin);
  EXPECT_EQ(got->Content, c.content);
  EXPECT_EQ(got->Links, c.links);
  EXPECT_EQ(got->Notice, c.notice);
  EXPECT_EQ(got->Sensitive, c.sensitive);
}

const std::string badFormat = "Invalid response format from server";
// For a first digit outside 1 to 6. A first character that is no digit gives "Invalid status
// response from server" instead, with two words swapped, so the texts are easily confused.
const std::string badStatus = "Invalid response status from server";
// Refuses only the display: the saving reader accepts a success reply whose media type has no
// slash.
const std::string badMime = "Improperly formatted mimetype received from server";

// The binary case passes its length because a NUL would end the literal early: the header takes 14
// bytes and the body 7, so 21. The two-byte letter before "0" counts as one character, so that
// status passes the length check and fails as no digit; its literal is split because "\xA90" would
// be read as one escape. Media types are matched by exact case, so TEXT/GEMINI is kept as sent,
// while character set names match in any case.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReadCapsuleTest,
    ::testing::Values(
        CapsuleCase{"GemtextWithCharsetIsRendered", "20 text/gemini; charset=utf-8\r\n=> /docs Docs\n# Hi\r\n",
                    "", "", 2, "text", "gemini", "[1]   Docs\n# Hi\n", {root + "/docs"}},
        CapsuleCase{"RelativeLinksResolveAgainstTheResource", "20 text/gemini\r\n=>c.gmi", "a/b.gmi", "", 2,
                    "text", "gemini", "[1]   c.gmi", {root + "/a/c.gmi"}},
        CapsuleCase{"EmptyResourceIsTheRootPath", "20 text/gemini\r\n=> c.gmi C", "", "", 2, "text", "gemini",
                    "[1]   C", {root + "/c.gmi"}},
        CapsuleCase{"PlainTextIsKeptAsItIs", "20 text/plain\r\n=> /x y\r\nline\r\n", "", "", 2, "text",
                    "plain", "=> /x y\r\nline\r\n", {}},
        CapsuleCase{"CapitalisedGemtextIsNotRendered", "20 TEXT/GEMINI\r\n=> /x y", "", "", 2, "TEXT",
                    "GEMINI", "=> /x y", {}},
        CapsuleCase{"ImageBodyIsKeptByteForByte", std::string("20 image/png\r\n\x89PNG\0\r\n", 21), "", "", 2,
                    "image", "png", std::string("\x89PNG\0\r\n", 7), {}},
        CapsuleCase{"SecondStatusDigitIsNotLookedAt", "21 text/plain\r\nok", "", "", 2, "text", "plain", "ok", {}},
        CapsuleCase{"TabSeparatesStatusAndMeta", "20\ttext/plain\r\nok", "", "", 2, "text", "plain", "ok", {}},
        CapsuleCase{"InputCarriesThePrompt", "10 Your name?\r\n", "", "", 1, "", "", "Your name?", {}},
        CapsuleCase{"SensitiveInputIsMarked", "11 Password?\r\n", "", "", 1, "", "", "Password?", {}, "", true},
        CapsuleCase{"OtherInputIsNotSensitive", "19 Why?\r\n", "", "", 1, "", "", "Why?", {}},
        CapsuleCase{"RedirectCarriesTheTarget", "31 gemini://x.example/y\r\nignored", "", "", 3, "", "",
                    "gemini://x.example/y", {}},
        // A redirect target resolves against the address that was requested,
        // as a link target does against its page.
        CapsuleCase{"RedirectRelativePath", "30 other.gmi\r\n", "/dir/page.gmi", "", 3, "", "",
                    root + "/dir/other.gmi", {}},
        CapsuleCase{"RedirectPathFromTheRootStaysOnTheServer", "30 /docs/\r\n", "/dir/page.gmi", "", 3, "", "",
                    root + "/docs/", {}},
        CapsuleCase{"RedirectDotSegmentsAreRemoved", "30 ../up.gmi\r\n", "/a/b/c.gmi", "", 3, "", "",
                    root + "/a/up.gmi", {}},
        CapsuleCase{"RedirectQueryOnlyKeepsThePath", "30 ?q=1\r\n", "/a/search?old", "", 3, "", "",
                    root + "/a/search?q=1", {}},
        CapsuleCase{"RedirectToAnotherHostAndPort", "30 //other.example:1966/x#top\r\n", "/a", "", 3, "", "",
                    "gemini://other.example:1966/x", {}},
        CapsuleCase{"RedirectToAnotherSchemeWithoutSlashes", "30 mailto:x@y.example\r\n", "/a", "", 3, "", "",
                    "mailto:x@y.example", {}},
        CapsuleCase{"RedirectFromTheBareRoot", "30 x.gmi\r\n", "", "", 3, "", "", root + "/x.gmi", {}},
        CapsuleCase{"RedirectHoldingASchemeLaterIsRelative", "30 /go?to=gemini://x.example/\r\n", "/a", "", 3,
                    "", "", root + "/go?to=gemini://x.example/", {}},
        CapsuleCase{"RedirectToGopherStaysAsItIs", "30 gopher://g.example:70/0/x\r\n", "/a", "", 3, "", "",
                    "gopher://g.example:70/0/x", {}},
        CapsuleCase{"RedirectToALocalAddressStaysAsItIs", "30 local:///etc/passwd\r\n", "/a", "", 3, "", "",
                    "local:///etc/passwd", {}},
        Refused("TemporaryFailureShowsMeta", "44 slow down\r\n", "[4] Temporary Failure. slow down"),
        Refused("PermanentFailureShowsMeta", "51 Not found\r\n", "[5] Permanent Failure. Not found"),
        Refused("ClientCertificateSaysWhy", "60 Members only\r\n",
                "[6] Client Certificate Required: Members only"),
        Refused("ClientCertificateWithoutMeta", "62\r\n", "[6] Client Certificate Required"),
        Refused("StatusZero", "01 x\r\n", badStatus),
        Refused("StatusSeven", "71 x\r\n", badStatus),
        Refused("StatusNineWithoutMeta", "99\r\n", badStatus),
        Refused("OneCharacterStatus", "2 text/plain\r\n", badFormat),
        Refused("ThreeCharacterStatus", "200 text/plain\r\n", badFormat),
        Refused("LetterStatus", "x0 text/plain\r\n", "Invalid status response from server"),
        Refused("NonAsciiStatusCountsInCharacters", "\xC3\xA9" "0 text/plain\r\n",
                "Invalid status response from server"),
        Refused("NoLineEndAfterTheHeader", "20 text/plain", badFormat),
        Refused("LineFeedAloneEndsNoHeader", "20 text/plain\nbody", badFormat),
        Refused("EmptyReply", "", badFormat),
        Refused("MimeWithoutSlash", "20 textplain\r\n", badMime),
        Refused("SlashOnlyAfterParameters", "20 text; a/b\r\n", badMime),
        // An empty media type is gemtext in UTF-8.
        CapsuleCase{"SuccessWithoutMetaIsGemtext", "20\r\n=> /x X", "", "", 2, "text", "gemini", "[1]   X",
                    {root + "/x"}},
        CapsuleCase{"EmptyMediaTypeIsGemtext", "20 \r\n=> /x X", "", "", 2, "text", "gemini", "[1]   X",
                    {root + "/x"}},
        CapsuleCase{"BlanksAroundTheMediaType", "20  text/gemini ; lang=en\r\n=> /x X", "", "", 2, "text",
                    "gemini", "[1]   X", {root + "/x"}},
        // Other character sets are read into UTF-8; names in any case, quoted
        // or not, among other parameters.
        CapsuleCase{"Latin1PlainText", "20 text/plain; charset=iso-8859-1\r\nCaf\xE9", "", "", 2, "text",
                    "plain", "Caf\xC3\xA9", {}},
        CapsuleCase{"QuotedCharsetInCapitalsAmongParameters",
                    "20 text/gemini;lang=fr; CHARSET = \"ISO-8859-1\" ;x=y\r\n=> /caf\xE9 Caf\xE9", "", "", 2,
                    "text", "gemini", "[1]   Caf\xC3\xA9", {root + "/caf\xC3\xA9"}},
        CapsuleCase{"Windows1252Quotes", "20 text/plain; charset=windows-1252\r\n\x93hi\x94", "", "", 2,
                    "text", "plain", "\xE2\x80\x9Chi\xE2\x80\x9D", {}},
        CapsuleCase{"Utf8IsKeptAsItIs", "20 text/plain; charset=UTF-8\r\nok \xFF", "", "", 2, "text", "plain",
                    "ok \xFF", {}},
        CapsuleCase{"UnknownCharsetShownAsSentWithANotice",
                    "20 text/plain; charset=x-unheard-of\r\nCaf\xE9", "", "", 2, "text", "plain", "Caf\xE9", {},
                    "The page is shown as sent: unknown character set \"x-unheard-of\""},
        CapsuleCase{"ConverterOptionsAreNoCharset",
                    "20 text/plain; charset=\"latin1//IGNORE\"\r\nCaf\xE9", "", "", 2, "text", "plain",
                    "Caf\xE9", {}, "The page is shown as sent: unknown character set \"latin1//IGNORE\""},
        CapsuleCase{"OnlyTextIsConverted", "20 image/png; charset=iso-8859-1\r\n\xE9", "", "", 2, "image",
                    "png", "\xE9", {}}),
    [](const auto& p) { return std::string(p.param.name); });

// Either body or error is expected, never both. The error comes last here, unlike in the display
// cases, which matters when filling it in by position.
struct BodyCase {
  const char* name;
  std::string raw;
  std::string body;   // when error is empty
  std::string error;
};

// Same purpose as the printer of the display cases: a failure names the case instead of dumping
// its bytes.
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class ReadBodyTest : public ::testing::TestWithParam<BodyCase> {};

// No resource, host or port is passed, because a saved body has no links resolved and no
// characters converted.
TEST_P(ReadBodyTest, KeepsOnlySuccessBodiesAndNeverShowsMeta) {
  const BodyCase& c = GetParam();
  auto got = gemini::ReadBody(c.raw);
  if (!c.error.empty()) {
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  } else {
    // Fatal, so that the body is not read from a result that holds an error.
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.body);
  }
}

// The same replies read differently here than for display: "51 gone" gives "[5] Permanent
// Failure." without the server's words, latin1 bytes stay as sent, and "20 nothing" is saved
// although it names no proper media type.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReadBodyTest,
    ::testing::Values(BodyCase{"GemtextIsNotRendered", "20 text/gemini\r\n=> /a b\n", "=> /a b\n", ""},
                      BodyCase{"OtherCharsetKeptAsSent", "20 text/plain; charset=latin1\r\nCaf\xE9", "Caf\xE9", ""},
                      BodyCase{"AnyMediaType", "20 image/png\r\n\x01\x02", "\x01\x02", ""},
                      BodyCase{"BadMimeStillSaves", "20 nothing\r\nx", "x", ""},
                      BodyCase{"Query", "10 Name?\r\n", "", "[1] Queries cannot be saved."},
                      BodyCase{"Redirect", "30 /x\r\n", "", "[3] Redirects cannot be saved."},
                      BodyCase{"Temporary", "40 busy\r\n", "", "[4] Temporary Failure."},
                      BodyCase{"Permanent", "51 gone\r\n", "", "[5] Permanent Failure."},
                      BodyCase{"ClientCertificate", "60 who\r\n", "", "[6] Client Certificate Required"},
                      BodyCase{"UnknownDigit", "81 x\r\n", "", "Invalid response status from server"},
                      BodyCase{"BadHeader", "2 x\r\n", "", "Invalid response format from server"},
                      BodyCase{"LetterStatus", "ab x\r\n", "", "Invalid status response from server"}),
    [](const auto& p) { return std::string(p.param.name); });

// Gemtext alone, without a reply header, with the text shown and the link targets in the order of
// their numbers.
struct GemtextCase {
  const char* name;
  std::string input;
  std::string shown;
  std::vector<std::string> links;
};

void PrintTo(const GemtextCase& c, std::ostream* os) { *os << c.name; }

class ParseGeminiTest : public ::testing::TestWithParam<GemtextCase> {};

// The base sits one folder deep so that the kinds of reference differ: c.gmi becomes /a/c.gmi,
// ../up.gmi becomes /up.gmi, and ?q=1 keeps the page's own path as /a/b.gmi?q=1.
TEST_P(ParseGeminiTest, NumbersLinkLinesAndKeepTheRest) {
  const GemtextCase& c = GetParam();
  Document d = gemini::parseGemini(c.input, root + "/a/b.gmi");
  EXPECT_EQ(d.Text, c.shown);
  EXPECT_EQ(d.Links, c.links);
}

// A link line needs at least four characters, counted before its line end is trimmed: "=>x" is
// text but "=>x" with a carriage return is a link. The number is padded to five columns and
// followed by a blank, so labels line up from "[1]   a" to "[10]  j". An arrow followed only by
// blanks still takes a number and an empty target, which keeps numbers and links in step.
INSTANTIATE_TEST_SUITE_P(
    Gemtext, ParseGeminiTest,
    ::testing::Values(
        GemtextCase{"AbsolutePathWithLabel", "=> /docs Docs", "[1]   Docs", {root + "/docs"}},
        GemtextCase{"RelativeTargetWithoutSpaceAfterArrow", "=>c.gmi", "[1]   c.gmi", {root + "/a/c.gmi"}},
        GemtextCase{"OtherSchemeKeptAndShownAsLabel", "=> gopher://g.example/1/",
                    "[1]   gopher://g.example/1/", {"gopher://g.example/1/"}},
        GemtextCase{"SchemeFurtherOnIsStillRelative", "=> /go?to=gemini://x.example/ Go", "[1]   Go",
                    {root + "/go?to=gemini://x.example/"}},
        GemtextCase{"ThreeCharactersAreNoLinkLine", "=>x", "=>x", {}},
        GemtextCase{"ThreeCharactersWithCarriageReturnAreALink", "=>x\r", "[1]   x", {root + "/a/x"}},
        GemtextCase{"NonAsciiTargetSplitAtFirstSpace",
                    "=> \xC3\xA9t\xC3\xA9.gmi \xC3\x89t\xC3\xA9 label",
                    "[1]   \xC3\x89t\xC3\xA9 label", {root + "/a/\xC3\xA9t\xC3\xA9.gmi"}},
        GemtextCase{"TabsAndBellTrimmed", "=>\t/t\t Tab label\a\r", "[1]   Tab label", {root + "/t"}},
        GemtextCase{"OtherLinesLoseOnlyTheirLineEnds",
                    "# Head\r\n* item\n  indented  \n> quote\r", "# Head\n* item\n  indented  \n> quote", {}},
        GemtextCase{"TrailingLineFeedKept", "text\n", "text\n", {}},
        GemtextCase{"NumbersCountUpAndPadToFive",
                    "=> /1 a\n=> /2 b\n=> /3 c\n=> /4 d\n=> /5 e\n=> /6 f\n=> /7 g\n=> /8 h\n=> /9 i\n=> /10 j",
                    "[1]   a\n[2]   b\n[3]   c\n[4]   d\n[5]   e\n[6]   f\n[7]   g\n[8]   h\n[9]   i\n[10]  j",
                    {root + "/1", root + "/2", root + "/3", root + "/4", root + "/5", root + "/6",
                     root + "/7", root + "/8", root + "/9", root + "/10"}},
        GemtextCase{"ArrowWithOnlyBlanksGivesAnEmptyTarget", "=>   ", "[1]   ", {""}},
        GemtextCase{"ReferencesResolvedAsAddressesAre",
                    "=> ../up.gmi Up\n=> ./c.gmi#part C\n=> //other.example:1966/ Other\n=> ?q=1 Query\n"
                    "=> mailto:x@y.example Mail\n=> file:///etc/passwd File",
                    "[1]   Up\n[2]   C\n[3]   Other\n[4]   Query\n[5]   Mail\n[6]   File",
                    {root + "/up.gmi", root + "/a/c.gmi", "gemini://other.example:1966/", root + "/a/b.gmi?q=1",
                     "mailto:x@y.example", "file:///etc/passwd"}}),
    [](const auto& p) { return std::string(p.param.name); });

// Lines between toggle lines are kept as they stand and broken at any
// character; no link is made of them, and numbering goes on after them. The
// toggle lines are not shown.
TEST(ParseGemini, PreformattedBlocksAreKeptAsTheyStand) {
  using Runs = std::vector<LineBreaks::Run>;
  struct Case {
    const char* name;
    std::string input;
    std::string shown;
    std::vector<std::string> links;
    // Pairs of first line and the line after the last, counted from 0 over the shown lines, with
    // toggles left out. In the first case the block's two lines are 1 and 2, hence {1, 3}.
    Runs preformatted;
  };
  // An empty block must leave no run at all rather than one of length zero, and a block never
  // closed ends at the last line of the text.
  const Case cases[] = {
      {"link lines inside are text, numbering goes on after",
       "=> /a A\n```\n=> /example An example\n  two spaces\n```\n=> /b B",
       "[1]   A\n=> /example An example\n  two spaces\n[2]   B", {root + "/a", root + "/b"}, {{1, 3}}},
      {"alt text after the toggle is not shown", "```gemtext example\r\n=>x y\r\n``` end\r\ntext",
       "=>x y\ntext", {}, {{0, 1}}},
      {"a block left open runs to the end", "a\n```\nb\nc", "a\nb\nc", {}, {{1, 3}}},
      {"an empty block marks nothing", "a\n```\n```\nb", "a\nb", {}, {}},
      {"two blocks", "```\np\n```\nt\n```\nq\n```\n", "p\nt\nq\n", {}, {{0, 1}, {2, 3}}},
      {"toggles only at a line's start", "a ```\n=> /x X", "a ```\n[1]   X", {root + "/x"}, {}},
  };
  for (const Case& c : cases) {
    // Each case goes through both overloads, the one that reads a separate text and the one that
    // writes into the reply's own string, and must give the same result.
    for (const bool inPlace : {false, true}) {
      // In the reply's own memory too, behind a header long enough for that.
      const std::string reply = std::string(5000, 'h') + c.input;
      // The overload for in-place layout gets a copy of the reply to use up and the offset where
      // the gemtext begins, here just past the 5000 filler bytes.
      const Document d = inPlace ? gemini::parseGemini(std::string(reply), 5000, root + "/a/b.gmi")
                                 : gemini::parseGemini(c.input, root + "/a/b.gmi");
      // Tells the two runs of a case apart in a failure message.
      const std::string context = std::string(c.name) + (inPlace ? ", in place" : "");
      EXPECT_EQ(d.Text, c.shown) << context;
      EXPECT_EQ(d.Links, c.links) << context;
      EXPECT_EQ(d.Breaks.Preformatted, c.preformatted) << context;
      // Word breaking holds for gemtext as a whole, even with no preformatted run; the runs are
      // the exceptions to it.
      EXPECT_TRUE(d.Breaks.AtWords) << c.name;
    }
  }
}

// The base of a reply's references is the address asked for, an IPv6
// literal in its brackets.
TEST(ReadCapsule, IPv6HostIsTheBaseInBrackets) {
  // The host is passed bare, as "::1". Without brackets in the base its colons could not be told
  // from the one before the port.
  auto got = gemini::ReadCapsule("20 text/gemini\r\n=> c.gmi\n=> /d", "::1", "1965", "a/b.gmi");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->Links, (std::vector<std::string>{"gemini://[::1]:1965/a/c.gmi", "gemini://[::1]:1965/d"}));
  // An empty resource stands for the root, so the target x lands directly under it. The redirect
  // takes its base from the same three arguments as the links do.
  auto redirect = gemini::ReadCapsule("30 x\r\n", "::1", "1965", "");
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->Content, "gemini://[::1]:1965/x");
}

}  // namespace

namespace {

// Replies built from the pieces that matter to the reader, in random order:
// nothing may crash, every input line stays one output line, and there is
// one link per numbered line.
TEST(HostileReplies, RandomPiecesNeverBreakTheReader) {
  // The NUL is built by count because a "\0" literal would convert to an empty string. No piece
  // holds a backtick, so no preformatting toggle can arise and drop a line, and none starts with
  // "[", so a line that does was numbered by the layout.
  const std::vector<std::string> pieces = {"=>", "=> ", "\r\n", "\n", "\r", " ", "\t", "\a", "2", "0",
                                           "1", "3", "/", ";", "text", "gemini", "://", "\xC3\xA9",
                                           "\xFF", std::string(1, '\0'), "\x1B[2J", "x"};
  // The fixed seed repeats the same replies in each run, and taking remainders instead of using a
  // distribution keeps them the same across standard libraries.
  std::mt19937 rng(1965);
  for (int round = 0; round < 3000; ++round) {
    // Even rounds get a good header so that the gemtext layout is reached; odd rounds leave the
    // header to chance and mostly exercise the refusals.
    std::string raw = round % 2 == 0 ? "20 text/gemini\r\n" : "";
    std::size_t count = rng() % 40;
    for (std::size_t i = 0; i < count; ++i) raw += pieces[rng() % pieces.size()];
    // Three and two share no factor, so over six rounds both resources meet both kinds of header.
    auto capsule = gemini::ReadCapsule(raw, "h.example", "1965", round % 3 == 0 ? "" : "a/b");
    (void)gemini::ReadBody(raw);
    // Refused replies only had to come back without a crash. Input and redirect replies drop out
    // here too, as their media type is empty.
    if (!capsule || capsule->MimeMin != "gemini") continue;
    // The search cannot miss, because a reply without CR LF was refused above. A miss would wrap
    // the offset round to 1.
    std::string body = raw.substr(raw.find("\r\n") + 2);
    auto lines = [](const std::string& t) { return std::count(t.begin(), t.end(), '\n'); };
    ASSERT_EQ(lines(capsule->Content), lines(body)) << testing::PrintToString(raw);
    // Also the last number seen: a line counts only if it carries the next one, so a skipped or
    // repeated number makes the total fall short of the links.
    std::size_t numbered = 0;
    std::istringstream shown(capsule->Content);
    for (std::string line; std::getline(shown, line);) {
      if (line.starts_with("[" + std::to_string(numbered + 1) + "]")) ++numbered;
    }
    ASSERT_EQ(numbered, capsule->Links.size()) << testing::PrintToString(raw);
  }
}

}  // namespace

namespace {

// A long reply is laid out in its own memory; entries longer than their link
// lines ("=>x" becomes "[1]   x") make the writing overtake the reading at
// some point, from where it goes on in a text of its own. Either way the
// result is the one a separate text gets.
TEST(LongReplies, LaidOutInPlaceAsInACopy) {
  // The order matters, as the loop below draws its short lines from the first two. With its line
  // feed "=>x\r" takes 5 bytes and is laid out in 8, so it makes the output grow, while "=>x" is
  // too short for a link and keeps its length.
  const std::vector<std::string> lines = {"=>x", "=>x\r", "=> /a/long/target/page.gmi A label",
                                          "=>\t/t\t Tab label\a\r", "plain text line", "",
                                          "\r", "# heading\r", "\xC3\xA9t\xC3\xA9 \xFF", "=>",
                                          "=> gemini://other.example/ Other"};
  std::mt19937 rng(4096);
  for (int round = 0; round < 200; ++round) {
    // The parameter makes the header 25 bytes instead of 16, which changes how much room the
    // writing has before it reaches the text still to be read.
    std::string raw = round % 4 == 0 ? "20 text/gemini; lang=en\r\n" : "20 text/gemini\r\n";
    // Mostly short link lines in some rounds, so the writing overtakes early.
    const unsigned growing = round % 3 == 0 ? 8 : 1;
    // The limit is drawn anew at each step: a reply reaches at least 4096 bytes, header included,
    // and stops growing at 12287 at the latest.
    while (raw.size() < 4096 + rng() % 8192) {
      // In every third round about eight draws in ten are forced to the first two lines, otherwise
      // about one in ten; the rest come from the whole list.
      raw += rng() % 10 < growing ? lines[rng() % 2] : lines[rng() % lines.size()];
      // About one line in fifty gets no line feed, so it runs into the next one or leaves the
      // reply without a final line feed.
      if (rng() % 50 != 0) raw += '\n';
    }
    const std::string resource = round % 2 == 0 ? "a/b.gmi" : "";
    // A view into the reply, so the string must not be changed until the comparisons are done.
    const std::string_view body = std::string_view(raw).substr(raw.find("\r\n") + 2);
    // The expected result comes from the overload that writes to a separate text. Its base must
    // equal the one the reader builds from host, port and resource; the resource has no leading
    // slash, so the literal supplies it.
    const Document copied = gemini::parseGemini(body, "gemini://h.example:1965/" + resource);
    auto inPlace = gemini::ReadCapsule(raw, "h.example", "1965", resource);
    ASSERT_TRUE(inPlace);
    // Fatal, so the first round that differs ends the test, and its number is enough to find the
    // reply again under the fixed seed.
    ASSERT_EQ(inPlace->Content, copied.Text) << round;
    ASSERT_EQ(inPlace->Links, copied.Links) << round;
    ASSERT_EQ(gemini::ReadBody(raw), std::string(body)) << round;
  }
}

// Text that is not gemtext has no layout step, so both the display and the saving reader must
// return the 10000 bytes unchanged, with the line feed in the middle.
TEST(LongReplies, OtherTextKeptWhole) {
  std::string body(10000, 'x');
  body[5000] = '\n';
  auto c = gemini::ReadCapsule("20 text/plain\r\n" + body, "h.example", "1965", "");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Content, body);
  EXPECT_EQ(gemini::ReadBody("20 text/plain\r\n" + body), body);
}

}  // namespace

// The start of a reply still arriving reads as the whole reply cut after its
// last complete line would; a reply that is not a UTF-8 text success, or
// whose header has not all come, gives nothing to show ahead.
TEST(ReadCapsuleStart, LaysOutTheCompleteLinesOfATextSuccess) {
  // The link line inside the block and the unfinished last line are both deliberate: the first
  // must stay text and be recorded as a run, the second must not be shown yet.
  const std::string gemtext = "# T\n```\n=> /p kept\n```\n=> /a A\nhalf a li";
  // The added one keeps the last line feed itself, so the text ends after "=> /a A" and its line
  // end.
  const std::string cut = gemtext.substr(0, gemtext.rfind('\n') + 1);
  // The expected result is given as a second, complete reply rather than as text, so the two
  // readers are held to each other. It stays empty where nothing may be shown.
  struct Case {
    const char* name;
    std::string soFar;
    bool shown;
    std::string whole;  // the reply its start reads as
  } cases[] = {
      {"gemtext", "20 text/gemini\r\n" + gemtext, true, "20 text/gemini\r\n" + cut},
      {"no media type", "20\r\n" + gemtext, true, "20\r\n" + cut},
      {"UTF-8 named", "20 text/gemini; charset=UTF-8\r\n" + gemtext, true,
       "20 text/gemini; charset=UTF-8\r\n" + cut},
      {"plain text", "20 text/plain\r\nline one\nline tw", true, "20 text/plain\r\nline one\n"},
      {"no line yet", "20 text/gemini\r\nhalf", true, "20 text/gemini\r\n"},
      {"header incomplete", "20 text/gem", false, ""},
      {"Latin-1", "20 text/gemini; charset=iso-8859-1\r\nCaf\xe9\n", false, ""},
      {"not a text", "20 image/png\r\n\x89PNG\n\n", false, ""},
      {"a redirect", "30 /elsewhere\r\n", false, ""},
      {"a failure", "51 Not found\r\n", false, ""},
      {"no status", "xx\r\nline\n", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing to show ahead is an empty optional and not an error, since more of the reply may
    // still come.
    std::optional<gemini::Capsule> start = gemini::ReadCapsuleStart(c.soFar, "h.example", "1965", "/d.gmi");
    // Checks both directions. A header followed by half a line already gives a value, with empty
    // content, while a cut header or a Latin-1 text gives none.
    ASSERT_EQ(start.has_value(), c.shown);
    if (!c.shown) continue;
    auto whole = gemini::ReadCapsule(c.whole, "h.example", "1965", "/d.gmi");
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(start->Content, whole->Content);
    EXPECT_EQ(start->Links, whole->Links);
    // Compared as well because the runs are counted in shown lines: dropping the unfinished line
    // must not move or lengthen them.
    EXPECT_EQ(start->Breaks, whole->Breaks);
    // Checked against the number itself, as the comparisons above would not notice a start that
    // left its status unset.
    EXPECT_EQ(start->Status, 2);
  }
}
