/*
 * Checks how settings, bookmarks and certificate pins are validated, loaded from the configuration
 * file and saved back, including saves that fail, are killed or overlap. The free functions are
 * tested without a client; the other tests use ConfigTest, which points a client at a directory
 * that does not exist yet and turns Load into an exit status and Commit into a Status. A test
 * therefore creates the directory itself or leaves that to Load. Work that needs a resource limit,
 * a second writer or a process to kill runs in a forked child, whose effects come back only
 * through files, a pipe and the exit status.
 */
#include "shell/settings.hpp"

#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "shell/client.hpp"
#include "cui/cui.hpp"
#include "fixtures/captured_terminal.hpp"
#include "fixtures/test_util.hpp"
#include "fixtures/marks.hpp"
#include "shell/fixture.hpp"
#include "text/text.hpp"

using namespace std::string_literals;

namespace {

using fixture::ExitCalled;

// Every later write fails as on a full disk.
void limitFileSize(std::size_t bytes) {
  // The hard limit goes down with the soft one, and an unprivileged process cannot raise it again,
  // so callers do this only inside inChild.
  rlimit lim{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  // Going past the limit raises SIGXFSZ, which ends the process by default; with it ignored the
  // write fails with an error that the save can report.
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &lim);
}

using fixture::readFile;

// Binary mode and a std::string keep carriage returns and NUL bytes exactly as given. The stream
// closes on return, so the file is complete when the caller goes on.
void writeText(const fs::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << s;
}

// Directory order is unspecified, so the names are sorted to compare with a fixed list. Hidden
// files are included, which is how tests notice a temporary or lock file left behind.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A client on a configuration directory that does not exist yet: dir.
class ConfigTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    dir = root / "config";
    // Has to be set before newClient, so that the client starts out with this directory.
    defaultOptions()["configlocation"] = dir.string();
    newClient("t");
  }

  // Worked out on each call, so it follows a test that assigns another dir.
  fs::path file() const { return dir / ".marrowfern.ini"; }

  // A save of changes (none: of what the window holds), as a Status.
  Status save(const std::vector<ConfigChange>& changes = {}) {
    // Commit reports failure as text; an empty error means the save succeeded.
    SaveOutcome outcome = c().Settings().Commit(changes);
    if (!outcome.error.empty()) return Err(outcome.error);
    return Ok();
  }

  // Runs Load and returns the exit status it ended with, or -1.
  int load() {
    // Under test the program's exit arrives as an ExitCalled exception, so a fatal Load can be
    // observed without ending the test run. The statuses expected here are 3 and 4, so -1 cannot
    // be confused with them.
    try {
      c().Settings().Load();
    } catch (const ExitCalled& e) {
      return e.code;
    }
    return -1;
  }

  // Runs fn in a child process (limits set there stay there); returns its
  // result as the exit status, and what it wrote through the writer.
  template <class F>
  std::pair<int, std::string> inChild(F fn) {
    int fds[2];
    if (pipe(fds) != 0) return {-1, ""};
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      // The child's terminal output goes straight into the pipe, unbuffered, so nothing is lost
      // when _Exit skips the usual flushing.
      cui::SetSink([fd = fds[1]](std::string_view s) { (void)!::write(fd, s.data(), s.size()); });
      // _Exit runs no destructors and no exit handlers, so the child does not carry out the
      // cleanup that belongs to the parent.
      std::_Exit(fn());
    }
    // The parent must close its own copy of the write end, or the read loop below would never see
    // end of file.
    close(fds[1]);
    std::string said;
    char buf[4096];
    // The pipe is drained before waitpid: a child with more to say than the pipe holds would
    // otherwise block while the parent waits for it.
    ssize_t n = 0;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) said.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, said};
  }
};

