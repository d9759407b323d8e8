#include "http/http.hpp"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures/fake_browsers.hpp"
#include "fixtures/http_server.hpp"
#include "fixtures/test_util.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using fixture::closedPort;
using fixture::readFile;

// ---- parseLinks ---------------------------------------------------------------

struct LinksCase {
  const char* name;
  std::string dump;
  std::string content;
  // The position is the link number less one: links[2] is the target of [3]. An empty string keeps
  // the place of a number that has no target.
  std::vector<std::string> links;
};

// gtest finds this overload by argument-dependent lookup and prints the case's name on failure;
// without it the struct would be shown as raw bytes.
void PrintTo(const LinksCase& c, std::ostream* os) { *os << c.name; }

class ParseLinksTest : public ::testing::TestWithParam<LinksCase> {};

TEST_P(ParseLinksTest, SplitsTextAndReferences) {
  http::Page pg = http::parseLinks(GetParam().dump);
  EXPECT_EQ(pg.Content, GetParam().content);
  EXPECT_EQ(pg.Links, GetParam().links);
}

// The heading is the last "References" with something before it, and it is cut from the text. In
// the w3m case the text shows markers 1 to 3 and the list gives 1 and 3, so link 2 stays empty and
// the mail address lands at index 2. In the last case the text shows just [1]: the twenty-digit
// number and the second 1 find no free place and are appended in the order they come. The names
// become parts of test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Dumps, ParseLinksTest,
    ::testing::Values(
        LinksCase{"NoReferencesKeepsAllText", "plain text\nno list\n", "plain text\nno list\n", {}},
        LinksCase{"WordAtTheVeryStartIsNoList", "References\n 1. http://a/\n",
                  "References\n 1. http://a/\n", {}},
        LinksCase{"LynxShape", "See [1]a and [2]b.\n\nReferences\n\n   1. http://a/x\n   2. https://b/y\n",
                  "See [1]a and [2]b.\n\n", {"http://a/x", "https://b/y"}},
        LinksCase{"LastOccurrenceCounts",
                  "References are below.\nReferences\n 1. http://last/\n",
                  "References are below.\n", {"http://last/"}},
        LinksCase{"WordEndsTheOutput", "text\nReferences", "text\n", {}},
        LinksCase{"WordThenOneCharacter", "text\nReferences\n", "text\n", {}},
        LinksCase{"LinesWithoutADotSkipped",
                  "t\nReferences\n\n   Visible links\n   1. http://v/\n   Hidden links:\n   2. http://h/\n",
                  "t\n", {"http://v/", "http://h/"}},
        LinksCase{"TargetAfterFirstDotTrimmed", "t\nReferences\n  12.   http://a.b/c.d  \r\n",
                  "t\n", {"http://a.b/c.d"}},
        LinksCase{"NumberWithoutTargetGivesEmptyLink", "t\nReferences\n 1.\n 2. http://x/\n", "t\n",
                  {"", "http://x/"}},
        // What w3m prints with display_link_number: "[N] target", and the form
        // field [2] in the text has no reference.
        LinksCase{"W3mShapeKeepsTheTextsNumbers",
                  "[1]a\n[2][   ][3]b 127.0.0.1\n\nReferences:\n\n[1] http://1.2.3.4/a\n"
                  "[3] mailto:x@y\n",
                  "[1]a\n[2][   ][3]b 127.0.0.1\n\n", {"http://1.2.3.4/a", "", "mailto:x@y"}},
        LinksCase{"ElinksFormFieldsLeaveGaps",
                  "[1]a [2]___ [3][ Submit ]\n[4]b\n\nReferences\n\n   Visible links\n"
                  "   1. http://h/a\n   4. http://h/b\n",
                  "[1]a [2]___ [3][ Submit ]\n[4]b\n\n", {"http://h/a", "", "", "http://h/b"}},
        // A page without links of its own can write a list in its text; a
        // number beyond the markers the text shows cannot make it huge.
        LinksCase{"NumbersTheTextCannotShowAreAppended",
                  "[1]a\nReferences\n 1. http://a/\n 99999999999999999999. http://far/\n 1. http://again/\n",
                  "[1]a\n", {"http://a/", "http://far/", "http://again/"}}),
    [](const ::testing::TestParamInfo<LinksCase>& p) { return std::string(p.param.name); });

