/*
 * Checks what handleWeb does with an http address in each 'webmode': refuse it, turn a text
 * browser's dump into a page, save a document that is not text, or hand the address to the
 * desktop. A local HTTP server supplies the documents. The arguments a started program received
 * are read back through recordedArgs, and a missing argsLog shows that none was started.
 */
#include <thread>

#include "fixtures/http_server.hpp"
#include "shell/fixture.hpp"

namespace {

using namespace std::chrono_literals;

class WebTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // server.
    ASSERT_TRUE(http.ok()) << "the fixture server did not start";
  }
  fixture::HttpServer http;
};

TEST_F(WebTest, ModesThatDoNotShowWebPages) {
  // Set stores "links" although validateOpt refuses it, so handleWeb has to cope with unknown
  // modes itself.
  for (const char* mode : {"none", "links", ""}) {
    c().Settings().Set("webmode", mode);
    c().handleWeb(url(http.url("/page.html")));
    expectMessage("Current 'webmode' setting does not allow http/https", false);
  }
  EXPECT_EQ(c().History().Current(), nullptr);
  EXPECT_FALSE(fs::exists(argsLog));
}

TEST_F(WebTest, TextBrowserDumpBecomesAPageWithLinks) {
  struct Case {
    const char* mode;  // as written in the configuration file
    const char* program;
    const char* option;
    // The browser is given one column less than the terminal has, but at most 80: 61 gives 60, 80
    // gives 79, and both 121 and 200 give 80.
    int widthCols;
    const char* value;
    std::vector<std::string> extra;  // after the width, before the address
  };
  const Case cases[] = {
      {"lynx", "lynx", "-width", 121, "80", {}},
      {"LYNX", "lynx", "-width", 61, "60", {}},
      {"W3m", "w3m", "-cols", 80, "79", {"-o", "display_link_number=1"}},
      {"elinks", "elinks", "-dump-width", 200, "80", {}},
  };
  for (const Case& k : cases) {
    c().Settings().Set("webmode", k.mode);
    c().Resize(c().Height(), k.widthCols);
    const Url u = url(http.url("/page.html"));
    // Leaves a message standing, so that the empty one expected below shows it was cleared.
    c().SetMessage("Loading...", false);
    c().handleWeb(u);
    std::vector<std::string> args = {"-dump", k.option, k.value};
    args.insert(args.end(), k.extra.begin(), k.extra.end());
    args.push_back(u.Full);
    EXPECT_EQ(recordedArgs(), args) << k.mode;
    const Page* pg = c().History().Current();
    ASSERT_NE(pg, nullptr);
    EXPECT_EQ(pg->Location.Full, u.Full);
    EXPECT_EQ(pg->Links, (std::vector<std::string>{"http://127.0.0.1/one", "http://127.0.0.1/two"}));
    EXPECT_EQ(c().TopBar().url, u.Full);
    expectMessage("", false);
  }
  // The same address four times still makes four entries.
  EXPECT_EQ(c().History().Length(), 4);
}

TEST_F(WebTest, BrowserFailureIsAnErrorAndAddsNoPage) {
  c().Settings().Set("webmode", "w3m");
  // Makes the browser the test runs exit with status 2.
  setenv("MF_FAKE_BROWSER_STATUS", "2", 1);
  c().handleWeb(url(http.url("/page.html")));
  expectMessage("w3m error: exit status 2", true);
  EXPECT_EQ(c().History().Current(), nullptr);
}

TEST_F(WebTest, NonTextIsSavedUnderTheLastPieceOfTheAddress) {
  c().Settings().Set("webmode", "lynx");
  struct Case {
    std::string address;
    const char* saved;
  };
  // The name is the last piece of the path; "/" has none, so a fixed name is used.
  const Case cases[] = {
      {http.url("/files/image.png"), "image.png"},
      {http.url("/doc.xhtml"), "doc.xhtml"},
      {http.url("/"), "marrowfern.download"},  // the full form ends in "/"
  };
  for (const Case& k : cases) {
    out.clear();
    c().handleWeb(url(k.address));
    const std::string saving = "Saving " + std::string(k.saved) + " ...";
    EXPECT_TRUE(shownInOrder("The file is non-text: writing to disk...", saving)) << k.address;
    expectMessage("File saved to: " + (saveDir / k.saved).string(), false);
    EXPECT_TRUE(fs::exists(saveDir / k.saved)) << k.address;
  }
  EXPECT_FALSE(fs::exists(argsLog)) << "a non-text document went to the text browser";
  EXPECT_EQ(c().History().Current(), nullptr);
}

TEST_F(WebTest, AFailedHeadRequestGoesToSaving) {
  c().Settings().Set("webmode", "lynx");
  // Nothing listens on this port, so the document's type stays unknown and it is treated as
  // non-text. The download then fails as well, which gives the error, and no file is left behind.
  c().handleWeb(url("http://127.0.0.1:" + fixture::closedPort() + "/report.pdf"));
  EXPECT_TRUE(shownInOrder("The file is non-text: writing to disk...", "Saving report.pdf ..."));
  EXPECT_TRUE(c().Message().IsError());
  EXPECT_NE(c().Message().Text().find("Failed to connect"), std::string::npos) << c().Message().Text();
  EXPECT_TRUE(fs::is_empty(saveDir));
}

TEST_F(WebTest, GuiHandsTheAddressToTheDesktop) {
  c().Settings().Set("webmode", "GUI");
  const Url u = url(http.url("/page.html"));
  c().handleWeb(u);
  EXPECT_TRUE(wasShown("Attempting to open in gui web browser"));
  expectMessage("Opened in system default web browser", false);
  // The desktop's opener runs apart from the client, so its record may take a moment; the wait
  // ends after 5 seconds.
  for (int i = 0; i < 500 && recordedArgs().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(recordedArgs(), std::vector<std::string>{u.Full});
  EXPECT_EQ(c().History().Current(), nullptr);

  // Changed only once the first launch has been recorded. With no xdg-open on the path the start
  // itself fails, and the message is there as soon as handleWeb returns.
  setenv("PATH", (root / "empty").c_str(), 1);
  c().handleWeb(u);
  expectMessage("could not run xdg-open: No such file or directory", true);
}

}  // namespace
