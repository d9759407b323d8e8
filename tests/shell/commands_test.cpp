/*
 * Runs command lines through the parser and the client's command router and checks what they leave
 * behind: the message and its style, the config file, the bookmarks, the settings and the
 * certificate pins. The fixture's fresh() discards the client and its config file and builds a new
 * client, so tests that loop over cases start each one clean and can take the file's existence as
 * proof of a save. Network addresses point at places where nothing listens, so a visit there ends
 * in an error message. Where the parser would split or change the text, commands are built by hand
 * and given straight to the router.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "shell/client.hpp"
#include "cmdparse/cmdparse.hpp"
#include "config/config.hpp"
#include "cui/cui.hpp"
#include "fixtures/captured_terminal.hpp"
#include "fixtures/test_util.hpp"
#include "fixtures/marks.hpp"
#include "shell/fixture.hpp"
#include "shell/settings.hpp"
#include "text/text.hpp"


namespace {

using fixture::ExitCalled;

using fixture::closedPort;
using fixture::readFile;

// Builds a command without the parser, so its words reach the client exactly as given. The type
// comes first here but last in the braces, which lets the target and the values be left out.
cmdparse::Command command(cmdparse::Comtype type, std::string action, std::string target = "",
                          std::vector<std::string> values = {}) {
  return {std::move(action), std::move(target), std::move(values), type};
}

// A client with a current gopher page of two links; dir is its configuration
// directory.
class CommandTest : public ShellTest {
 protected:
  // The order matters: the addresses are built from the port, and fresh() reads both dir and
  // links, so it has to come last.
  void SetUp() override {
    ShellTest::SetUp();
    dir = root / "cfg";
    port = closedPort();
    pageAddress = "gopher://127.0.0.1:" + port + "/1/menu";
    links = {"gopher://127.0.0.1:" + port + "/0/dir/a.txt", "gemini://127.0.0.1/b"};
    fresh(true);
  }
  // Starts over with a new client, default options and no config file. With withPage false the
  // history stays empty, which is the state before a first visit.
  void fresh(bool withPage) {
    SetClient(nullptr);
    // The options are put back to the saved defaults before the new client is made, so a value
    // changed by an earlier case does not carry over; configlocation is then pointed at the test's
    // own directory.
    defaultOptions() = saved;
    defaultOptions()["configlocation"] = dir.string();
    // With the old file gone, a file found after a command was written by that command, unless the
    // test put one there itself.
    fs::remove(file());
    SetClient(MakeClient("t"));
    c().Resize(24, 80);
    if (withPage) {
      Url u{"gopher", "127.0.0.1", port, "/1/menu", pageAddress, "", false};
      // The page goes straight into the history without a visit, so "." and the link numbers 1 and
      // 2 have something to refer to although no server runs.
      c().History().Add(MakePage(u, "a page\n", links));
    }
    // Cleared last, so that output from setting up the client is not taken for output of the
    // command under test.
    out.clear();
  }

  // Parses and runs one typed line, as the key loop does.
  void type(const std::string& line) {
    // A failed ASSERT returns from this helper only, and the calling test goes on to its own
    // checks. The status covers commands the router cannot place; a command that is understood but
    // refused still returns success and reports through the client's message.
    auto com = cmdparse::Parse(line);
    ASSERT_TRUE(com) << line << ": " << com.error();
    Status st = c().routeCommandInput(*com);
    ASSERT_TRUE(st) << line << ": " << st.error();
  }

  fs::path file() const { return dir / ".marrowfern.ini"; }

  // Set once for each test and reused by fresh(), so all clients within one test see the same
  // addresses.
  std::string port, pageAddress;
  std::vector<std::string> links;
};

// One typed line with what it must leave behind. saves tells whether the config file exists
// afterwards; before prepares the new client ahead of the line, and check looks at the client once
// the message has been compared.
struct Case {
  std::string typed;
  std::string message;
  bool isError;
  bool saves = false;
  std::function<void(client&)> before = nullptr;
  std::function<void(client&)> check = nullptr;
};

TEST_F(CommandTest, TypedLinesGiveTheirMessageStyleAndSave) {
  const std::string full = pageAddress;
  // Twenty nines are more than 18446744073709551615, the largest unsigned 64-bit number, so this
  // cannot be read as an id, and the message must quote it as typed.
  const std::string big = "99999999999999999999";
  // The page has two links, so 0 and 3 are the ids just outside the valid range. Keywords within
  // free text come back upper-cased, which is why "my help page" is stored as "my HELP page".
  const Case cases[] = {
      {"set theme Inverse", "theme is now set to \"inverse\"", false, true, nullptr,
       [](client& k) { EXPECT_EQ(k.Settings().Get("theme"), "inverse"); }},
      {"set homeurl Gopher://localhost", "homeurl is now set to \"Gopher://localhost\"", false, true},
      {"s searchengine x   y", "searchengine is now set to \"x y\"", false, true},
      // One-letter words are keyword aliases and arrive upper-cased.
      {"set searchengine a   b", "searchengine is now set to \"A B\"", false, true, nullptr,
       [](client& k) { EXPECT_EQ(k.Settings().Get("searchengine"), "A B"); }},
      {"set webmode LYNX", "webmode is now set to \"lynx\"", false, true},
      {"set Theme inverse", "Unable to set Theme, it does not exist", true},
      {"set . x", "Unable to set " + full + ", it does not exist", true},
      {"set webmode links", "Invalid setting for \"webmode\"", true},
      {"set theme", "Unknown action \"SET\"", true},
      {"set configlocation /tmp", "Cannot set READ ONLY setting 'configlocation'", true, false, nullptr,
       [this](client& k) { EXPECT_EQ(k.Settings().Get("configlocation"), dir.string()); }},
      {"set homeurl gopher://h/1/[x]", "The value cannot contain '[' or ']'", true, false, nullptr,
       [](client& k) { EXPECT_EQ(k.Settings().Get("homeurl"), helplocation); }},
      {"check theme", "theme is set to: \"normal\"", false},
      {"c Theme", "Invalid: \"Theme\" does not exist", true},
      {"check 1", "[1] " + links[0], false},
      {"check 0", "Invalid link id: 0", true},
      {"check 3", "Invalid link id: 3", true},
      {"write 0", "Invalid link ID", true},
      {"w 3", "Invalid link ID", true},
      {"write 1 name", "Unknown command structure", true},
      {"add . My page", "Bookmark added successfully", false, true, nullptr,
       [full](client& k) {
         // The dot is stored as the current page's address, and the words after it, joined by
         // spaces, become the title.
         EXPECT_EQ(fixture::Links(k.Marks()), std::vector<std::string>{full});
         EXPECT_EQ(fixture::Titles(k.Marks()), std::vector<std::string>{"My page"});
       }},
      {"add . Caf\xc3\xa9 cr\xc3\xa8me", "Bookmark added successfully", false, true, nullptr,
       [](client& k) { EXPECT_EQ(fixture::Titles(k.Marks()), std::vector<std::string>{"Caf\xc3\xa9 cr\xc3\xa8me"}); }},
      {"add . my help page", "Bookmark added successfully", false, true, nullptr,
       [](client& k) { EXPECT_EQ(fixture::Titles(k.Marks()), std::vector<std::string>{"my HELP page"}); }},
      {"a 2 Second link", "Bookmark added successfully", false, true, nullptr,
       [this](client& k) { EXPECT_EQ(fixture::Links(k.Marks()), std::vector<std::string>{links[1]}); }},
      {"add gopher://localhost", "Unknown action \"ADD\"", true},
      {"add 3 x", "Invalid link id: 3", true},
      {"add " + big + " x", "Expected link number, got \"" + big + "\"", true},
      {"add . a=b", "The title cannot contain '='", true, false, nullptr,
       [](client& k) { EXPECT_EQ(k.Marks().Length(), 0); }},
      {"add . \xC3\x89lan", "The title must begin with an ASCII letter, digit or punctuation mark", true},
      {"bookmarks " + big, "Expected number, got \"" + big + "\"", true},
      {"bookmarks 0", "There is no bookmark with ID 0", true},
      {"delete 0", "Bookmark deleted successfully", false, true,
       [](client& k) { ASSERT_TRUE(k.Marks().Add({"gopher://127.0.0.1/1/", "x"})); },
       [](client& k) { EXPECT_EQ(k.Marks().Length(), 0); }},
      {"d 5", "Bookmark 5 does not exist", true},
      {"purge 3", "Unknown command structure", true},
      {"purge Example.ORG", "The certificate for \"example.org\" has been purged", false, true,
       [](client& k) { k.Certs().Add("example.org", "AA"); },
       [](client& k) { EXPECT_FALSE(k.Certs().Exists("example.org")); }},
      {"purge 127.0.0.1", "The certificate for \"127.0.0.1\" has been purged", false, true,
       [](client& k) { k.Certs().Add("127.0.0.1", "AA"); },
       [](client& k) { EXPECT_FALSE(k.Certs().Exists("127.0.0.1")); }},
      {"p nowhere.example", "Invalid host \"nowhere.example\"", true},
      {"purge *", "All certificates have been purged", false, true,
       [](client& k) { k.Certs().Add("a.example", "AA"); },
       [](client& k) { EXPECT_TRUE(k.Certs().Pins().empty()); }},
      // A host and port without a scheme is visited as one address.
      {"127.0.0.1:" + port, "connect 127.0.0.1:" + port + ": Connection refused", true},
      {"home", "No home address has been set", false, false,
       [](client& k) { k.Settings().Set("homeurl", "unset"); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    // Each row gets its own client, so a bookmark or pin from one row cannot satisfy or upset the
    // next.
    fresh(true);
    if (k.before) k.before(c());
    type(k.typed);
    EXPECT_EQ(c().Message().Text(), k.message);
    EXPECT_EQ(c().Message().IsError(), k.isError);
    // Checked in both directions: a refused command must not create the file, and a successful
    // change must have reached it.
    EXPECT_EQ(fs::exists(file()), k.saves);
    if (k.check) k.check(c());
  }
}

// Another window saves between this window's loading and its command: the
// command's one change is made to what the other saved, and this window then
// shows the file as written. A file that can no longer be parsed refuses the
// change and stays as it is.
TEST_F(CommandTest, ACommandKeepsWhatAnotherWindowSavedMeanwhile) {
  // What this window loads: bookmark 0 is A, bookmark 1 is B, and there is one pin. The rows below
  // describe the other window's file as changes to this.
  const std::string base =
      "\n[SETTINGS]\ntheme=normal\n[BOOKMARKS]\nA=gopher://127.0.0.1/1/a\nB=gopher://127.0.0.1/1/b\n"
      "[CERTS]\np.example=PP\n";
  const std::string settingsPart = "\n[SETTINGS]\ntheme=normal\n";
  const std::string pinPart = "[CERTS]\np.example=PP\n";
  auto marks = [](const std::string& body) { return body.empty() ? "" : "[BOOKMARKS]\n" + body; };
  const std::string a = "A=gopher://127.0.0.1/1/a\n", b = "B=gopher://127.0.0.1/1/b\n",
                    c3 = "C=gopher://127.0.0.1/1/c\n";
  // Each row pairs the file left by the other window with the line typed here, and titles is the
  // merged result expected.
  const struct {
    const char* why;
    std::string other;  // the file as the other window left it; "" for no save
    bool inPlace;       // written over the old file instead of renamed into place
    std::string typed;
    std::vector<std::string> titles;  // in the file and in this window afterwards
    std::function<void(client&, const std::string&)> check = nullptr;
  } cases[] = {
      {"no other save", "", false, "add . D", {"A", "B", "D"}},
      {"both add", settingsPart + marks(a + b + c3) + pinPart, false, "add . D", {"A", "B", "C", "D"}},
      {"an edit in place is seen too", settingsPart + marks(a + b + c3) + pinPart, true, "add . D",
       {"A", "B", "C", "D"}},
      {"delete takes the entry shown, not the one now at its place",
       settingsPart + marks(b + c3) + pinPart, false, "delete 1", {"C"}},
      {"an entry the other deleted stays deleted", settingsPart + marks(b) + pinPart, false,
       "delete 0", {"B"}},
      {"different settings", "\n[SETTINGS]\ntheme=inverse\n" + marks(a + b) + pinPart, false,
       "set searchengine gopher://127.0.0.1/7/", {"A", "B"},
       [](client& k, const std::string& text) {
         // Both changes must be in the file: the theme from the other window and the search engine
         // typed here.
         EXPECT_NE(text.find("\ntheme=inverse\n"), std::string::npos) << text;
         EXPECT_NE(text.find("\nsearchengine=gopher://127.0.0.1/7/\n"), std::string::npos) << text;
         // This window loaded "normal", so "inverse" can only have come from the other window's
         // file.
         EXPECT_EQ(k.Settings().Get("theme"), "inverse");
       }},
      {"a pin added and one purged", settingsPart + marks(a + b) + "[CERTS]\no.example=OO\np.example=PP\n",
       false, "purge p.example", {"A", "B"},
       [](client& k, const std::string& text) {
         // The pin the other window added stays, while the purged one must not appear anywhere in
         // the text.
         EXPECT_NE(text.find("[CERTS]\no.example=OO\n"), std::string::npos) << text;
         EXPECT_EQ(text.find("p.example"), std::string::npos) << text;
         EXPECT_TRUE(k.Certs().Exists("o.example"));
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    fresh(true);
    { std::ofstream(file()) << base; }
    // Loading has to come before the other window's save; otherwise this window would already know
    // the new contents and there would be nothing to merge.
    c().Settings().Load();
    if (!k.other.empty()) {
      // Writing in place keeps the same file with new contents, while a rename puts a different
      // file under the name. The change must be noticed either way.
      const fs::path written = k.inPlace ? file() : dir / "other";
      { std::ofstream(written, std::ios::trunc) << k.other; }
      if (!k.inPlace) fs::rename(written, file());
    }
    // In the delete row this window shows A, B while the file now holds B, C. "delete 1" means B
    // as shown here, although C is at place 1 in the file, so only C is left.
    type(k.typed);
    EXPECT_FALSE(c().Message().IsError()) << c().Message().Text();
    const std::string text = readFile(file());
    auto parsed = config::Parse(text);
    ASSERT_TRUE(parsed) << parsed.error();
    // The file and the window are compared with the same list, so neither can lag behind the
    // other.
    EXPECT_EQ(parsed->Bookmarks.Titles, k.titles) << text;
    EXPECT_EQ(fixture::Titles(c().Marks()), k.titles);
    EXPECT_EQ(c().Marks().Length(), static_cast<int>(k.titles.size()));
    if (k.check) k.check(c(), text);
  }
}

TEST_F(CommandTest, AFileThatCanNoLongerBeParsedRefusesTheChangeUntouched) {
  // The leading newline makes row 1 empty, so the header is row 2, the theme row 3 and the note
  // row 4, the row named in the expected error. The theme differs from the loaded one, so taking
  // over even part of this file would show.
  const std::string broken = "\n[SETTINGS]\ntheme=inverse\n# a note\n";
  // The four lines change bookmarks, settings and pins, so each part of the file is covered.
  for (const std::string typed : {"add . D", "set theme color", "delete 0", "purge p.example"}) {
    SCOPED_TRACE(typed);
    fresh(true);
    { std::ofstream(file()) << "\n[SETTINGS]\ntheme=normal\n[BOOKMARKS]\nA=x\n[CERTS]\np.example=PP\n"; }
    c().Settings().Load();
    { std::ofstream(dir / "other") << broken; }
    fs::rename(dir / "other", file());
    type(typed);
    EXPECT_TRUE(c().Message().IsError());
    // rfind with position 0 matches only at the start of the text, so whatever detail follows the
    // row number is left open.
    EXPECT_EQ(c().Message().Text().rfind("Error in config file " + file().string() + ": Error on row 4", 0), 0u)
        << c().Message().Text();
    EXPECT_EQ(readFile(file()), broken);
    // The window must also keep what it loaded: neither the typed change nor the other file's
    // theme may show in it.
    EXPECT_EQ(fixture::Titles(c().Marks()), std::vector<std::string>{"A"});
    EXPECT_EQ(c().Settings().Get("theme"), "normal");
    EXPECT_TRUE(c().Certs().Exists("p.example"));
  }
}

// The name a write saves under is the last piece of the address's path, or
// "index" when the path ends in a slash; "." and a link number pick the
// current page and its link.
TEST_F(CommandTest, WriteNamesTheFileAfterTheLastPieceOfThePath) {
  const std::string server = "gopher://127.0.0.1:" + port;
  // An address without a path also gives "index". The finger address has no path either, and there
  // the user name, bob, becomes the file name.
  const struct {
    std::string typed;
    std::string name;
  } cases[] = {
      {"write " + server + "/1/dir/", "index"},
      {"w " + server + "/0/dir/a.txt", "a.txt"},
      {"write " + server, "index"},
      {"write .", "menu"},
      {"write 1", "a.txt"},
      {"W finger://bob@127.0.0.1", "bob"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.typed);
    fresh(true);
    type(k.typed);
    // The name is looked for in the terminal output because the message left at the end is the
    // connection failure. fresh() has emptied the output, so a name from an earlier row cannot
    // match.
    EXPECT_NE(out.find("Saving " + k.name + " ..."), std::string::npos) << out;
    EXPECT_TRUE(c().Message().IsError()) << "nothing listens there: " << c().Message().Text();
  }
}

TEST_F(CommandTest, CommandsThatNeedAPageAnswerPlainlyBeforeTheFirstVisit) {
  // Each line uses "." or a link number, and both need a current page to mean anything.
  for (const char* typed : {"add . x", "write .", "set . x", "check 1", "write 1", "add 1 x"}) {
    SCOPED_TRACE(typed);
    fresh(false);
    type(typed);
    EXPECT_EQ(c().Message().Text(), "No page has been visited yet");
    EXPECT_FALSE(c().Message().IsError());
    EXPECT_FALSE(fs::exists(file()));
  }
}

TEST_F(CommandTest, ShapesAndActionsNoTypedLineReaches) {
  cmdparse::Command odd;
  // A type the router does not know gives a failed status, unlike the commands below, whose status
  // is success and whose complaint is in the message.
  odd.Type = static_cast<cmdparse::Comtype>(7);
  auto st = c().routeCommandInput(odd);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Unknown command entry");

  // Commands the parser does not make, given straight to the executors.
  struct Direct {
    cmdparse::Command run;
    std::string message;
  } cases[] = {
      {command(cmdparse::Simple, "xyz"), "Unknown action \"XYZ\""},
      {command(cmdparse::Do, "ZZ", "", {"x"}), "Unknown action \"ZZ\""},
      {command(cmdparse::Do, "CHECK", "", {"a", "b"}), "Expected 1 argument, received 2"},
      {command(cmdparse::DoAs, "ADD", "", {"a"}), "Expected 2+ arguments, received 1"},
      {command(cmdparse::DoAs, "ZZ", "", {"a", "b"}), "Unknown command structure"},
      {command(cmdparse::DoLink, "ZZ", "1"), "Unknown command structure"},
      {command(cmdparse::DoLinkAs, "ZZ", "1", {"x"}), "Unknown command structure"},
      {command(cmdparse::DoLink, "B", "-1"), "There is no bookmark with ID -1"},
  };
  for (const auto& d : cases) {
    fresh(true);
    ASSERT_TRUE(c().routeCommandInput(d.run));
    EXPECT_EQ(c().Message().Text(), d.message);
    EXPECT_TRUE(c().Message().IsError());
  }
}

// The short and the long word are the same command: the first call opens and focuses the panel,
// the second closes it and takes the focus away.
TEST_F(CommandTest, BookmarksTogglesThePanelAndItsFocusAndRedraws) {
  type("b");
  EXPECT_TRUE(c().Marks().IsOpen());
  EXPECT_TRUE(c().Marks().IsFocused());
  EXPECT_FALSE(out.empty());
  type("bookmarks");
  EXPECT_FALSE(c().Marks().IsOpen());
  EXPECT_FALSE(c().Marks().IsFocused());
}

TEST_F(CommandTest, QuitEndsWithStatusZero) {
  auto com = cmdparse::Parse("quit");
  ASSERT_TRUE(com);
  // In this fixture the exit arrives as an exception carrying the status, so getting past the call
  // means that quit returned.
  try {
    (void)c().routeCommandInput(*com);
    ADD_FAILURE() << "quit returned";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.code, 0);
  }
}

TEST_F(CommandTest, ReloadShowsItsFailureInThePlainStyle) {
  fresh(false);
  // An old message in the error style is put there first, so the test fails if reload changes the
  // text but leaves the style.
  c().SetMessage("old", true);
  type("reload");
  EXPECT_EQ(c().Message().Text(), "There is no page to reload");
  EXPECT_FALSE(c().Message().IsError());
}

// Local directories serve as the addresses, so both visits can succeed without a server.
TEST_F(CommandTest, BookmarkAndHomeVisitTheirAddresses) {
  fs::path marked = root / "marked";
  fs::path home = root / "home";
  fs::create_directories(marked);
  fs::create_directories(home);

  ASSERT_TRUE(c().Marks().Add({marked.string(), "Marked"}));
  // fresh() has already put a page in the history, so the proof of the visit is the directory's
  // path in the current location, not merely that a page exists.
  type("bookmarks 0");
  ASSERT_NE(c().History().Current(), nullptr);
  EXPECT_NE(c().History().Current()->Location.Full.find(marked.string()), std::string::npos);

  c().Settings().Set("homeurl", home.string());
  type("home");
  // The visit may still be working in the background, so the test waits for it and then holds the
  // client's lock while it reads the history and the message.
  c().WaitForBackground();
  std::lock_guard<std::mutex> hold(c().Lock());
  EXPECT_NE(c().History().Current()->Location.Full.find(home.string()), std::string::npos)
      << c().Message().Text();
}

// The path is stored and the command succeeds even though no certificate can be loaded from it;
// the client is then left without one.
TEST_F(CommandTest, SettingACertificatePathLoadsTheClientCertificateAgain) {
  type("set tlscertificate /nonexistent/cert.pem");
  EXPECT_FALSE(c().Message().IsError()) << c().Message().Text();
  EXPECT_EQ(c().Certs().clientCert(), nullptr);
  EXPECT_EQ(c().Settings().Get("tlscertificate"), "/nonexistent/cert.pem");
}

TEST_F(CommandTest, ASaveThatFailsKeepsTheChangeAndSaysSo) {
  // The client's options still name this directory, so each save below fails while the change in
  // memory goes through.
  fs::remove_all(dir);  // nowhere to write
  type("set theme color");
  EXPECT_EQ(c().Message().Text(), "Value set, but error saving config to file");
  EXPECT_TRUE(c().Message().IsError());
  EXPECT_EQ(c().Settings().Get("theme"), "color");

  type("add . x");
  EXPECT_EQ(c().Message().Text(), "Error saving bookmark to file");
  // This relies on the bookmark added just above: its save failed too, but it stayed in memory as
  // number 0.
  type("delete 0");
  EXPECT_EQ(c().Message().Text(), "Error saving bookmark deletion to file");
  c().Certs().Add("a.example", "AA");
  type("purge a.example");
  EXPECT_EQ(c().Message().Text(), "Error saving purge to file");
}

// Random texts with every character the file treats specially: whatever a
// command accepts must come back unchanged from the file; whatever it refuses
// must leave the settings, the bookmarks and the file as they were.
TEST_F(CommandTest, EveryAcceptedValueSurvivesASaveAndALoad) {
  // The NUL is made with a count because a string built from the literal "\0" would be empty.
  const std::vector<std::string> pieces = {
      "a", "Z", "0", "/", ":", ".", "?", "=", "[", "]", " ", "\t", "\r", "\n", std::string(1, '\0'),
      "#", ";", "\"", "\\", "\x1b", "\xC3\xA9", "\xC2\xA0", "\xFF", "~", "gopher://h/", "My"};
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(4242);
  auto randomText = [&] {
    std::string s;
    // One to six pieces, so the text is never empty.
    std::size_t n = 1 + rng() % 6;
    for (std::size_t i = 0; i < n; ++i) s += pieces[rng() % pieces.size()];
    return s;
  };
  int accepted = 0;
  for (int i = 0; i < 300; ++i) {
    // Even rounds store a setting and odd rounds a bookmark, 150 of each.
    const bool isSetting = i % 2 == 0;
    const std::string a = randomText();
    const std::string b = randomText();
    SCOPED_TRACE(text::Quote(a) + " " + text::Quote(b));
    fresh(true);
    if (isSetting) {
      // Built by hand because the parser would split the text at blanks and upper-case its
      // keywords, and the value could then not be compared with what was generated.
      ASSERT_TRUE(c().routeCommandInput(command(cmdparse::DoAs, "SET", "", {"searchengine", a})));
    } else {
      ASSERT_TRUE(c().routeCommandInput(command(cmdparse::DoAs, "ADD", "", {a, b})));
    }
    // A refusal must leave no trace, and as fresh() removed the file, its mere existence would
    // show a write.
    if (c().Message().IsError()) {
      EXPECT_FALSE(fs::exists(file())) << c().Message().Text();
      EXPECT_EQ(c().Settings().Get("searchengine"), saved.at("searchengine"));
      EXPECT_EQ(c().Marks().Length(), 0);
      continue;
    }
    ++accepted;
    auto parsed = config::Parse(readFile(file()));
    ASSERT_TRUE(parsed) << parsed.error();
    if (isSetting) {
      bool found = false;
      for (const auto& kv : parsed->Settings) found |= kv.Key == "searchengine" && kv.Value == a;
      EXPECT_TRUE(found);
    } else {
      EXPECT_EQ(parsed->Bookmarks.Links, std::vector<std::string>{a});
      EXPECT_EQ(parsed->Bookmarks.Titles, std::vector<std::string>{b});
    }

    // And through the loader into a new client.
    SetClient(nullptr);
    // The steps of fresh() are repeated here without its removal of the file, since that file is
    // what the new client has to load.
    defaultOptions() = saved;
    defaultOptions()["configlocation"] = dir.string();
    SetClient(MakeClient("t"));
    c().Settings().Load();
    if (isSetting) {
      EXPECT_EQ(c().Settings().Get("searchengine"), a);
    } else {
      EXPECT_EQ(fixture::Links(c().Marks()), std::vector<std::string>{a});
      EXPECT_EQ(fixture::Titles(c().Marks()), std::vector<std::string>{b});
    }
  }
  // Without this the test could pass with nearly all texts refused and hardly a round trip tried;
  // more than 30 of the 300 must be accepted.
  EXPECT_GT(accepted, 30) << "the generator should produce storable texts too";
}

}  // namespace