// ---- HTTP requests against the fixture server --------------------------------------

class HttpRequestTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps gtest from running the test body, so no request is sent to a
  // server that is not there.
  void SetUp() override { ASSERT_TRUE(server.ok()) << "the fixture server did not start"; }
  fixture::TemporaryHome home;  // the real text browsers keep their files there
  fixture::HttpServer server;
};

// The answer depends on whether the Content-Type contains "text", and a reply without a type
// counts as text. The path is printed on failure because the loop goes on after a mismatch.
TEST_F(HttpRequestTest, IsTextFileByContentType) {
  struct Case {
    const char* path;
    bool text;
  };
  const Case cases[] = {
      {"/page.html", true},          // text/html with a charset parameter
      {"/notype", true},             // no Content-Type at all
      {"/doc.xhtml", false},         // application/xhtml+xml does not contain "text"
      {"/files/image.png", false},
      {"/redirect", false},          // followed to the image; the 302 itself has no type
      {"/missing", true},            // the status does not matter, the type does
  };
  for (const Case& c : cases) EXPECT_EQ(http::IsTextFile(server.url(c.path)), c.text) << c.path;
}

// A request that yields no reply must not be mistaken for one without a Content-Type, which counts
// as text. A refused connection and an endless redirect both give false.
TEST_F(HttpRequestTest, IsTextFileIsFalseWhenTheRequestFails) {
  EXPECT_FALSE(http::IsTextFile("http://127.0.0.1:" + closedPort() + "/page.html"));
  EXPECT_FALSE(http::IsTextFile(server.url("/loop")));
}

TEST_F(HttpRequestTest, FetchReturnsTheBodyWhateverTheStatus) {
  Result<std::string> png = http::Fetch(server.url("/files/image.png"));
  ASSERT_TRUE(png) << png.error();
  // 8 + 256 = 264 bytes. Together with the checks of the first and last bytes, this shows that
  // bytes above 0x7f arrive unchanged and that the end is not cut off.
  EXPECT_EQ(png->size(), 8u + 256u);
  EXPECT_EQ(png->substr(0, 4), "\x89PNG");
  EXPECT_EQ(png->back(), '\xff');

  Result<std::string> missing = http::Fetch(server.url("/missing"));
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(*missing, "not here\n");

  // The redirect is followed, so the result is the image's body and not that of the redirect
  // reply.
  Result<std::string> redirected = http::Fetch(server.url("/redirect"));
  ASSERT_TRUE(redirected) << redirected.error();
  EXPECT_EQ(*redirected, *png);
}

TEST_F(HttpRequestTest, FetchFailures) {
  Result<std::string> refused = http::Fetch("http://127.0.0.1:" + closedPort() + "/x");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());

  // Just a part of the message is pinned here and for the loop below; the rest of the wording may
  // change.
  Result<std::string> ftp = http::Fetch(server.url("/to-ftp"));
  ASSERT_FALSE(ftp);
  EXPECT_NE(ftp.error().find("ftp"), std::string::npos) << ftp.error();

  Result<std::string> loop = http::Fetch(server.url("/loop"));
  ASSERT_FALSE(loop);
  EXPECT_NE(loop.error().find("redirect"), std::string::npos) << loop.error();

  // The refusal must come soon as well as be worded right: Fetch may not go on reading a body that
  // has passed the cap. steady_clock keeps the measurement free of changes to the system time.
  auto start = std::chrono::steady_clock::now();
  Result<std::string> huge = http::Fetch(server.url("/huge"));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "The document is larger than 256 MiB");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// ---- outside programs ---------------------------------------------------------------

// A directory of stand-ins (lynx, w3m, elinks, xdg-open) put first on PATH.
class OutsideProgramTest : public ::testing::Test {
 protected:
  // FakeBrowsers needs the directory when it is constructed, hence the optional: it is filled once
  // root exists.
  void SetUp() override {
    root = fixture::makeTempDir("mf-http");
    browsers.emplace(root);
    log = browsers->log;
  }
  void TearDown() override {
    browsers.reset();
    fs::remove_all(root);
  }

