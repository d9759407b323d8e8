// From typed text to a page: link numbers, dispatch by scheme, what a failed
// visit leaves behind, the title bar's address.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "shell/fixture.hpp"
#include "fixtures/gopher_server.hpp"
#include "load/load.hpp"
#include "fixtures/lines.hpp"

namespace {

class NavigationTest : public ShellTest {
 protected:
  // A page with three links to local files a, b and c.
  void pageWithThreeLinks() {
    Url u;
    u.Scheme = "local";
    u.Full = "local:///menu";
    std::vector<std::string> links;
    for (const char* name : {"a", "b", "c"}) links.push_back(writeFile(name, std::string("file ") + name));
    Page pg = MakePage(u, "menu", links);
    pg.WrapContent(79, false);
    c().History().Add(std::move(pg));
  }

  std::string current() { return c().History().Current()->RawContent; }
};

TEST_F(NavigationTest, LinkNumbersFollowTheCurrentPagesLinks) {
  struct Case {
    const char* typed;
    const char* shown;   // the page shown afterwards
    const char* error;   // the error message, "" for none
  };
  const Case cases[] = {
      {"3", "file c", ""},
      {"1", "file a", ""},
      {"0", "menu", "Invalid link id: 0"},
      {"4", "menu", "Invalid link id: 4"},
      {"-1", "menu", "Invalid link id: -1"},
      {"99999999999999999999", "menu", "Invalid link id: 99999999999999999999"},
      {"9223372036854775808", "menu", "Invalid link id: 9223372036854775808"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    newClient("t");
    c().Resize(24, 80);
    pageWithThreeLinks();
    {
      std::lock_guard<std::mutex> hold(c().Lock());
      c().goToURL(k.typed);
    }
    EXPECT_EQ(current(), k.shown);
    EXPECT_EQ(c().Message().Text(), k.error);
    EXPECT_EQ(c().Message().IsError(), *k.error != '\0');
  }
}

// Text that looks like a number but is not a whole one is ignored outright.
TEST_F(NavigationTest, NearNumbersDoNothing) {
  pageWithThreeLinks();
  for (const char* typed : {"1.5", "12a", "2\u00e9", "-3x4"}) {
    SCOPED_TRACE(typed);
    c().SetMessage("old", false);
    clearOutput();
    c().goToURL(typed);
    EXPECT_EQ(out, "");
    EXPECT_EQ(c().Message().Text(), "old");
    EXPECT_EQ(c().History().Length(), 1);
  }
}

TEST_F(NavigationTest, NumberWithoutAPageDoesNothing) {
  c().goToLink("1");
  c().goToURL("2");
  EXPECT_EQ(out, "");
  EXPECT_EQ(c().Message().Text(), "");
}

TEST_F(NavigationTest, OtherTextIsVisitedAsAnAddress) {
  std::string file = writeFile("2x3.txt", "by address");
  c().goToURL(file);
  ASSERT_EQ(c().History().Length(), 1);
  EXPECT_EQ(current(), "by address");
}

TEST_F(NavigationTest, SuccessfulVisitAddsThePageAndRedrawsEverything) {
  std::string content;
  for (int i = 0; i < 100; ++i) content += i ? "\nrow" : "row";
  std::string file = writeFile("doc", content);
  c().SetMessage("old", true);
  visit(file);
  ASSERT_EQ(c().History().Length(), 1);
  EXPECT_EQ(c().Message().Text(), "");
  EXPECT_EQ(c().TopBar().url, "local://" + file);
  EXPECT_EQ(c().FootBar().PercentRead, "21%");
  EXPECT_EQ(out.find("\033[23;0H" + std::string("\033[7m") + "Loading..."), 0u);
  EXPECT_EQ(writes.back(), c().Compose());
}

// A local gemtext file is laid out as gemtext, so its lines break at words
// as a capsule's do; another local file breaks at any character.
TEST_F(NavigationTest, LocalGemtextBreaksAtWordsOtherFilesAnywhere) {
  const std::string line = std::string(70, 'a') + " wordlonger";  // 81 columns on 80
  for (const auto& [name, second] : {std::pair{"page.gmi", "wordlonger"}, std::pair{"page.txt", "r"}}) {
    visit(writeFile(name, line));
    const Page* pg = c().History().Current();
    ASSERT_NE(pg, nullptr) << name;
    ASSERT_EQ(pg->WrappedContent.size(), 2u) << name;
    EXPECT_EQ(fixture::LineAt(pg->WrappedContent, 1), second) << name;
  }
}

TEST_F(NavigationTest, FailedVisitChangesOnlyTheMessageLine) {
  pageWithThreeLinks();
  struct Case {
    std::string address;
    std::string error;
  };
  const Case cases[] = {
      {"ftp://h/x", "\"ftp\" is not a supported protocol"},
      {(dir / "missing").string(), ""},
      {"", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.address);
    clearOutput();
    visit(k.address);
    EXPECT_TRUE(c().Message().IsError());
    if (!k.error.empty()) {
      EXPECT_EQ(c().Message().Text(), k.error);
    }
    EXPECT_NE(c().Message().Text(), "Loading...");
    EXPECT_EQ(c().History().Length(), 1);
    EXPECT_EQ(current(), "menu");
    // Only one-line draws on the message row.
    for (std::size_t i = 0; i < writes.size(); i += 2) EXPECT_EQ(writes[i], "\033[23;0H");
  }
}

// A page from the network never opens the user's files, whichever way its
// link names them; a local page does. A link's scheme is what stands before
// its first colon, and one without a handler is refused by name. A refused
// link leaves the page on the screen.
TEST_F(NavigationTest, LinksAreFollowedByTheirPagesScheme) {
  const std::string file = writeFile("secret", "the user's own");
  struct Case {
    const char* page;  // the current page's address
    std::string link;
    const char* shown;  // the page shown afterwards
    std::string error;
  };
  const std::string refused = "Link to a local file refused: ";
  const Case cases[] = {
      {"gopher://h.example:70/1/", "local://" + file, "menu", refused + "local://" + file},
      {"gemini://h.example:1965/", "file://" + file, "menu", refused + "file://" + file},
      {"finger://h.example:79", "file:" + file, "menu", refused + "file:" + file},
      {"https://h.example:443/", "local://" + file, "menu", refused + "local://" + file},
      {"gemini://h.example:1965/", "mailto:x@y.example", "menu", "\"mailto\" is not a supported protocol"},
      {"gemini://h.example:1965/", "localhost:7070", "menu", "\"localhost\" is not a supported protocol"},
      {"gemini://h.example:1965/", "gemini:1965", "menu", "Invalid url, unable to parse"},
      {"local:///menu", "local://" + file, "the user's own", ""},
      {"local:///menu", "file://" + file, "the user's own", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.page) + " -> " + k.link);
    newClient("t");
    Page pg = MakePage(url(k.page), "menu", {k.link});
    pg.WrapContent(79, false);
    c().History().Add(std::move(pg));
    c().goToLink("1");
    EXPECT_EQ(current(), k.shown);
    EXPECT_EQ(c().Message().Text(), k.error);
    EXPECT_EQ(c().History().Length(), k.error.empty() ? 2 : 1);
  }
}

TEST_F(NavigationTest, PercentZeroNineInAnAddressIsATab) {
  writeFile("a\tb", "tabbed");
  visit((dir / "a%09b").string());
  ASSERT_EQ(c().History().Length(), 1);
  EXPECT_EQ(current(), "tabbed");
  EXPECT_EQ(c().TopBar().url, "local://" + (dir / "a%09b").string());
}

TEST_F(NavigationTest, HeaderAddressFollowsTheCurrentPage) {
  c().TopBar().url = "stale";
  c().SetHeaderUrl();
  EXPECT_EQ(c().TopBar().url, "");
  addPage(1, "gopher://h:70/1/q\tterms");
  c().SetHeaderUrl();
  EXPECT_EQ(c().TopBar().url, "gopher://h:70/1/q%09terms");
}

TEST_F(NavigationTest, BackgroundVisitWaitsForTheLockAndIsWaitedFor) {
  std::string file = writeFile("bg", "background");
  {
    std::lock_guard<std::mutex> hold(c().Lock());
    c().StartBackgroundVisit(file);
    ASSERT_TRUE(fixture::WaitForAWaiter(c().Lock())) << "the visit never waited for the lock";
    EXPECT_EQ(c().History().Length(), 0);
  }
  c().WaitForBackground();
  ASSERT_EQ(c().History().Length(), 1);
  EXPECT_EQ(current(), "background");
}

// A load begun before the client (the start address's) serves only the first
// visit of its own address: a visit of another address fetches its own, the
// first visit of the address takes it instead of asking again, a reload asks
// again.
TEST_F(NavigationTest, EarlyLoadServesOnlyTheFirstVisitOfItsOwnAddress) {
  fixture::GopherServer srv("early reply");
  const std::string base = "gopher://127.0.0.1:" + srv.port() + "/0/";
  c().Adopt(load::Early(base + "start"));
  auto countOf = [&](const std::string& selector) {
    int n = 0;
    for (const std::string& r : srv.requests()) n += r == selector + "\n";
    return n;
  };
  visit(base + "other");
  EXPECT_EQ(countOf("/other"), 1);
  visit(base + "start");
  ASSERT_EQ(c().History().Length(), 2);
  EXPECT_EQ(current(), "early reply");
  EXPECT_EQ(countOf("/start"), 1);
  {
    std::lock_guard<std::mutex> hold(c().Lock());
    c().ReloadPage();
    EXPECT_NE(c().Message().Text(), "There is no page to reload");
  }
  EXPECT_EQ(countOf("/start"), 2);
}

TEST(DownloadName, LastPieceOfTheSelectorTrimmed) {
  struct Case {
    const char* resource;
    const char* name;
  };
  const Case cases[] = {
      {"/files/a.zip ", "a.zip"}, {"/files/", "gopherfile"}, {"", "gopherfile"},
      {"plain.bin", "plain.bin"}, {"/x/\t\a b.gif\r\n", "b.gif"}, {"/x/ \v\f ", "gopherfile"},
  };
  for (const Case& k : cases) EXPECT_EQ(downloadName(k.resource), k.name) << k.resource;
}

// Memory that runs out during a visit (here as the visit writes its first
// message) refuses the document; the pages and the browser stay.
TEST_F(NavigationTest, VisitThatRunsOutOfMemoryIsRefusedAndTheBrowserGoesOn) {
  addPage(3);
  defaultOptions()["telnetcommand"] = "true";
  bool thrown = false;
  cui::SetSink([&](std::string_view s) {
    if (!thrown && s.find("Attempting to start telnet session") != std::string_view::npos) {
      thrown = true;
      throw std::bad_alloc();
    }
    out.append(s);
  });
  visit("telnet://127.0.0.1:23");
  ASSERT_TRUE(thrown);
  EXPECT_EQ(c().Message().Text(), "Not enough memory to open telnet://127.0.0.1:23/");
  EXPECT_TRUE(c().Message().IsError());
  EXPECT_EQ(c().History().Length(), 1);
  visit(writeFile("after", "text"));
  EXPECT_EQ(c().History().Length(), 2) << "the next visit works";
}

TEST_F(NavigationTest, TelnetHandsOverThenRedrawsWithItsOutcome) {
  addPage(3);
  defaultOptions()["telnetcommand"] = "true";
  clearOutput();
  visit("telnet://127.0.0.1:23");
  EXPECT_EQ(c().Message().Text(), "Telnet session terminated");
  EXPECT_TRUE(c().Message().IsError());
  EXPECT_NE(out.find("Attempting to start telnet session"), std::string::npos);
  EXPECT_EQ(writes.back(), c().Compose());
  EXPECT_EQ(c().History().Length(), 1);

  defaultOptions()["telnetcommand"] = "false";
  visit("telnet://127.0.0.1:23");
  EXPECT_TRUE(c().Message().IsError());
  EXPECT_NE(c().Message().Text().find("Telnet error response: "), std::string::npos);
}

}  // namespace
