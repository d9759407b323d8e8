// The two bars as drawn on one row of a small terminal model.
#include <gtest/gtest.h>

#include <string>

#include "core/footbar.hpp"
#include "core/headbar.hpp"
#include "fixtures/grid.hpp"

namespace {

// Takes 22 columns. The widths of 24, 23 and 10 in the headbar table are chosen around that.
const std::string kTitle = "  ((( Marrowfern )))  ";

TEST(FootbarTest, PercentIsClamped) {
  Footbar f;
  f.SetPercentRead(150);
  EXPECT_EQ(f.PercentRead, "100%");
  f.SetPercentRead(-5);
  EXPECT_EQ(f.PercentRead, "0%");
  f.SetPercentRead(7);
  EXPECT_EQ(f.PercentRead, "7%");
}

TEST(FootbarTest, SlotAndPercentSitAgainstTheRightEdge) {
  struct Case {
    int width, position;
    const char* percent;
    const char* theme;
    std::string tail;
  };
  // The slot is the position plus one in two digits, so -1 shows as 00 and 11 as 12. The
  // percentage is right-aligned in four columns, which keeps "Read" in place from "5%" to "100%".
  // At width 10 the text is cut on the right and its first ten characters remain.
  const Case cases[] = {
      {80, -1, "---", "normal", "HST: (00) - - -  --- Read  "},
      {80, 0, "29%", "normal", "HST: (01) - - -  29% Read  "},
      {80, 11, "100%", "inverse", "HST: (12) - - - 100% Read  "},
      {80, 2, "5%", "color", "HST: (03) - - -   5% Read  "},
      {10, 0, "29%", "normal", "HST: (01) "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tail);
    Footbar f;
    f.PercentRead = k.percent;
    Grid g(1, k.width);
    g.Feed(f.Render(k.width, k.position, k.theme));
    EXPECT_EQ(g.WrittenCols(0), k.width);
    // Counts one byte per column, so the row has to be ASCII: the first tail has 27 characters and
    // starts at 80 - 27 = 53.
    EXPECT_EQ(g.Row(0).substr(k.width - k.tail.size()), k.tail);
    EXPECT_EQ(g.At(0, 0).reverse, std::string(k.theme) == "inverse");
  }
}

TEST(HeadbarTest, TitleBlockAndAddressFillTheWidth) {
  struct Case {
    int width;
    const char* url;
    std::string row;
  };
  // At width 40 the title, block, space and 13-character address take 37 columns, leaving three
  // blanks.
  const Case cases[] = {
      {40, "gopher://h/1/", kTitle + "\u259f gopher://h/1/   "},
      {30, "gopher://example.org/1/", kTitle + "\u259f gopher"},
      {24, "gopher://h/", kTitle + "\u259f "},
      {23, "gopher://h/", kTitle + "\u259f"},
      {10, "gopher://h/", "  ((( Marr"},
      {30, "a\tb", kTitle + "\u259f a%09b "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.width);
    Headbar h{kTitle, k.url};
    for (const char* theme : {"normal", "inverse"}) {
      Grid g(1, k.width);
      g.Feed(h.Render(k.width, theme));
      EXPECT_EQ(g.Overflows, 0);
      EXPECT_EQ(g.WrittenCols(0), k.width);
      EXPECT_EQ(g.Row(0), k.row);
    }
  }
}

}  // namespace