  // Empty as long as nothing has been recorded, which the OpenInBrowser test relies on when it
  // polls.
  std::vector<std::string> recordedArgs() { return browsers->RecordedArgs(); }

  fs::path root, log;
  std::optional<fixture::FakeBrowsers> browsers;
};

// A wide screen does not give a wide dump: lynx asked for 120 columns gets 80, while 60 is passed
// on as it is. w3m needs display_link_number=1 to print the [N] markers that parseLinks matches
// with the list.
TEST_F(OutsideProgramTest, VisitRunsTheBrowserWithItsArguments) {
  struct Case {
    const char* webmode;
    int width;
    std::vector<std::string> args;
  };
  const std::string url = "http://127.0.0.1/a";
  const Case cases[] = {
      {"lynx", 120, {"-dump", "-width", "80", url}},
      {"lynx", 60, {"-dump", "-width", "60", url}},
      {"w3m", 80, {"-dump", "-cols", "80", "-o", "display_link_number=1", url}},
      {"elinks", 79, {"-dump", "-dump-width", "79", url}},
  };
  // Several browsers run in turn with one log, so recordedArgs has to give the latest run's
  // arguments alone for this comparison to hold.
  for (const Case& c : cases) {
    Result<http::Page> pg = http::Visit(c.webmode, url, c.width);
    ASSERT_TRUE(pg) << c.webmode << ": " << pg.error();
    EXPECT_EQ(recordedArgs(), c.args) << c.webmode << " " << c.width;
    EXPECT_EQ(pg->Content, "Hello [1]one and [2]two\n\n");
    EXPECT_EQ(pg->Links, (std::vector<std::string>{"http://127.0.0.1/one", "http://127.0.0.1/two"}));
  }
}

TEST_F(OutsideProgramTest, VisitFailures) {
  Result<http::Page> other = http::Visit("netscape", "http://127.0.0.1/", 80);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "Invalid webmode setting");

  // The child inherits this variable and exits with 3. It is removed again below so that the later
  // cases fail for their own reasons.
  setenv("MF_FAKE_BROWSER_STATUS", "3", 1);
  Result<http::Page> failed = http::Visit("lynx", "http://127.0.0.1/", 80);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "exit status 3");
  unsetenv("MF_FAKE_BROWSER_STATUS");

  // The earlier run may have left a log. With it gone, a log found afterwards can only come from a
  // browser started with the option.
  fs::remove(log);
  Result<http::Page> option = http::Visit("lynx", "-cfg=/tmp/x", 80);
  ASSERT_FALSE(option);
  EXPECT_FALSE(fs::exists(log)) << "the browser was started with an option for an address";

  // No lynx can be found on this PATH, so the start itself fails and the message ends in the
  // system's text for ENOENT.
  setenv("PATH", (root / "empty").c_str(), 1);
  Result<http::Page> missing = http::Visit("lynx", "http://127.0.0.1/", 80);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "could not run lynx: No such file or directory");
}

TEST_F(OutsideProgramTest, VisitEndsABrowserThatTakesTooLong) {
  setenv("MF_FAKE_BROWSER_SLEEP", "30", 1);
  auto start = std::chrono::steady_clock::now();
  Result<http::Page> slow = http::Visit("w3m", "http://127.0.0.1/", 80, 300ms);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), "no dump within 300 ms");
  // The sleep inside the stand-in keeps the output open: the whole group goes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// Whether process pid has ended; it may still wait as a zombie for its reaper.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // No readable stat file means that the process is gone and already reaped.
  if (!std::getline(stat, line)) return true;
  // The command name stands in parentheses and may itself hold spaces or a ')', so the last one is
  // sought. In "12 (w3m) Z 1" it is at index 7, and the state letter is at 9.
  const std::size_t state = line.rfind(')') + 2;
  return state < line.size() && (line[state] == 'Z' || line[state] == 'X');
}

