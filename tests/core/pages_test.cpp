/*
 * Checks how a history of visited pages moves its cursor, drops and replaces entries, and how
 * rendering picks the visible lines of the current page. The history tests build numbered pages
 * and identify a slot by its text or by the address of that text. The render tests place one page
 * in a history, set its scroll position by hand, then compare the position and the returned rows
 * after a draw. Tests share no state, since each one builds its own history.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pages.hpp"

namespace {

Page numbered(int n) {
  Url u;
  u.Full = "gopher://h/" + std::to_string(n);
  return MakePage(u, "page " + std::to_string(n), {});
}

std::string current(Pages& h) { return h.Current() ? h.Current()->RawContent : "(none)"; }

// The page in slot i (oldest first), reached as the reader would and the
// cursor put back.
const Page& slot(Pages& h, int i) {
  // The two steps cancel out, so callers can inspect a slot in mid-test without disturbing the
  // cursor. The checks are EXPECT because gtest's ASSERT macros need a function returning void.
  const int at = h.Position();
  EXPECT_TRUE(h.NavigateHistory(i - at).has_value());
  const Page* pg = h.Current();
  EXPECT_TRUE(h.NavigateHistory(at - i).has_value());
  return *pg;
}

// Numbering starts at 1, so up to 20 pages slot i holds "page i+1" and the cursor ends on the last
// one.
Pages visited(int count) {
  Pages h;
  for (int i = 1; i <= count; ++i) h.Add(numbered(i));
  return h;
}

TEST(History, StartsEmpty) {
  Pages h;
  EXPECT_EQ(h.Position(), -1);
  EXPECT_EQ(h.Length(), 0);
  EXPECT_EQ(h.Current(), nullptr);
  EXPECT_EQ(h.Render(40, 79, false).size(), 0u);
}

TEST(History, TwentyFirstVisitDropsTheOldest) {
  Pages h = visited(20);
  EXPECT_EQ(h.Position(), 19);
  EXPECT_EQ(h.Length(), 20);
  h.Add(numbered(21));
  EXPECT_EQ(h.Position(), 19);
  EXPECT_EQ(h.Length(), 20);
  EXPECT_EQ(current(h), "page 21");
  // Page 1 was dropped, so page 2 is now in slot 0, and 19 steps back from slot 19 reach it.
  for (int i = 0; i < 19; ++i) ASSERT_TRUE(h.NavigateHistory(-1).has_value());
  EXPECT_EQ(current(h), "page 2");
  auto err = h.NavigateHistory(-1);
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error(), "You are already at the beginning of history");
  EXPECT_EQ(h.Position(), 0);
}

TEST(History, VisitAfterGoingBackDiscardsForwardPages) {
  Pages h = visited(5);
  ASSERT_TRUE(h.NavigateHistory(-1).has_value());
  ASSERT_TRUE(h.NavigateHistory(-1).has_value());
  // The cursor went from slot 4 to slot 2, so this visit discards pages 4 and 5 and lands in slot
  // 3, giving a length of 4.
  h.Add(numbered(6));
  EXPECT_EQ(h.Length(), 4);
  EXPECT_EQ(h.Position(), 3);
  EXPECT_EQ(current(h), "page 6");
  auto err = h.NavigateHistory(1);
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error(), "Your way is blocked by void, there is nothing forward");
  EXPECT_EQ(h.Position(), 3);
}

TEST(History, NavigateTable) {
  struct Case {
    int pages, from, qty;
    bool ok;
    int want;
  };
  // A refused move leaves the cursor alone instead of clamping it: 3 forward from slot 0 of 3
  // pages stays at 0, not 2.
  const std::vector<Case> cases = {
      {1, 0, -1, false, 0}, {3, 2, -1, true, 1}, {3, 0, 2, true, 2},
      {3, 0, 3, false, 0},  {3, 2, 1, false, 2}, {3, 1, 0, true, 1},
      {0, -1, 1, false, -1}, {0, -1, -1, false, -1}};
  for (const Case& c : cases) {
    Pages h = visited(c.pages);
    if (c.from != h.Position()) {
      ASSERT_TRUE(h.NavigateHistory(c.from - h.Position()).has_value());
    }
    std::string what = std::to_string(c.pages) + " pages, from " + std::to_string(c.from) +
                       " by " + std::to_string(c.qty);
    EXPECT_EQ(h.NavigateHistory(c.qty).has_value(), c.ok) << what;
    EXPECT_EQ(h.Position(), c.want) << what;
  }
}

// A reload puts the fresh page in the slot of the page shown and keeps the
// pages forward of it; a reload that adds nothing leaves the cursor in place.
TEST(History, ReloadInPlace) {
  struct Case {
    int pages, slot;
    bool added;
  };
  // The 20-page case reloads a full history, where an ordinary visit would push out page 1; here
  // slot 0 must still hold it.
  for (Case k : {Case{5, 2, true}, Case{5, 4, true}, Case{2, 0, true}, Case{20, 19, true},
                 Case{5, 2, false}, Case{1, 0, false}}) {
    SCOPED_TRACE(std::to_string(k.pages) + " pages, slot " + std::to_string(k.slot) +
                 (k.added ? ", added" : ", nothing added"));
    Pages h = visited(k.pages);
    ASSERT_TRUE(h.NavigateHistory(k.slot - h.Position()).has_value());
    h.ReloadInPlace([&] {
      if (k.added) h.Add(numbered(99));
    });
    EXPECT_EQ(h.Position(), k.slot);
    EXPECT_EQ(h.Length(), k.pages);
    EXPECT_EQ(current(h), k.added ? "page 99" : "page " + std::to_string(k.slot + 1));
    for (int i = 0; i < k.pages; ++i) {
      if (i != k.slot) {
        EXPECT_EQ(slot(h, i).RawContent, "page " + std::to_string(i + 1)) << "slot " << i;
      }
    }
  }
}

TEST(History, FullHistoryShiftsPagesByMove) {
  Pages h;
  std::vector<const char*> texts;
  for (int i = 0; i < Pages::Capacity; ++i) {
    Page p = numbered(i);
    // A text of 1000 characters lives on the heap, so moving the string keeps its buffer address
    // while a copy would get a new one. That makes the address proof of a move.
    p.RawContent = std::string(1000, static_cast<char>('a' + i % 26));
    p.WrapContent(79, false);
    h.Add(std::move(p));
    texts.push_back(slot(h, i).RawContent.data());
  }
  Page fresh = numbered(99);
  fresh.RawContent = std::string(1000, 'z');
  const char* freshText = fresh.RawContent.data();
  h.Add(std::move(fresh));
  // The oldest page is gone, so slot i must now hold the buffer first recorded for slot i + 1.
  for (std::size_t i = 0; i + 1 < Pages::Capacity; ++i) {
    EXPECT_EQ(slot(h, static_cast<int>(i)).RawContent.data(), texts[i + 1]) << "slot " << i;
  }
  EXPECT_EQ(slot(h, Pages::Capacity - 1).RawContent.data(), freshText);
}

// A page whose lines stood at oldCount (scrolled to scroll) and re-wraps to
// newCount lines.
Pages rewrapping(int oldCount, int scroll, int newCount) {
  Pages h;
  // N newlines give N + 1 lines, hence the minus one; newCount must be at least 1 or the cast
  // wraps to a huge size.
  h.Add(MakePage(Url{}, std::string(static_cast<std::size_t>(newCount - 1), '\n'), {}));
  Page& p = *h.Current();
  for (int i = 0; i < oldCount; ++i) p.WrappedContent.push("");
  p.ScrollPosition = scroll;
  return h;
}

TEST(Render, KeepsTheReadingPlace) {
  struct Case {
    const char* why;
    int height, oldCount, scroll, newCount, want;
  };
  // The limit for a longer page uses the full height: 90 + 10 = 100 is cut to 110 - 40 = 70.
  const std::vector<Case> cases = {
      {"shorter moves up by the difference", 40, 100, 50, 80, 30},
      {"longer moves down by the difference", 40, 100, 50, 120, 70},
      {"longer stops at count minus height", 40, 100, 90, 110, 70},
      {"same count keeps the place", 40, 100, 50, 100, 50},
      {"shorter below zero goes to the top", 40, 100, 10, 60, 0},
      {"page that fits starts at the top", 40, 100, 90, 30, 0},
      {"short page always from the first line", 24, 10, 5, 10, 0},
      {"past the end on a tiny terminal shows the last line", 2, 100, 150, 100, 99},
  };
  for (const Case& c : cases) {
    Pages h = rewrapping(c.oldCount, c.scroll, c.newCount);
    LinesView v = h.Render(c.height, 79, false);
    EXPECT_EQ(h.Current()->ScrollPosition, c.want) << c.why;
    // The rows a frame shows: the body's, fewer at the page's end.
    EXPECT_EQ(v.size(), static_cast<std::size_t>(std::min(std::max(0, c.height - 3), c.newCount - c.want)))
        << c.why;
  }
}

TEST(Render, ReturnsLinesFromTheScrollPosition) {
  Pages h;
  std::string raw;
  for (int i = 0; i < 100; ++i) raw += "line " + std::to_string(i) + "\n";
  Page p = MakePage(Url{}, raw, {});
  // Wrapping at the width Render will use keeps the line count unchanged, so the scroll position
  // set next survives the draw.
  p.WrapContent(79, false);
  p.ScrollPosition = 42;
  h.Add(std::move(p));
  LinesView v = h.Render(24, 79, false);
  ASSERT_EQ(v.size(), 21u);
  EXPECT_EQ(v[0], "line 42");
  EXPECT_EQ(v[20], "line 62");
  h.Current()->ScrollPosition = 90;
  v = h.Render(24, 79, false);
  ASSERT_EQ(v.size(), 101u - 90u) << "fewer rows at the page's end";
  EXPECT_EQ(v[0], "line 90");
  EXPECT_EQ(v[v.size() - 1], "");
}

}  // namespace