// Key and value are both matched without regard to case. A key that has no fixed list of values,
// even an unknown one, accepts anything, so a true result does not mean that the setting exists.
TEST(ValidateOpt, ChoiceSettingsAcceptOnlyTheirValuesInAnyCase) {
  struct Case {
    const char* opt;
    const char* val;
    bool ok;
  } cases[] = {
      {"theme", "normal", true},        {"theme", "INVERSE", true},
      {"Theme", "Color", true},         {"theme", "blue", false},
      {"theme", "", false},             {"webmode", "lynx", true},
      {"webmode", "links", false},      {"WEBMODE", "GUI", true},
      {"defaultscheme", "https", true}, {"defaultscheme", "finger", false},
      {"homeurl", "anything at all", true}, {"nosuchkey", "x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(validateOpt(c.opt, c.val), c.ok) << c.opt << "=" << c.val;
}

// Folding is stricter about the key than validateOpt is: "Theme" passes validation there but is
// not folded here. Other values keep their capitals, since a case change could alter an address.
TEST(LowerCaseOpt, OnlyTheChoiceSettingsAreFolded) {
  EXPECT_EQ(lowerCaseOpt("theme", "InVerse"), "inverse");
  EXPECT_EQ(lowerCaseOpt("webmode", "LYNX"), "lynx");
  EXPECT_EQ(lowerCaseOpt("defaultscheme", "Gemini"), "gemini");
  EXPECT_EQ(lowerCaseOpt("homeurl", "Gopher://Host"), "Gopher://Host");
  EXPECT_EQ(lowerCaseOpt("Theme", "INVERSE"), "INVERSE");  // exact key only
}

// A value and a title obey different rules because the title is the part before the '=' on its
// line: "a=b" as a title would read back as title "a" with value "b". Non-ASCII letters are fine
// inside a title but not as its first character.
TEST(UnstorableReason, RefusesWhatTheFileCouldNotReadBack) {
  struct Case {
    std::string value;
    bool isTitle;
    bool storable;
  } cases[] = {
      {"gopher://host/1/a?b=c", false, true},
      {"My page", true, true},
      {"Caf\xC3\xA9 \xC3\xA9t\xC3\xA9", true, true},
      {"a=b", false, true},               // a value keeps its '='
      {"a=b", true, false},               // a title would be split at it
      {"x[1]", false, false},
      {"x]", true, false},
      {"two\nlines", false, false},
      {"cr\rhere", false, false},
      {std::string("nul\0byte", 8), false, false},
      {" leading", false, false},
      {"trailing\t", true, false},
      {"nbsp\xC2\xA0", false, false},     // trimmed as Unicode white space
      {"", false, true},                  // an empty value reads back empty
      {"", true, false},
      {"\xC3\xA9t\xC3\xA9", true, false},  // a key must begin with ASCII
      {"#note", true, true},
  };
  for (const auto& c : cases) {
    std::string reason = unstorableReason("The text", c.value, c.isTitle);
    // An empty reason means the text can be stored.
    EXPECT_EQ(reason.empty(), c.storable) << text::Quote(c.value) << " -> " << reason;
    if (!reason.empty()) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test:
      // the reason must open with the name the caller gave.
      EXPECT_EQ(reason.rfind("The text ", 0), 0u) << reason;
    }
  }
}

TEST(DirectoryDefaults, XdgConfigHomeWinsWhenSetAndNotEmpty) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied at once, because the setenv calls below may invalidate the pointer that getenv
  // returned.
  std::string keep = old ? old : "";
  passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(homePath(), pw->pw_dir);

  setenv("XDG_CONFIG_HOME", "/some/where", 1);
  EXPECT_EQ(xdgConfigPath(), "/some/where");
  setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(xdgConfigPath(), homePath() + "/.config");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(xdgConfigPath(), homePath() + "/.config");

  // If the variable was not set at the start, the unsetenv above has already restored that state.
  if (old) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
}