TEST_F(OutsideProgramTest, ADumpTooLargeEndsTheBrowsersWholeGroup) {
  // The browser itself has ended long before the dump reaches the cap; what
  // it left in its group must go too.
  setenv("MF_FAKE_BROWSER_FLOOD", std::to_string(http::MaxBodyBytes + 1).c_str(), 1);
  // The flood is one byte over the cap, and the generous 60 seconds let the size end this visit
  // rather than the time limit.
  Result<http::Page> huge = http::Visit("w3m", "http://127.0.0.1/", 80, 60s);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "output larger than 256 MiB");
  pid_t helper = 0;
  std::ifstream(log.string() + ".helper") >> helper;
  // The pid stays 0 if the helper's file is missing. The test must stop then, because kill with
  // pid 0 would signal the test's own process group.
  ASSERT_GT(helper, 0);
  bool gone = ended(helper);
  // A killed process does not vanish at once, so its end is polled for up to 500 times 10 ms,
  // about 5 seconds.
  for (int i = 0; i < 500 && !gone; ++i) {
    std::this_thread::sleep_for(10ms);
    gone = ended(helper);
  }
  // A survivor is ended here before the failure is reported, so that it does not outlive the test
  // run.
  if (!gone) ::kill(helper, SIGKILL);
  EXPECT_TRUE(gone) << "a process of the browser's group outlived the refused dump";
}

TEST_F(OutsideProgramTest, OpenInBrowserHandsTheAddressOverWithoutWaiting) {
  setenv("MF_FAKE_BROWSER_SLEEP", "2", 1);
  auto start = std::chrono::steady_clock::now();
  Result<std::string> opened = http::OpenInBrowser("https://127.0.0.1/page");
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, "Opened in system default web browser");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  // As the call does not wait, the arguments may be recorded after it has returned; they get about
  // 5 seconds to appear.
  for (int i = 0; i < 500 && recordedArgs().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(recordedArgs(), std::vector<std::string>{"https://127.0.0.1/page"});

  // Not waiting for the program must not hide a failed start: the error still has to come back to
  // the caller.
  setenv("PATH", (root / "empty").c_str(), 1);
  Result<std::string> missing = http::OpenInBrowser("https://127.0.0.1/page");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "could not run xdg-open: No such file or directory");
}

// A form field numbered between the links, as w3m shows it: link 3 must be
// the one the text marks [3].
TEST_F(HttpRequestTest, W3mDumpsThreeLinksWithTheTextsNumbers) {
  Result<http::Page> pg = http::Visit("w3m", server.url("/three.html"), 79);
  ASSERT_TRUE(pg) << pg.error();
  EXPECT_NE(pg->Content.find("[1]Alpha"), std::string::npos) << pg->Content;
  EXPECT_NE(pg->Content.find("[3]Beta"), std::string::npos) << pg->Content;
  EXPECT_NE(pg->Content.find("[4]Gamma"), std::string::npos) << pg->Content;
  EXPECT_EQ(pg->Content.find("References"), std::string::npos);
  // Gamma is marked [4] in the text, so it is the fourth entry, and the field's number 2 keeps an
  // empty one. Dropping it would shift Beta and Gamma to wrong numbers.
  EXPECT_EQ(pg->Links, (std::vector<std::string>{server.url("/alpha.html"), "", server.url("/beta.html"),
                                                 "http://127.0.0.1/gamma.html"}));
}

// The text must keep its [1] marker while the list at its end is cut off, and the targets must be
// absolute addresses, ready to be visited.
TEST_F(HttpRequestTest, LynxDumpsTheFixturePage) {
  Result<http::Page> pg = http::Visit("lynx", server.url("/page.html"), 79);
  ASSERT_TRUE(pg) << pg.error();
  EXPECT_NE(pg->Content.find("Welcome to the fixture page."), std::string::npos) << pg->Content;
  EXPECT_NE(pg->Content.find("[1]the first link"), std::string::npos) << pg->Content;
  EXPECT_EQ(pg->Content.find("References"), std::string::npos);
  EXPECT_EQ(pg->Links, (std::vector<std::string>{server.url("/first.html"), "http://127.0.0.1/second.txt"}));
}

}  // namespace
