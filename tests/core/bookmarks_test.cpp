/*
 * Checks the bookmark list and the panel that draws it. Add takes an address followed by the words
 * of a title, and what it stored is read back as titles, links, numbered rows and the
 * configuration section. Refused additions and deletions must leave the list as it was. The render
 * tests fix the panel's size, frame and scrolling for a given terminal, and the last test fixes
 * how the open and focused states move together.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/bookmarks.hpp"
#include "fixtures/marks.hpp"
#include "text/text.hpp"

namespace {

using namespace std::string_literals;

Bookmarks withMarks(int n) {
  Bookmarks b;
  for (int i = 0; i < n; ++i) EXPECT_TRUE(b.Add({"gopher://h/" + std::to_string(i), "t" + std::to_string(i)}));
  return b;
}

TEST(Add, JoinsTitleWords) {
  Bookmarks b;
  auto msg = b.Add({"gopher://localhost/1/", "My", "site"});
  ASSERT_TRUE(msg.has_value()) << msg.error();
  EXPECT_EQ(*msg, "Bookmark added successfully");
  EXPECT_EQ(fixture::Titles(b), std::vector<std::string>{"My site"});
  EXPECT_EQ(fixture::Links(b), std::vector<std::string>{"gopher://localhost/1/"});
  EXPECT_EQ(b.Length(), 1);
}

// The address counts as an item, so a lone address is one argument and still lacks a title.
TEST(Add, TooFewItems) {
  Bookmarks b = withMarks(1);
  EXPECT_EQ(b.Add({"gopher://localhost/1/"}).error(), "Received 1 arguments, expected 2+");
  EXPECT_EQ(b.Add({}).error(), "Received 0 arguments, expected 2+");
  EXPECT_EQ(b.Length(), 1);
  EXPECT_EQ(fixture::Titles(b).size(), 1u);
}

TEST(Add, DuplicatesKeptInOrder) {
  Bookmarks b;
  ASSERT_TRUE(b.Add({"x", "Same"}));
  ASSERT_TRUE(b.Add({"x", "Same"}));
  EXPECT_EQ(b.IniDump(), "[BOOKMARKS]\nSame=x\nSame=x\n");
}

// These would be split, dropped or would make the whole configuration file
// unreadable at the next start, so nothing is stored.
TEST(Add, RefusesWhatTheFileCannotHold) {
  struct Case {
    std::vector<std::string> items;
    std::string message;
  };
  // The title is joined before it is checked, so the items "[my]" and "page" are reported as "[my]
  // page". Messages escape control characters: a carriage return appears as \r and a NUL as \x00.
  // The s suffix keeps the text after the NUL in the literal.
  const std::vector<Case> cases = {
      {{"gopher://h", "a=b"}, "Bookmark title \"a=b\" cannot be saved in the configuration file"},
      {{"gopher://h", "=x"}, "Bookmark title \"=x\" cannot be saved in the configuration file"},
      {{"gopher://h", "[my]", "page"}, "Bookmark title \"[my] page\" cannot be saved in the configuration file"},
      {{"gopher://h", "\xc3\xa9", "cole"}, "Bookmark title \"\xc3\xa9 cole\" cannot be saved in the configuration file"},
      {{"gopher://h", "\r", "x"}, "Bookmark title \"\\r x\" cannot be saved in the configuration file"},
      {{"gopher://h/[x]", "Site"}, "Bookmark address \"gopher://h/[x]\" cannot be saved in the configuration file"},
      {{"gopher://h/\nx", "Site"}, "Bookmark address \"gopher://h/\\nx\" cannot be saved in the configuration file"},
      {{"gopher://h/\0x"s, "Site"}, "Bookmark address \"gopher://h/\\x00x\" cannot be saved in the configuration file"},
  };
  for (const auto& c : cases) {
    Bookmarks b;
    auto r = b.Add(c.items);
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error(), c.message);
    EXPECT_TRUE(fixture::Titles(b).empty() && fixture::Links(b).empty());
    EXPECT_EQ(b.Length(), 0);
  }
  // The counterpart to the refusals: equal signs are fine in an address, and an accented letter is
  // fine in a title that does not start with one, since this title starts with "c".
  Bookmarks b;
  EXPECT_TRUE(b.Add({"gemini://h/?q=a=b", "caf\xc3\xa9", "\xc3\xa9"}));
}

TEST(Delete, LaterEntriesMoveUp) {
  Bookmarks b = withMarks(3);
  auto msg = b.Delete(1);
  ASSERT_TRUE(msg.has_value()) << msg.error();
  EXPECT_EQ(*msg, "Bookmark deleted successfully");
  EXPECT_EQ(fixture::Titles(b), (std::vector<std::string>{"t0", "t2"}));
  EXPECT_EQ(fixture::Links(b), (std::vector<std::string>{"gopher://h/0", "gopher://h/2"}));
  EXPECT_EQ(b.Length(), 2);
}

TEST(Delete, OutsideTheList) {
  Bookmarks b = withMarks(3);
  EXPECT_EQ(b.Delete(3).error(), "Bookmark 3 does not exist");
  EXPECT_EQ(b.Delete(-1).error(), "Bookmark -1 does not exist");
  EXPECT_EQ(b.Delete(LLONG_MAX).error(), "Bookmark 9223372036854775807 does not exist");
  // This is 2 to the power 32, which becomes 0 when cut to 32 bits; an index narrowed before the
  // range check would delete the first bookmark.
  EXPECT_EQ(b.Delete(4294967296LL).error(), "Bookmark 4294967296 does not exist");
  EXPECT_EQ(b.Length(), 3);
  EXPECT_EQ(fixture::Titles(b).size(), 3u);
  EXPECT_EQ(Bookmarks{}.Delete(0).error(), "Bookmark 0 does not exist");
}

TEST(Listing, ListAndIniDump) {
  // An empty list writes nothing at all, not a header without entries.
  EXPECT_EQ(Bookmarks{}.IniDump(), "");
  EXPECT_TRUE(Bookmarks{}.List().empty());
  Bookmarks b;
  ASSERT_TRUE(b.Add({"gopher://localhost/1/", "My", "site"}));
  EXPECT_EQ(b.IniDump(), "[BOOKMARKS]\nMy site=gopher://localhost/1/\n");
  ASSERT_TRUE(b.Add({"gemini://localhost/", "Other"}));
  EXPECT_EQ(b.List(), (std::vector<std::string>{"[0] My site", "[1] Other"}));
  EXPECT_EQ(b.IniDump(), "[BOOKMARKS]\nMy site=gopher://localhost/1/\nOther=gemini://localhost/\n");
}

std::string row(const std::string& left, const std::string& middle, const std::string& right) {
  return left + middle + right;
}

// Repeats a whole string because the frame characters take several bytes each, which the
// count-and-char constructor of std::string cannot repeat.
std::string times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Render, UnfocusedPanelAtFullWidth) {
  Bookmarks b = withMarks(30);
  b.ToggleOpen();
  // Opening also gives the panel focus, so it takes this second call to get the unfocused frame.
  b.ToggleFocused();
  b.ScrollTo(2);
  auto rows = b.Render(100, 24);
  // The panel is three rows shorter than the terminal, 24 giving 21. Its first and last rows hold
  // no entries, which leaves 19: scrolled to 2, they show entries 2 to 20.
  ASSERT_EQ(rows.size(), 21u);
  for (const auto& r : rows) EXPECT_EQ(text::CountRunes(r), 40u) << r;
  EXPECT_EQ(rows[0], row("\u254E", times(" ", 38), " "));
  EXPECT_EQ(rows[1], row("\u254E", text::Fit("[2] t2", 38), " "));
  EXPECT_EQ(rows[19], row("\u254E", text::Fit("[20] t20", 38), " "));
  EXPECT_EQ(rows[20], row("\u254E", times(" ", 38), " "));
}

// Focus changes the frame from a single dashed left edge to a full border. With two entries, the
// rows below them are filled with blanks up to the bottom edge.
TEST(Render, FocusedPanelFrame) {
  Bookmarks b = withMarks(2);
  b.ToggleOpen();
  auto rows = b.Render(100, 10);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], row("\u259E", times("\u2580", 38), "\u259C"));
  EXPECT_EQ(rows[1], row("\u258C", text::Fit("[0] t0", 38), "\u2590"));
  EXPECT_EQ(rows[2], row("\u258C", text::Fit("[1] t1", 38), "\u2590"));
  EXPECT_EQ(rows[3], row("\u258C", times(" ", 38), "\u2590"));
  EXPECT_EQ(rows[6], row("\u259A", times("\u2584", 38), "\u259F"));
}

TEST(Render, NarrowTerminalAndLongTitles) {
  Bookmarks b;
  const std::string title = "A title that is much longer than the panel is wide \xc3\xa9";
  ASSERT_TRUE(b.Add({"gopher://h", title}));
  auto rows = b.Render(30, 24);
  ASSERT_EQ(rows.size(), 21u);
  for (const auto& r : rows) EXPECT_EQ(text::CountRunes(r), 30u) << r;
  // Of the 30 columns two go to the edges, so 28 remain for "[0] " and the first 24 characters of
  // the title. The cut affects the drawn row alone; Title still returns the full text.
  EXPECT_EQ(rows[1], row("\u254E", "[0] A title that is much lon", " "));
  EXPECT_EQ(b.Title(0), title);
}

// Titles read from the configuration file may hold control characters; the
// panel must not hand them to the terminal, and must keep its width.
TEST(Render, ControlCharactersNeverReachTheTerminal) {
  Bookmarks b;
  // The literal is split because a hex escape takes in all the hex digits that follow: "\x1b2"
  // would be read as one number.
  ASSERT_TRUE(b.Add({"gopher://h", "x\x1b" "2J\ttab\x07\xc2\x9b" "31m\xff"}));
  auto rows = b.Render(40, 8);
  ASSERT_EQ(rows.size(), 5u);
  // The loop variable is unsigned because plain char may be signed, and the bytes of the frame
  // characters would then be negative and fail the test for 32.
  for (unsigned char ch : rows[1]) EXPECT_TRUE(ch >= 32 && ch != 127) << int(ch);
  // Both bytes of this C1 control are above 127 and pass the loop above, so the pair has to be
  // looked for separately.
  EXPECT_EQ(rows[1].find("\xc2\x9b"), std::string::npos);
  EXPECT_EQ(text::CountRunes(rows[1]), 40u);
}

TEST(Render, OddSizesDoNotBreak) {
  Bookmarks b = withMarks(3);
  b.ScrollTo(7);  // after deletions the position may point past the list
  auto rows = b.Render(40, 10);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[1], row("\u254E", times(" ", 38), " "));
  // Panel row r shows entry position + r - 1, so at -4 entry 0 lands on row 5, the last one inside
  // the frame, and the rows before it have no entry to show.
  b.ScrollTo(-4);
  EXPECT_EQ(b.Render(40, 10)[5], row("\u254E", text::Fit("[0] t0", 38), " "));
  EXPECT_EQ(b.Render(40, 4).size(), 1u);
  EXPECT_TRUE(b.Render(40, 0).empty());
  // Too narrow a panel keeps its number of rows and shrinks them: one column leaves a blank, none
  // leaves empty strings, and two columns hold the edges with nothing between.
  EXPECT_TRUE(b.Render(1, 24).size() == 21u && b.Render(1, 24)[0] == " ");
  EXPECT_TRUE(b.Render(0, 24).size() == 21u && b.Render(0, 24)[0].empty());
  EXPECT_EQ(b.Render(2, 6)[1], "\u254E ");
}

TEST(Toggles, FocusFollowsOpen) {
  Bookmarks b;
  // A closed panel cannot take focus, so this call must change nothing.
  b.ToggleFocused();
  EXPECT_FALSE(b.IsOpen() || b.IsFocused());
  b.ToggleOpen();
  EXPECT_TRUE(b.IsOpen() && b.IsFocused());
  b.ToggleFocused();
  EXPECT_TRUE(b.IsOpen() && !b.IsFocused());
  b.ToggleFocused();
  EXPECT_TRUE(b.IsFocused());
  // Closing is tried from both states: without focus here, and with the focus that opening gives
  // in the pair of calls below.
  b.ToggleFocused();
  b.ToggleOpen();
  EXPECT_FALSE(b.IsOpen() || b.IsFocused());
  b.ToggleOpen();
  b.ToggleOpen();
  EXPECT_FALSE(b.IsOpen() || b.IsFocused());
}

}  // namespace