TEST_F(ConfigTest, FirstStartMakesTheDirectoryAndWritesTheDefaults) {
  // None of the three levels exists, so Load has to make the parents as well.
  dir = root / "a" / "b" / "cfg";
  c().Settings().Set("configlocation", dir.string());
  // A fixed umask makes the modes predictable: 0777 without 022 is 0755 for the directory, and
  // 0666 without 022 is 0644 for the file.
  mode_t old = umask(022);
  ASSERT_EQ(load(), -1);
  umask(old);

  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // Settings are written in alphabetical order, empty ones included, while a section with no
  // entries, here bookmarks and pins, gets no header.
  EXPECT_EQ(readFile(file()),
            "\n[SETTINGS]\n"
            "configlocation=" + dir.string() + "\n"
            "defaultscheme=gopher\n"
            "homeurl=" + helplocation + "\n"
            "savelocation=" + c().Settings().Get("savelocation") + "\n"
            "searchengine=" + searchlocation + "\n"
            "telnetcommand=telnet\n"
            "theme=normal\n"
            "tlscertificate=\n"
            "tlskey=\n"
            "webmode=none\n");
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{".marrowfern.ini"});
}

TEST_F(ConfigTest, LoadAppliesKnownValidSettingsBookmarksAndPins) {
  fs::create_directories(dir);
  writeText(file(),
            "\n[settings]\n"
            "Theme=inverse\n"
            "theme=blue\n"               // refused: the earlier line stands
            "WebMode = LYNX\n"           // valid, stored as written
            "configlocation=/elsewhere\n"
            "colour=red\n"
            "homeurl=gopher://127.0.0.1/1/\n"
            "[BookMarks]\n"
            "First=gopher://127.0.0.1/1/a\n"
            "Second one=gemini://127.0.0.1/b?x=y\n"
            "[CERTS]\n"
            "Example.ORG=AA:BB\n");
  ASSERT_EQ(load(), -1);

  EXPECT_EQ(c().Settings().Get("theme"), "inverse");
  // Validation ignores case but Load keeps the spelling, so code that reads webmode cannot count
  // on lower case. Saving folds it: the file checked below holds "webmode=LYNX" no longer only if
  // the folding applied to it, and here it does not.
  EXPECT_EQ(c().Settings().Get("webmode"), "LYNX");
  // The directory in use wins over the one named in the file, and the next save writes it back in
  // place of "/elsewhere".
  EXPECT_EQ(c().Settings().Get("configlocation"), dir.string());
  EXPECT_EQ(c().Settings().Get("homeurl"), "gopher://127.0.0.1/1/");
  // An unknown key is dropped on loading, so the save below also removes it from the file.
  EXPECT_FALSE(c().Settings().Has("colour"));
  EXPECT_EQ(fixture::Titles(c().Marks()), (std::vector<std::string>{"First", "Second one"}));
  // A line is split at its first '=' only, so the one in "b?x=y" stays part of the address.
  EXPECT_EQ(fixture::Links(c().Marks()),
            (std::vector<std::string>{"gopher://127.0.0.1/1/a", "gemini://127.0.0.1/b?x=y"}));
  EXPECT_TRUE(c().Certs().Exists("example.org"));
  // Host names of pins are stored in lower case, whatever the file says.
  EXPECT_EQ(c().Certs().Pins().begin()->first, "example.org");

  ASSERT_TRUE(save());
  std::string text = readFile(file());
  EXPECT_EQ(text.find("colour"), std::string::npos);
  EXPECT_NE(text.find("\nconfiglocation=" + dir.string() + "\n"), std::string::npos);
  EXPECT_NE(text.find("\nwebmode=LYNX\n"), std::string::npos);
  EXPECT_NE(text.find("[BOOKMARKS]\nFirst=gopher://127.0.0.1/1/a\n"
                      "Second one=gemini://127.0.0.1/b?x=y\n[CERTS]\nexample.org=AA:BB\n"),
            std::string::npos);
}

