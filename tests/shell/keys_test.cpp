// Single keys: scrolling and its limits, the panel, history moves, the two
// prompts, reload and quit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shell/fixture.hpp"

namespace {

class KeysTest : public ShellTest {
 protected:
  // Looks through everything captured since the last clear, so call clearOutput before the key
  // whose bell is in question.
  bool rang() const { return out.find('\a') != std::string::npos; }

  void expectPlain(const std::string& text) {
    EXPECT_EQ(c().Message().Text(), text);
    EXPECT_FALSE(c().Message().IsError());
  }

  void expectError(const std::string& text) {
    EXPECT_EQ(c().Message().Text(), text);
    EXPECT_TRUE(c().Message().IsError());
  }
};

// With 100 lines and 21 visible rows the scroll range is 0 to 79, and one line down reads (1 + 21)
// / 100 = 22%. Arriving at an end is silent; only a further press against it rings and leaves a
// message.
TEST_F(KeysTest, LongPageScrollsToItsLimitsAndRingsThere) {
  addPage(100);
  press("j");
  EXPECT_EQ(scroll(), 1);
  EXPECT_EQ(c().FootBar().PercentRead, "22%");
  press("G");
  EXPECT_EQ(scroll(), 79);
  EXPECT_EQ(c().FootBar().PercentRead, "100%");
  EXPECT_FALSE(rang());

  // Drops the earlier output, so a bell found below can only come from the next key.
  clearOutput();
  press("j");
  expectPlain("You are already at the bottom");
  EXPECT_TRUE(rang());
  EXPECT_EQ(scroll(), 79);

  press("g");
  EXPECT_EQ(scroll(), 0);
  EXPECT_EQ(c().Message().Text(), "");  // the key cleared it
  clearOutput();
  press("k");
  expectPlain("You are already at the top");
  EXPECT_TRUE(rang());
  EXPECT_EQ(scroll(), 0);
}

// Ten lines fit on the screen, so position 0 is top and bottom at once and the key's direction
// decides which message appears.
TEST_F(KeysTest, ShortPageAnswersBottomToEveryMoveButUpAtTheTop) {
  addPage(10);
  press("j");
  expectPlain("You are already at the bottom");
  EXPECT_EQ(c().FootBar().PercentRead, "100%");
  press("G");
  expectPlain("You are already at the bottom");
  press("k");
  expectPlain("You are already at the top");
  EXPECT_EQ(scroll(), 0);
}

// The distance is taken from the full screen height, not the 21 text rows. Height 25 pins the
// rounding: three quarters is 18.75, and 19 is expected where truncation would give 18.
TEST_F(KeysTest, DownAndUpMoveThreeQuartersOfTheScreen) {
  struct Case {
    int height, distance;
  };
  for (Case k : {Case{24, 18}, Case{25, 19}, Case{40, 30}}) {
    SCOPED_TRACE(k.height);
    newClient("t");
    // Must follow newClient, which sets 24 by 80 itself, and come before addPage, which wraps to
    // the current width.
    c().Resize(k.height, 80);
    addPage(200);
    press("d");
    EXPECT_EQ(scroll(), k.distance);
    press("d");
    EXPECT_EQ(scroll(), 2 * k.distance);
    press("u");
    EXPECT_EQ(scroll(), k.distance);
  }
}

// While the panel has focus the scroll keys move the bookmark list and the page stays still; Tab
// hands them back to the page. Each half checks both positions, so a key that moved both would be
// caught.
TEST_F(KeysTest, FocusedPanelTakesTheScrollKeys) {
  addPage(200);
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(c().Marks().Add({"gopher://h/" + std::to_string(i), "site"}));
  press("B");
  EXPECT_TRUE(c().Marks().IsOpen());
  EXPECT_TRUE(c().Marks().IsFocused());

  press("j");
  EXPECT_EQ(c().Marks().Position(), 1);
  EXPECT_EQ(scroll(), 0);
  press("G");  // the page's 200 lines, clamped to the list: 30 - 19
  EXPECT_EQ(c().Marks().Position(), 11);
  clearOutput();
  press("j");
  expectPlain("Feel the ground beneath your bookmarks");
  EXPECT_TRUE(rang());
  press("g");
  EXPECT_EQ(c().Marks().Position(), 0);
  press("k");
  expectPlain("The bookmark ladder does not go up any further");

  press("\t");
  EXPECT_FALSE(c().Marks().IsFocused());
  press("j");
  EXPECT_EQ(scroll(), 1);
  EXPECT_EQ(c().Marks().Position(), 0);

  // Focus returns to the panel first, so that closing it with B is seen to drop the focus too.
  press("\t");
  EXPECT_TRUE(c().Marks().IsFocused());
  press("B");
  EXPECT_FALSE(c().Marks().IsOpen());
  EXPECT_FALSE(c().Marks().IsFocused());
  // Also empties writes, so writes.front() below is the first thing the Tab press wrote.
  clearOutput();
  press("\t");  // closed: only a redraw
  EXPECT_FALSE(c().Marks().IsOpen());
  EXPECT_FALSE(c().Marks().IsFocused());
  EXPECT_EQ(writes.front(), "\033[0;0H");
}

// A single bookmark leaves the list nothing to scroll, so j and k both meet an end at once.
TEST_F(KeysTest, ShortBookmarkListIsAlwaysAtItsBottom) {
  ASSERT_TRUE(c().Marks().Add({"gopher://h/", "one"}));
  press("B");
  press("j");
  expectPlain("Feel the ground beneath your bookmarks");
  press("k");
  expectPlain("The bookmark ladder does not go up any further");
}

TEST_F(KeysTest, ScrollKeysWithoutAPageOnlyRedraw) {
  for (const char* key : {"j", "k", "d", "u", "g", "G", "J", "K"}) {
    SCOPED_TRACE(key);
    // Gives the key an old error to clear. Setting it comes before clearOutput, so that whatever
    // it writes is not taken for the key's redraw.
    c().SetMessage("old", true);
    clearOutput();
    press(key);
    EXPECT_FALSE(rang());
    EXPECT_EQ(c().Message().Text(), "");
    EXPECT_EQ(c().History().Length(), 0);
    EXPECT_EQ(writes.front(), "\033[0;0H");
  }
  // Unlike the scroll keys, these three answer with a message when the history is empty.
  press("R");
  expectPlain("There is no page to reload");
  press("b");
  expectPlain("You are already at the beginning of history");
  press("f");
  expectPlain("Your way is blocked by void, there is nothing forward");
}

TEST_F(KeysTest, HistoryKeysMoveAndReportBothEnds) {
  addPage(50, "local:///one");
  addPage(50, "local:///two");
  // Has to be set before the third page is added, because Current() moves on to the new page. 29
  // is the limit for 50 lines (50 - 21), so coming back with b must show 100% if the position was
  // kept.
  c().History().Current()->ScrollPosition = 29;
  addPage(50, "local:///three");
  press("b");
  EXPECT_EQ(c().History().Position(), 1);
  EXPECT_EQ(c().TopBar().url, "local:///two");
  EXPECT_EQ(c().FootBar().PercentRead, "100%");
  press("b");
  clearOutput();
  press("b");
  expectPlain("You are already at the beginning of history");
  EXPECT_EQ(c().History().Position(), 0);
  EXPECT_EQ(out.find("\033[0;0H"), std::string::npos);  // only the message line
  // From slot 0 these two presses reach the last slot, 2, where the next f is refused without
  // moving.
  press("F");
  press("f");
  EXPECT_EQ(c().TopBar().url, "local:///three");
  press("f");
  expectPlain("Your way is blocked by void, there is nothing forward");
  EXPECT_EQ(c().History().Position(), 2);
}

TEST_F(KeysTest, OnlySomeKeysClearTheMessage) {
  addPage(100);
  struct Case {
    const char* key;
    bool clears;
  };
  // B appears twice so the panel is closed again before j, which would otherwise go to the
  // bookmark list.
  for (Case k : {Case{"B", false}, Case{"B", false}, Case{"\t", false}, Case{"x", false},
                 Case{"@", false}, Case{"j", true}, Case{"n", true}}) {
    SCOPED_TRACE(k.key);
    c().SetMessage("old", false);
    press(k.key);
    if (k.clears) {
      // Only the old text must be gone; the key may have put a message of its own in its place.
      EXPECT_NE(c().Message().Text(), "old");
    } else {
      EXPECT_EQ(c().Message().Text(), "old");
    }
  }
  clearOutput();
  press("x");
  EXPECT_EQ(out, "");  // an unbound key does nothing at all
}

TEST_F(KeysTest, QuitKeysExitWithStatusZero) {
  for (const char* key : {"q", "Q"}) {
    // The fixture makes Exit throw, so reaching the line after press means the key did not quit.
    try {
      press(key);
      ADD_FAILURE() << key << " did not exit";
    } catch (const ExitCalled& e) {
      EXPECT_EQ(e.code, 0);
    }
  }
}

// A line of nothing but blanks counts as no command: the old message is cleared and no parse error
// takes its place.
TEST_F(KeysTest, EmptyOrBlankCommandLineLeavesNoMessage) {
  for (const char* line : {"\n", "   \n", "\t \n"}) {
    SCOPED_TRACE(line);
    c().SetMessage("old", true);
    clearOutput();
    pressThenType(":", line);
    EXPECT_EQ(c().Message().Text(), "");
    EXPECT_NE(out.find(": "), std::string::npos);
    // The reverse-video bar under the prompt, then back to the line's start.
    EXPECT_NE(out.find("\033[7m" + std::string(80, ' ') + "\r"), std::string::npos);
  }
  pressThenType(" ", "\n");
  EXPECT_EQ(c().Message().Text(), "");
}

TEST_F(KeysTest, InverseThemeDrawsNoPromptBar) {
  // SetUp puts the theme back to normal before every test, so this change does not reach the
  // others.
  defaultOptions()["theme"] = "inverse";
  pressThenType(":", "\n");
  EXPECT_EQ(out.find("\033[7m" + std::string(80, ' ')), std::string::npos);
}

TEST_F(KeysTest, CommandLineIsParsedAndCarriedOut) {
  std::string target = writeFile("target.txt", "the target\n");
  pressThenType(":", target + "\n");
  ASSERT_EQ(c().History().Length(), 1);
  EXPECT_EQ(c().History().Current()->RawContent, "the target\n");

  // The first word is taken whole, with its two-byte letter, and the second is what the parser
  // objects to. The history length below shows that nothing was visited.
  pressThenType(":", "caf\u00e9 au lait\n");
  expectError("Found \"au\", expected EOF");
  EXPECT_EQ(c().History().Length(), 1);
}

TEST_F(KeysTest, FindJumpsToTheFirstHitOrReportsNone) {
  addPage(100);
  pressThenType("/", "line 50\n");
  EXPECT_EQ(scroll(), 50);
  EXPECT_EQ(c().Message().Text(), "");

  clearOutput();
  pressThenType("/", "zzz\n");
  expectError("No text matching \"zzz\" was found");
  EXPECT_NE(out.find("\033[0;0H"), std::string::npos);  // redrawn instead of scrolled
}

TEST_F(KeysTest, ContinueWithoutAPromptEntersCharModeAndRepaints) {
  addPage(3);
  c().Resume();
  // The fixture's runner records the program and its first argument only. The list is not cleared
  // beforehand, so equality also shows that SetUp ran no commands.
  EXPECT_EQ(ran, (std::vector<std::string>{"stty cbreak", "tput rmam", "tput smcup"}));
  EXPECT_EQ(writes.back(), c().Compose());
}

// Stopped and continued while a prompt waits: the terminal must stay in line
// mode with the prompt shown again, or the rest of the line is typed blind
// and what was typed before the stop is taken without being seen.
TEST_F(KeysTest, ContinueDuringAPromptKeepsLineModeAndShowsThePromptAgain) {
  std::string target = writeFile("target.txt", "the target\n");
  // Set by the sink on the test's thread and polled by the watcher thread, hence atomic.
  std::atomic<bool> waiting{false};
  // Replaces the fixture's sink but keeps its recording, and adds a signal for the moment the
  // prompt is written.
  cui::SetSink([this, &waiting](std::string_view s) {
    out.append(s);
    writes.emplace_back(s);
    if (s == ": ") waiting = true;
  });
  std::vector<std::string> resumeRuns;
  std::string resumeOut;
  type(":");
  std::thread watcher([&] {
    while (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // GetLine now waits in its read: the stop and continue come in here.
    const std::size_t ranBefore = ran.size(), outBefore = out.size();
    {
      // Resume runs with the lock held, so this can only get through if the key loop lets go of
      // the lock while it waits for the line.
      std::lock_guard<std::mutex> hold(c().Lock());
      c().Resume();
    }
    // Both slices are copied before the line is typed. Once the read returns, the test's thread
    // adds to ran and out again, and the slices would no longer hold only what Resume did.
    resumeRuns.assign(ran.begin() + static_cast<std::ptrdiff_t>(ranBefore), ran.end());
    resumeOut = out.substr(outBefore);
    type(target + "\n");
  });
  // Blocks in the prompt until the watcher types the line, then carries the command out before
  // returning.
  c().TakeControlInput();
  watcher.join();

  EXPECT_EQ(resumeRuns, (std::vector<std::string>{"stty -cbreak", "tput rmam", "tput smcup"}));
  EXPECT_NE(resumeOut.find("\033[0;0H"), std::string::npos) << "repainted";
  const std::string prompt = "\033[7m" + std::string(80, ' ') + "\r: ";
  // Stops the test here if the output is too short, since the unsigned subtraction in the next
  // check would wrap around and substr would throw.
  ASSERT_GE(resumeOut.size(), prompt.size());
  EXPECT_EQ(resumeOut.substr(resumeOut.size() - prompt.size()), prompt);
  EXPECT_EQ(c().History().Length(), 1) << "the typed line was carried out";
  std::string lastStty;
  // Keeps the last match, which is the mode the terminal was left in after the prompt ended.
  for (const auto& r : ran)
    if (r.starts_with("stty")) lastStty = r;
  EXPECT_EQ(lastStty, "stty cbreak") << "keys are read one at a time again";

  clearOutput();
  ran.clear();
  c().Resume();  // no prompt waits any more
  EXPECT_EQ(ran.front(), "stty cbreak");
}

class ReloadTest : public KeysTest {
 protected:
  // Slot i of a new client's history then holds file pi with the text "page i", which lets the
  // tests find a slot's file by number.
  void visitFiles(int n) {
    for (int i = 0; i < n; ++i) visit(writeFile("p" + std::to_string(i), "page " + std::to_string(i) + "\n"));
  }
  // The text in a history slot, the cursor put back after.
  std::string raw(int slot) {
    // NavigateHistory takes an offset, not a slot: from slot 2, reading slot 4 goes +2 and then
    // -2. The text is copied before moving back, so the caller sees the position unchanged.
    Pages& h = c().History();
    const int at = h.Position();
    EXPECT_TRUE(h.NavigateHistory(slot - at).has_value());
    std::string text = h.Current()->RawContent;
    EXPECT_TRUE(h.NavigateHistory(at - slot).has_value());
    return text;
  }
};

// A reload replaces the page in its slot and keeps the pages after it.
TEST_F(ReloadTest, ReloadReplacesThePageInPlace) {
  struct Case {
    int pages, slot;
  };
  for (Case k : {Case{5, 2}, Case{2, 0}}) {
    SCOPED_TRACE(k.slot);
    // Starts with an empty history; otherwise the slots would not match the file numbers in the
    // second round.
    newClient("t");
    visitFiles(k.pages);
    ASSERT_EQ(c().History().Length(), k.pages);
    // The visits end on the last slot, so for 5 pages and slot 2 the offset is 2 - 4 = -2.
    ASSERT_TRUE(c().History().NavigateHistory(k.slot - c().History().Position()));
    // Changes the file after it was visited, so the new text can only show up if R reads it again.
    writeFile("p" + std::to_string(k.slot), "fresh\n");
    press("R");
    EXPECT_EQ(c().History().Length(), k.pages);
    EXPECT_EQ(c().History().Position(), k.slot);
    EXPECT_EQ(raw(k.slot), "fresh\n");
    for (int i = k.slot + 1; i < k.pages; ++i) EXPECT_EQ(raw(i), "page " + std::to_string(i) + "\n");
    EXPECT_EQ(c().Message().Text(), "");
  }
}

// A reload that cannot fetch leaves the history where it was, whichever slot.
TEST_F(ReloadTest, FailedReloadKeepsThePageShown) {
  for (int slot : {0, 2}) {
    SCOPED_TRACE(slot);
    newClient("t");
    c().Resize(24, 80);
    visitFiles(4);
    ASSERT_TRUE(c().History().NavigateHistory(slot - c().History().Position()));
    // With the file gone the reload has nothing to read, while the slot still holds the text from
    // the first visit, which must survive.
    std::filesystem::remove(dir / ("p" + std::to_string(slot)));
    press("R");
    EXPECT_TRUE(c().Message().IsError());
    EXPECT_EQ(c().History().Position(), slot);
    EXPECT_EQ(c().History().Length(), 4);
    EXPECT_EQ(raw(slot), "page " + std::to_string(slot) + "\n");
  }
}

}  // namespace
