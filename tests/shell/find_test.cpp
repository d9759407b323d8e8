/*
 * Searches pages through the client and checks where the view ends up. find stores the matching
 * line numbers in the current page's FoundLinkLines, and NextSearchItem then moves SearchIndex
 * among them and scrolls to the hit. A page must be in the history before find, and find must have
 * hits before NextSearchItem can succeed. Scrolling is bounded by page length less the 21 visible
 * rows, which gives 79 for 100 lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/fixture.hpp"

namespace {

// A 24-row client with its output captured; 21 rows of page text.
class FindTest : public ShellTest {
 protected:
  Page& page() { return *c().History().Current(); }

  // A page of 100 lines; the lines listed hold the word "needle".
  void addPage(const std::vector<int>& needleLines) {
    std::string raw;
    for (int i = 0; i < 100; ++i) {
      bool hit = std::find(needleLines.begin(), needleLines.end(), i) != needleLines.end();
      raw += "line " + std::to_string(i) + (hit ? " needle" : "") + (i < 99 ? "\n" : "");
    }
    Page p = MakePage(Url{}, raw, {});
    p.WrapContent(c().Width() - 1, false);
    c().History().Add(std::move(p));
  }

};

// Turns success into "", so one EXPECT_EQ covers both outcomes and prints the message on a
// mismatch.
std::string errorOf(const Status& s) { return s ? "" : s.error(); }

TEST_F(FindTest, StepsThroughThreeHits) {
  addPage({5, 40, 90});
  ASSERT_EQ(errorOf(c().find("needle")), "");
  EXPECT_EQ(page().FoundLinkLines, (std::vector<int>{5, 40, 90}));
  struct Step {
    int dir;
    std::string err;
    int index, scroll;
    std::string percent;
  };
  // The last hit lies in the last screenful: the page stops at 100 - 21.
  const std::vector<Step> steps = {
      {0, "", 0, 5, "26%"},
      {1, "", 1, 40, "61%"},
      {1, "", 2, 79, "100%"},
      {1, "The search path goes no further", 2, 79, "100%"},
      {-1, "", 1, 40, "61%"},
      {-1, "", 0, 5, "26%"},
      {-1, "You are at the beginning of the search path", 0, 5, "26%"},
      {0, "", 0, 5, "26%"},
  };
  // The steps share one search, so their order matters: each starts where the last one stopped.
  // Percent is (scroll + 21) / 100, so scroll 40 gives 61%. A refused step leaves index and scroll
  // alone.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    out.clear();
    EXPECT_EQ(errorOf(c().NextSearchItem(s.dir)), s.err) << "step " << i;
    EXPECT_EQ(page().SearchIndex, s.index) << "step " << i;
    EXPECT_EQ(page().ScrollPosition, s.scroll) << "step " << i;
    EXPECT_EQ(c().FootBar().PercentRead, s.percent) << "step " << i;
  }
}

TEST_F(FindTest, NoHitReportsTheTermQuoted) {
  addPage({});
  auto err = errorOf(c().find("the"));
  EXPECT_EQ(err, "No text matching \"the\" was found");
  EXPECT_EQ(errorOf(c().NextSearchItem(0)), "The search is over before it has begun");
  EXPECT_EQ(page().ScrollPosition, 0);
}

TEST_F(FindTest, EmptyTermEndsTheSearch) {
  addPage({3});
  ASSERT_EQ(errorOf(c().find("needle")), "");
  EXPECT_EQ(errorOf(c().find("")), "");
  EXPECT_TRUE(page().FoundLinkLines.empty());
  EXPECT_EQ(errorOf(c().NextSearchItem(1)), "The search is over before it has begun");
  LinesView v = c().History().Render(c().Height(), c().Width() - 1, false);
  // Equality with the bare text shows that the reverse-video marks went away with the search.
  EXPECT_EQ(v[3], "line 3 needle");
}

TEST_F(FindTest, HitsAreMarkedOnTheDrawnPage) {
  addPage({2});
  ASSERT_EQ(errorOf(c().find("needle")), "");
  LinesView v = c().History().Render(c().Height(), c().Width() - 1, false);
  EXPECT_EQ(v[2], "line 2 \033[7mneedle\033[27m");
}

TEST_F(FindTest, ScrollWithinClampsAndRedraws) {
  addPage({});
  struct Case {
    int from, amount, want;
  };
  for (const Case& k : std::vector<Case>{{10, -20, 0}, {10, 5, 15}, {10, 500, 79}}) {
    // Set afresh for each case, so 10 + 500 clamps to 79 whatever the case before it did.
    page().ScrollPosition = k.from;
    out.clear();
    c().ScrollWithin(k.amount);
    EXPECT_EQ(page().ScrollPosition, k.want) << k.from << " " << k.amount;
    EXPECT_FALSE(out.empty()) << "no redraw";
  }
}

TEST_F(FindTest, ShortPageStaysAtItsTop) {
  Page p = MakePage(Url{}, "one\ntwo needle\nthree", {});
  p.WrapContent(c().Width() - 1, false);
  c().History().Add(std::move(p));
  ASSERT_EQ(errorOf(c().find("needle")), "");
  EXPECT_EQ(errorOf(c().NextSearchItem(0)), "");
  EXPECT_EQ(page().ScrollPosition, 0);
  EXPECT_EQ(c().FootBar().PercentRead, "100%");
}

TEST_F(FindTest, EmptyHistoryDoesNotFail) {
  EXPECT_EQ(errorOf(c().find("x")), "There is no page to search");
  EXPECT_EQ(errorOf(c().NextSearchItem(0)), "The search is over before it has begun");
  // Passes if the call simply returns with no page to move.
  c().ScrollWithin(3);
}

}  // namespace