// The guide's old address on a server that never answered is the default,
// now the guide that comes with the program; any other home stays.
TEST_F(ConfigTest, TheFormerDefaultHomeIsReadAsTheGuide) {
  // The case with an added "x" shows that only an exact match is replaced, not an address that
  // merely begins the same way.
  const struct {
    std::string stored;
    std::string home;
  } cases[] = {
      {formerHelpLocation, helplocation},
      {formerHelpLocation + "x", formerHelpLocation + "x"},
      {"gopher://127.0.0.1/1/", "gopher://127.0.0.1/1/"},
  };
  for (const auto& k : cases) {
    fs::create_directories(dir);
    writeText(file(), "\n[SETTINGS]\nhomeurl=" + k.stored + "\n");
    // Puts the default back, so a home left by the previous case cannot satisfy the check.
    c().Settings().Set("homeurl", helplocation);
    ASSERT_EQ(load(), -1) << k.stored;
    EXPECT_EQ(c().Settings().Get("homeurl"), k.home);
    ASSERT_TRUE(save());
    EXPECT_NE(readFile(file()).find("\nhomeurl=" + k.home + "\n"), std::string::npos) << k.stored;
  }
}

TEST_F(ConfigTest, AFileThatCannotBeReadOrParsedEndsTheProgramUntouched) {
  struct Case {
    const char* why;
    // A std::string rather than a C string, so that the case with a NUL keeps the bytes after it.
    std::string text;
    // Rows count from 1 and include blank ones: in the first case the empty line is row 1, the
    // header row 2 and the comment row 3.
    const char* detail;
  } cases[] = {
      {"a comment line", "\n[SETTINGS]\n# note\ntheme=inverse\n", "Error on row 3"},
      {"carriage returns", "\r\n[SETTINGS]\r\ntheme=inverse\r\n", "Error on row 1"},
      {"a bracket in a value", "[BOOKMARKS]\nx=gopher://h/]\n", "Got non-value"},
      {"no final line feed", "[SETTINGS]\ntheme=inverse", "Expected NEWLINE"},
      {"a NUL before the bookmarks", "[SETTINGS]\ntheme=inverse\n\0[BOOKMARKS]\na=b\n"s,
       "NUL"},
  };
  for (const auto& k : cases) {
    fs::create_directories(dir);
    writeText(file(), k.text);
    out.clear();
    EXPECT_EQ(load(), 4) << k.why;
    EXPECT_EQ(readFile(file()), k.text) << k.why;
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{".marrowfern.ini"}) << k.why;
    EXPECT_NE(out.find(file().string()), std::string::npos) << k.why << ": " << out;
    EXPECT_NE(out.find(k.detail), std::string::npos) << k.why << ": " << out;
    // Several of these files set theme=inverse before the faulty spot, so "normal" shows that
    // nothing is applied until the whole file has parsed.
    EXPECT_EQ(c().Settings().Get("theme"), "normal") << k.why;
  }
}

