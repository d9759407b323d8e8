/*
 * Drives the client's search from the outside and checks what reaches the server, the terminal and
 * the history. A test passes a query, an engine address and a question to searchAsKey, which
 * returns only once background work is over, so its assertions can follow directly. An empty query
 * makes the search ask the question and read a line from the pipe that typed has filled
 * beforehand. A local gopher server with one fixed menu records the requests it received.
 */
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "fixtures/gopher_server.hpp"
#include "shell/fixture.hpp"

namespace {

using namespace std::chrono_literals;

// One item line and then the lone dot that ends a gopher menu, so a page built from it has exactly
// one link.
const char* menu = "0Cats and more cats\t/cats.txt\t127.0.0.1\t70\r\n.\r\n";

class SearchTest : public ShellTest {
 protected:
  // What the user types at the prompt; closed afterwards, so a read past it
  // meets the end of input.
  void typed(const std::string& text) {
    int fds[2];
    // Close-on-exec keeps the descriptors out of any program the client starts.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // Nothing reads yet, so the text has to fit in the pipe's buffer or this write would block.
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    input = fds[0];
    cui::SetInputFd(input);
  }
  void TearDown() override {
    ShellTest::TearDown();
    if (input >= 0) ::close(input);
  }
  // As the key loop does: the action runs under the lock, the background visit
  // it starts runs once the lock is let go.
  void searchAsKey(const std::string& query, const std::string& address, const std::string& question) {
    {
      std::lock_guard<std::mutex> hold(c().Lock());
      c().search(query, address, question);
    }
    c().WaitForBackground();
  }
  int input = -1;
};

TEST_F(SearchTest, GopherQueryIsSentAfterATabAndShowsTheMenu) {
  fixture::GopherServer server(menu);
  const std::string engine = "gopher://127.0.0.1:" + server.port() + "/7/sel";
  searchAsKey("cats", engine, "");
  // The 7 in "/7/sel" is the item type and is not sent; the selector "/sel" follows it directly.
  EXPECT_EQ(server.requests(), std::vector<std::string>{"/sel\tcats\n"});
  ASSERT_NE(c().History().Current(), nullptr);
  EXPECT_EQ(c().History().Current()->Links.size(), 1u);
  // The address kept for the result has type 1, a menu, and carries the query after an escaped
  // tab, %09.
  EXPECT_EQ(c().TopBar().url, "gopher://127.0.0.1:" + server.port() + "/1/sel%09cats");
  EXPECT_FALSE(wasShown("? ")) << "a query given asks nothing";
}

TEST_F(SearchTest, EmptyUrlMeansTheSearchEngineSetting) {
  fixture::GopherServer server(menu);
  c().Settings().Set("searchengine", "gopher://127.0.0.1:" + server.port() + "/7/v2/vs");
  searchAsKey("two words", "", "");
  EXPECT_EQ(server.requests(), std::vector<std::string>{"/v2/vs\ttwo words\n"});
}

TEST_F(SearchTest, PromptedQueryKeepsItsSpaces) {
  fixture::GopherServer server(menu);
  typed(" cats \n");
  searchAsKey("", "gopher://127.0.0.1:" + server.port() + "/7/sel", "?");
  // Only the typed line feed is dropped: the \n here ends the request itself.
  EXPECT_EQ(server.requests(), std::vector<std::string>{"/sel\t cats \n"});
  // The reverse-video bar across the message line, the question, the prompt.
  EXPECT_TRUE(wasShown("\033[7m" + std::string(80, ' ') + "\r??"));
}

TEST_F(SearchTest, PromptBarOnlyInTheBarThemes) {
  for (const char* theme : {"normal", "color", "inverse"}) {
    out.clear();
    c().Settings().Set("theme", theme);
    typed("\n");
    // No server is needed on port 1, because a blank line cancels the search before any visit.
    searchAsKey("", "gopher://127.0.0.1:1/7/sel", "Which?");
    // True is expected for normal and color, false for inverse; the question must appear in all
    // three.
    EXPECT_EQ(wasShown("\033[7m" + std::string(80, ' ') + "\r"), std::string(theme) != "inverse") << theme;
    EXPECT_TRUE(wasShown("Which?? ")) << theme;
  }
}

TEST_F(SearchTest, BlankOrFailedEntrySearchesNothing) {
  fixture::GopherServer server(menu);
  const std::string engine = "gopher://127.0.0.1:" + server.port() + "/7/sel";
  for (const char* line : {"\n", "   \n", "\t \n"}) {
    typed(line);
    searchAsKey("", engine, "?");
    expectMessage("", false);
  }
  // Unlike a blank line, which cancels silently, end of input is reported as an error.
  typed("");  // the input ends before a line
  searchAsKey("", engine, "?");
  EXPECT_TRUE(c().Message().IsError());
  EXPECT_FALSE(c().Message().Text().empty());
  // searchAsKey has waited for any visit the search began.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(c().History().Current(), nullptr);
}

TEST_F(SearchTest, AQuestionFromAServerCannotSteerTheTerminal) {
  typed("\n");
  // ESC ] 0 ; up to BEL would set the window title and ESC [2J would clear the screen; the
  // readable "Name?" must still be shown.
  searchAsKey("", "gemini://127.0.0.1:1/q", "\033]0;owned\a\033[2JName?");
  EXPECT_FALSE(wasShown("\033]0;owned")) << "an OSC reached the terminal";
  EXPECT_FALSE(wasShown("\033[2J"));
  EXPECT_TRUE(wasShown("Name?? "));
}

TEST_F(SearchTest, WebEngineIsVisitedWithoutTheWords) {
  c().Settings().Set("webmode", "gui");
  c().Settings().Set("searchengine", "http://127.0.0.1:1/engine");
  searchAsKey("ignored words", "", "");
  // The browser runs as a separate process, so its arguments are polled for, up to 500 times 10
  // ms, or 5 seconds.
  for (int i = 0; i < 500 && recordedArgs().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(recordedArgs(), std::vector<std::string>{url("http://127.0.0.1:1/engine").Full});
  expectMessage("Opened in system default web browser", false);
}

TEST_F(SearchTest, AddressesThatCannotBeSearched) {
  struct Case {
    const char* engine;
    std::string message;
  };
  const Case cases[] = {
      {"#", "The search url is not a valid url"},
      {"finger://127.0.0.1/user", "\"finger\" is not a supported protocol"},
      {"local:///tmp", "\"local\" is not a supported protocol"},
  };
  for (const Case& k : cases) {
    c().Settings().Set("searchengine", k.engine);
    searchAsKey("cats", "", "");
    expectMessage(k.message, true);
  }
}

}  // namespace