TEST_F(ConfigTest, AnUnreadableFileIsReportedNotReplaced) {
  fs::create_directories(file());  // a directory where the file should be
  EXPECT_EQ(load(), 4);
  EXPECT_NE(out.find("Error reading config file " + file().string()), std::string::npos) << out;
  EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(ConfigTest, ADirectoryThatCannotBeMadeEndsWithStatus3) {
  // A path below a regular file cannot be created even by root, which a test based on permissions
  // could not promise.
  writeText(root / "plain", "x");
  c().Settings().Set("configlocation", (root / "plain" / "cfg").string());
  EXPECT_EQ(load(), 3);
  EXPECT_NE(out.find("Error creating 'configlocation' directory: "), std::string::npos) << out;
}

TEST_F(ConfigTest, AMissingFileThatCannotBeWrittenEndsWithStatus4) {
  auto [status, said] = inChild([this] {
    // With a limit of 0 even the first byte fails, while making the directory still works, so Load
    // gets as far as writing the defaults.
    limitFileSize(0);
    return load();
  });
  EXPECT_EQ(status, 4);
  EXPECT_NE(said.find("Error writing config file during bootup: "), std::string::npos) << said;
}

TEST_F(ConfigTest, AFullDiskLeavesTheOldFileWholeAndNoTemporaryBehind) {
  fs::create_directories(dir);
  ASSERT_TRUE(save());
  const std::string before = readFile(file());
  // Each address alone has at least 22 characters, so 200 bookmarks go far beyond the 100 spare
  // bytes allowed below, and the save fails partway through its output.
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(c().Marks().Add({"gopher://127.0.0.1/1/" + std::to_string(i), "Mark", "number"}));
  }
  auto [status, said] = inChild([&] {
    limitFileSize(before.size() + 100);
    Status st = save();
    if (!st) cui::Write(st.error());
    // The result is turned round: 0 means the save failed, as it should, and 1 that it succeeded.
    return st ? 1 : 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_NE(said, "") << "the failure carries the system's text";
  EXPECT_EQ(readFile(file()), before);
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{".marrowfern.ini"});
}

TEST_F(ConfigTest, AKilledSaveNeverLeavesAPartialFile) {
  fs::create_directories(dir);
  // Two states of different sizes; the child saves them in turn for ever.
  ASSERT_TRUE(save());
  const std::string small = readFile(file());
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(c().Marks().Add({"gopher://127.0.0.1/1/" + std::to_string(i), "Mark", "number"}));
  }
  c().Certs().Add("a.example", "AA:BB");
  ASSERT_TRUE(save());
  const std::string large = readFile(file());

  // The fixed seed gives the same series of delays in every run.
  std::mt19937 rng(20240607);
  for (int round = 0; round < 25; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Copied before the loop, which empties the client's own list and needs the full one again
      // for the large state.
      Bookmarks all = c().Marks();
      // The loop has no exit, so the child can leave only through the signal and never runs on
      // into the rest of the test.
      for (;;) {
        c().Marks() = Bookmarks{};
        c().Certs().Purge("*");
        (void)save();
        c().Marks() = all;
        c().Certs().Add("a.example", "AA:BB");
        (void)save();
      }
    }
    // Waits between 0 and 19999 microseconds, so the kill lands at different stages of a save.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
    kill(pid, SIGKILL);
    int status = 0;
    // The child has to be gone before the file is read, or it might still replace it.
    waitpid(pid, &status, 0);
    std::string now = readFile(file());
    // Compared with both complete texts, because a file cut off at the end of a line could still
    // parse.
    EXPECT_TRUE(now == small || now == large) << "round " << round << ": " << now.size() << " bytes";
    EXPECT_TRUE(config::Parse(now)) << "round " << round;
  }
}

// What a killed save left behind goes at the next start; anything else that
// merely looks like it, and a temporary another running copy may be writing
// right now, stays.
TEST_F(ConfigTest, LoadingRemovesOnlyStaleTemporariesOfItsOwnSaves) {
  fs::create_directories(dir);
  writeText(file(), "\n[SETTINGS]\ntheme=inverse\n");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // A temporary's name is the file's name, a dot and exactly six ASCII letters or digits.
  const std::vector<std::string> stale = {".marrowfern.ini.Ab3xYz", ".marrowfern.ini.000000"};
  // Each name misses one condition: wrong suffix length, a hyphen, no leading dot, another base
  // name, a directory, a symbolic link, or, for the last, too recent a time.
  const std::vector<std::string> kept = {
      ".marrowfern.ini.bak",     ".marrowfern.ini.Ab3xYz7", ".marrowfern.ini.Ab-xYz",
      ".marrowfern.ini.Ab3xY",   "marrowfern.ini.Ab3xYz",   "notes.ini.Ab3xYz",
      ".marrowfern.ini.DiR123",  ".marrowfern.ini.LnK123",  ".marrowfern.ini.NoW123"};
  for (const auto& name : stale) writeText(dir / name, "\n[SETTINGS]\n");
  for (const auto& name : kept) {
    if (name == ".marrowfern.ini.DiR123") {
      fs::create_directories(dir / name);
    } else if (name == ".marrowfern.ini.LnK123") {
      fs::create_symlink(root / "elsewhere", dir / name);
      // last_write_time follows links and would act on the target, so the link gets no old time.
      continue;
    } else {
      writeText(dir / name, "x");
    }
    if (name != ".marrowfern.ini.NoW123") fs::last_write_time(dir / name, old);
  }
  // Set after the contents are written, since writing would make the time recent again.
  for (const auto& name : stale) fs::last_write_time(dir / name, old);

  ASSERT_EQ(load(), -1);
  EXPECT_EQ(c().Settings().Get("theme"), "inverse");
  std::vector<std::string> want = kept;
  want.push_back(".marrowfern.ini");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(namesIn(dir), want);
}

using Kind = ConfigChange::Kind;

// A visit queues its new pin for a thread of its own; a purge typed just
// after it is saved first, and the late thread must not bring the pin back.
TEST_F(ConfigTest, AChangeQueuedEarlierNeverUndoesALaterOne) {
  fs::create_directories(dir);
  ASSERT_EQ(load(), -1);
  c().Certs().Add("a.example", "AA");
  c().Settings().Queue({{Kind::Pin, "a.example", "AA"}});
  // Committed after the pin was queued but before the queue is worked off: what counts is the
  // order in which the changes were made, not the order in which the writes happen.
  ASSERT_TRUE(save({{Kind::Unpin, "a.example", ""}}));
  (void)c().Settings().FinishSaving();  // the late thread's write
  EXPECT_EQ(readFile(file()).find("a.example"), std::string::npos) << readFile(file());
  EXPECT_FALSE(c().Certs().Exists("a.example"));

  // Queued alone, the pin is written, into what another window saved.
  const std::string other = readFile(file()) + "[BOOKMARKS]\nOther=gopher://127.0.0.1/1/\n";
  // Stands for a save by another window; this client's memory knows nothing of the bookmark.
  writeText(file(), other);
  c().Settings().Queue({{Kind::Pin, "b.example", "BB"}});
  (void)c().Settings().FinishSaving();  // the late thread's write
  // Byte for byte the other window's text plus the pin: a queued change is applied to the file as
  // it is now, not to what this client holds.
  EXPECT_EQ(readFile(file()), other + "[CERTS]\nb.example=BB\n");
}

// Two copies of the program saving at the same moment take turns, and each
// applies its change to what the other wrote: no bookmark is lost, and no
// lock file or temporary is left behind.
TEST_F(ConfigTest, TwoCopiesSavingAtOnceLoseNothing) {
  fs::create_directories(dir);
  // Creates the file before the forks, so both copies start from the same one.
  ASSERT_EQ(load(), -1);
  constexpr int each = 40;
  std::vector<pid_t> copies;
  for (int w = 0; w < 2; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failed = 0;
      for (int i = 0; i < each; ++i) {
        // Every title is distinct, such as "Copy 1 mark 39", so no bookmark can stand in for
        // another and a lost one shows in the count.
        const std::string title = "Copy " + std::to_string(w) + " mark " + std::to_string(i);
        failed += save({{Kind::AddBookmark, title, "gopher://127.0.0.1/1/"}}) ? 0 : 1;
      }
      // The number of failed saves is at most 40 and so fits in an exit status.
      std::_Exit(failed);
    }
    copies.push_back(pid);
  }
  // Waiting starts only after both forks; waiting inside the loop above would run the copies one
  // after the other.
  for (pid_t pid : copies) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  auto parsed = config::Parse(readFile(file()));
  ASSERT_TRUE(parsed) << parsed.error();
  // Two copies with 40 bookmarks each must leave 80.
  EXPECT_EQ(parsed->Bookmarks.Titles.size(), 2u * each);
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{".marrowfern.ini"});
}

TEST_F(ConfigTest, SavingThroughASymbolicLinkKeepsTheLink) {
  fs::create_directories(dir);
  fs::path real = root / "dotfiles" / "marrowfern.ini";
  fs::create_directories(real.parent_path());
  writeText(real, "\n[SETTINGS]\n");
  fs::create_symlink(real, file());
  c().Settings().Set("theme", "color");
  ASSERT_TRUE(save());
  // Renaming a new file over the link would leave a regular file here and the real one unchanged.
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_NE(readFile(real).find("theme=color\n"), std::string::npos);
}

// A link made before its file exists (as dotfile managers do) is written
// through, never replaced; one that cannot be written through is refused and
// left exactly as it was.
TEST_F(ConfigTest, SavingThroughADanglingLinkWritesItsTargetOrNothing) {
  struct Case {
    const char* name;
    std::string linkText;   // what the link holds, relative to dir or absolute
    fs::path written;       // the file the save must create; empty: the save fails
  };
  fs::create_directories(root / "dotfiles");
  const Case cases[] = {
      {"absolute target", (root / "dotfiles" / "abs.ini").string(), root / "dotfiles" / "abs.ini"},
      {"relative target", "../dotfiles/rel.ini", root / "dotfiles" / "rel.ini"},
      {"link to a dangling link", "hop", root / "dotfiles" / "end.ini"},
      {"missing directory", (root / "nowhere" / "x.ini").string(), {}},
      {"loop", ".marrowfern.ini", {}},
  };
  fs::create_directories(dir);
  // The third case goes through two links, the configuration file to hop and hop to end.ini. It
  // stays in dir for all cases, hence its place in the list of names below.
  fs::create_symlink(root / "dotfiles" / "end.ini", dir / "hop");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the link itself, not its target, so each case starts with a fresh one.
    fs::remove(file());
    fs::create_symlink(c.linkText, file());
    ::umask(077);
    Status st = save();
    ::umask(022);
    // read_symlink returns the stored text unresolved, so a relative link must still be relative.
    EXPECT_EQ(fs::read_symlink(file()), c.linkText) << "the link itself is unchanged";
    if (c.written.empty()) {
      ASSERT_FALSE(st);
      EXPECT_NE(st.error().find(file().string()), std::string::npos) << st.error();
      EXPECT_EQ(namesIn(dir), (std::vector<std::string>{".marrowfern.ini", "hop"}));
      // A missing directory behind the link is reported, not created.
      EXPECT_FALSE(fs::exists(root / "nowhere"));
      continue;
    }
    ASSERT_TRUE(st) << st.error();
    EXPECT_TRUE(config::Parse(readFile(c.written)));
    // Under the umask of 077 a plainly created file would get no more than 0600, so 0644 shows
    // that the save sets the mode itself.
    EXPECT_EQ(fs::status(c.written).permissions(), fs::perms(0644));
  }
  fs::remove(file());
  fs::create_symlink(root / "nowhere" / "x.ini", file());
  // A link without a target counts as a missing file, so Load tries to write the defaults through
  // it and ends with status 4.
  EXPECT_EQ(load(), 4);
  EXPECT_NE(out.find("Error writing config file during bootup: " + file().string() + " links to " +
                     (root / "nowhere" / "x.ini").string() + ", whose directory does not exist"),
            std::string::npos)
      << out;
}

TEST_F(ConfigTest, ADerivedDefaultTheFileCannotHoldIsLeftOut) {
  fs::create_directories(dir);
  // Brackets cannot be stored in a value. Written anyway, this one would make the next start fail
  // to parse the file and end with status 4, so the save succeeds without the line.
  c().Settings().Set("savelocation", "/home/[odd]");
  ASSERT_TRUE(save());
  std::string text = readFile(file());
  EXPECT_EQ(text.find("savelocation"), std::string::npos);
  EXPECT_TRUE(config::Parse(text));
}

}  // namespace
