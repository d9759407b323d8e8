// The composed screen, seen through a small terminal model: layout, theme
// attributes, the panel beside the page, the message line and the two bars.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "shell/fixture.hpp"
#include "shell/progress.hpp"
#include "fixtures/grid.hpp"

namespace {

// 22 columns wide, so in the top bar the block stands in column 22 and the address begins in
// column 24.
const std::string kTitle = "  ((( Marrowfern )))  ";

enum class Panel { Closed, Unfocused, Focused };

struct ComposeCase {
  const char* theme;
  Panel panel;
  int width;
  // Stated per case instead of computed, so the expectation does not repeat the rule it checks.
  bool panelDim = false;  // the panel's text is dim (an unfocused panel outside "color")
};

std::string caseName(const ComposeCase& k) {
  const char* p = k.panel == Panel::Closed ? "closed" : k.panel == Panel::Focused ? "focused" : "unfocused";
  return std::string(k.theme) + "/" + p + "/" + std::to_string(k.width);
}

class ComposeTest : public ShellTest {
 protected:
  // The client and the grid must have the same size: Compose lays out for the client's size, and
  // the grid counts whatever runs past its own edges as overflows or scrolls.
  Grid compose(int rows, int cols) {
    c().Resize(rows, cols);
    Grid g(rows, cols);
    g.Feed(c().Compose());
    return g;
  }
};

TEST_F(ComposeTest, ThemesPanelAndWidthGiveTheirLayoutAndAttributes) {
  // Each theme is paired with each panel state at two widths, one on either side of the panel's 40
  // columns. At 100 the page keeps 60 columns beside the panel; at 30 an open panel takes the
  // whole width.
  const ComposeCase cases[] = {
      {"normal", Panel::Closed, 100},   {"normal", Panel::Unfocused, 100, true}, {"normal", Panel::Focused, 100},
      {"normal", Panel::Closed, 30},    {"normal", Panel::Unfocused, 30, true},  {"normal", Panel::Focused, 30},
      {"inverse", Panel::Closed, 100},  {"inverse", Panel::Unfocused, 100, true}, {"inverse", Panel::Focused, 100},
      {"inverse", Panel::Closed, 30},   {"inverse", Panel::Unfocused, 30, true}, {"inverse", Panel::Focused, 30},
      {"color", Panel::Closed, 100},    {"color", Panel::Unfocused, 100},  {"color", Panel::Focused, 100},
      {"color", Panel::Closed, 30},     {"color", Panel::Unfocused, 30},   {"color", Panel::Focused, 30},
  };
  for (const ComposeCase& k : cases) {
    SCOPED_TRACE(caseName(k));
    newClient(kTitle);
    const std::string theme = k.theme;
    const bool inverse = theme == "inverse";
    defaultOptions()["theme"] = theme;
    c().Resize(c().Height(), k.width);
    addPage(30);
    ASSERT_TRUE(c().Marks().Add({"gopher://example.org/", "Site", "one"}));
    if (k.panel != Panel::Closed) c().Marks().ToggleOpen();
    // Opening the panel also gives it the focus, so the unfocused state needs this second toggle.
    if (k.panel == Panel::Unfocused) c().Marks().ToggleFocused();
    c().TopBar().url = "gopher://example.org/1/";
    c().SetMessage("hello", false);

    Grid g = compose(24, k.width);
    EXPECT_EQ(g.StrayControls, 0);
    EXPECT_EQ(g.Overflows, 0);
    EXPECT_EQ(g.Scrolls, 0);
    // Each row has to write all its columns, because a frame is drawn over the last one without
    // clearing the screen first. A short row would leave old text standing.
    for (int r = 0; r < 24; ++r) EXPECT_EQ(g.WrittenCols(r), k.width) << "row " << r;

    // Top bar: title, block, then the address; one of the two in reverse.
    EXPECT_EQ(g.Row(0).substr(0, kTitle.size() + 3), kTitle + "\u259f");
    // Title and address have opposite attributes: in "inverse" the title is reversed, in the other
    // themes the address is.
    EXPECT_EQ(g.At(0, 0).reverse, inverse);
    EXPECT_EQ(g.At(0, 24).reverse, !inverse);
    EXPECT_EQ(g.At(0, 24).ch, "g");

    // Page text, left of the panel or alone.
    const bool textShown = k.panel == Panel::Closed || k.width > 40;
    // At width 30 an open panel leaves the page no columns, so there is text to look for only when
    // the panel is closed or the screen is wider than 40.
    if (textShown) {
      EXPECT_EQ(g.Row(2).substr(0, 6), "line 1");
      EXPECT_EQ(g.At(2, 0).reverse, inverse);
    }

    // The panel: top edge on the first body row, the bookmark on the next.
    if (k.panel != Panel::Closed) {
      const bool focused = k.panel == Panel::Focused;
      // The panel's left edge: column 60 on a width of 100, column 0 on a width of 30.
      const int pc = k.width > 40 ? k.width - 40 : 0;
      EXPECT_EQ(g.At(1, pc).ch, focused ? "\u259e" : "\u254e");
      // The bookmark's text takes 12 columns and the two edges one each, hence the 14. That leaves
      // 26 blanks in a 40-column panel and 16 in a 30-column one before the right edge.
      EXPECT_EQ(g.Row(2).substr(g.Row(2).find("[0]")), std::string("[0] Site one") +
                                                          std::string((k.width > 40 ? 40 : k.width) - 14, ' ') +
                                                          (focused ? "\u2590" : " "));
      // One column in from the edge is where the bookmark's text starts.
      EXPECT_EQ(g.At(2, pc + 1).dim, k.panelDim);
      EXPECT_EQ(g.At(2, pc + 1).reverse, inverse);
      // The column just left of the panel belongs to the page, which must not pick up the dimming
      // of an unfocused panel.
      if (textShown) {
        EXPECT_FALSE(g.At(2, pc - 1).dim);
      }
    }

    // Message line and bottom bar.
    EXPECT_EQ(g.Row(22).substr(0, 5), "hello");
    // The message line is reversed where the page is not, and the bottom bar follows the page. The
    // bar must not be dim either, so the panel's attributes have to end with the panel.
    EXPECT_EQ(g.At(22, 0).reverse, !inverse);
    EXPECT_EQ(g.At(23, k.width - 2).reverse, inverse);
    EXPECT_FALSE(g.At(23, k.width - 2).dim);
  }
}

TEST_F(ComposeTest, EmptyHistoryShowsBlankBodyAndSlotZero) {
  Grid g = compose(24, 80);
  for (int r = 1; r <= 21; ++r) EXPECT_EQ(g.Row(r), std::string(80, ' ')) << "row " << r;
  const std::string bar = "HST: (00) - - -  --- Read  ";
  // The bar's text is 27 columns long and ends at the right edge, so on 80 columns it starts at
  // column 53.
  EXPECT_EQ(g.Row(23).substr(80 - bar.size()), bar);
}

TEST_F(ComposeTest, TwentyFourRowsPutMessageOnRowTwentyThree) {
  addPage(100);
  c().SetMessage("note", false);
  Grid g = compose(24, 80);
  EXPECT_EQ(g.Row(1).substr(0, 6), "line 0");
  EXPECT_EQ(g.Row(21).substr(0, 7), "line 20");
  EXPECT_EQ(g.Row(22).substr(0, 4), "note");
  // The slot now reads 01, but the percentage stays at dashes: composing does not work it out,
  // SetPercentRead does.
  EXPECT_EQ(g.Row(23).find("HST: (01) - - -  --- Read  "), 80u - 27u);
}

// Colour sequences and find marks take no columns: the row is widened by
// their length, so it still fills the screen, beside the panel too.
TEST_F(ComposeTest, EscapeSequencesTakeNoColumns) {
  struct Case {
    const char* theme;
    bool panel;
  };
  for (Case k : {Case{"color", false}, Case{"color", true}, Case{"normal", true}, Case{"inverse", true}}) {
    SCOPED_TRACE(std::string(k.theme) + (k.panel ? " panel" : ""));
    defaultOptions()["theme"] = k.theme;
    newClient(kTitle);
    c().Resize(c().Height(), 100);
    Url u;
    u.Scheme = "gopher";
    u.Full = "gopher://h/0/x";
    Page pg = MakePage(u, "\033[1mbold\033[0m and more text\nsecond", {});
    // The term has to be on the page before it is composed, so that the row carries the mark's
    // sequences as well as the text's own.
    pg.SearchTerm = "more";
    c().History().Add(std::move(pg));
    if (k.panel) c().Marks().ToggleOpen();
    Grid g = compose(24, 100);
    EXPECT_EQ(g.StrayControls, 0);
    EXPECT_EQ(g.WrittenCols(1), 100);
    // "bold and " is 9 columns once its sequences are left out, so the mark starts in column 9.
    EXPECT_EQ(g.Row(1).find("more"), 9u);
    // The text's own sequences take effect in the "color" theme alone; in the others the word
    // appears without its bold.
    EXPECT_EQ(g.At(1, 0).bold, std::string(k.theme) == "color");
    if (k.panel) {
      EXPECT_EQ(g.At(1, 60).ch, "\u259e");
    }
    // A mark is the opposite of the text around it: reversed on a normal page, not reversed on an
    // inverse one.
    EXPECT_NE(g.At(1, 9).reverse, std::string(k.theme) == "inverse");
  }
}

// A mark cut off at the panel's edge must not colour the panel.
TEST_F(ComposeTest, FindMarkCutAtThePanelEdgeStaysOutOfThePanel) {
  for (const char* theme : {"normal", "inverse"}) {
    SCOPED_TRACE(theme);
    defaultOptions()["theme"] = theme;
    newClient(kTitle);
    Url u;
    u.Scheme = "gopher";
    // Beside the panel the page has 60 columns, and 58 dots put the word in columns 58 to 63. Only
    // its first two letters fit, so the end of the mark falls in the part that is cut away.
    Page pg = MakePage(u, std::string(58, '.') + "needle" + std::string(20, '.'), {});
    pg.SearchTerm = "needle";
    c().History().Add(std::move(pg));
    c().Marks().ToggleOpen();
    Grid g = compose(24, 100);
    EXPECT_NE(g.At(1, 58).reverse, std::string(theme) == "inverse");
    // Columns 60 to 99 are the panel's first row. They must have the theme's own attribute, which
    // they would lose if the mark were still in force after the cut.
    for (int col = 60; col < 100; ++col) {
      EXPECT_EQ(g.At(1, col).reverse, std::string(theme) == "inverse") << "column " << col;
    }
  }
}

// Wide, zero-width and joined characters on every row: each row fills the
// terminal exactly as a terminal lays the characters out, a wide character
// moves whole to the next line, and the panel's edges keep their columns.
TEST_F(ComposeTest, WideCharactersFillEveryRowExactly) {
  std::string ideographs;
  for (int i = 0; i < 10; ++i) ideographs += "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 30 wide
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  const std::string flag = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";
  const std::string content = ideographs + "\n" + "ok \xF0\x9F\x98\x80 " + family + " " + flag +
                              "\n" + "cafe\xCC\x81 " + "x\xE6\x97\xA5y\n";
  // With the panel open these widths leave the page 0, 1 and 40 columns. 41 also gives an odd row,
  // where a two-column character cannot fill the last column.
  for (int width : {40, 41, 80}) {
    for (bool panel : {false, true}) {
      SCOPED_TRACE(std::to_string(width) + (panel ? " panel" : ""));
      newClient(kTitle);
      c().Resize(c().Height(), width);
      Url u;
      u.Scheme = "local";
      c().History().Add(MakePage(u, content, {}));
      ASSERT_TRUE(c().Marks().Add({"gopher://example.org/", "A", ideographs}));
      if (panel) c().Marks().ToggleOpen();
      c().TopBar().url = "gopher://example.org/1/" + ideographs;
      c().SetMessage(ideographs, false);
      Grid g = compose(24, width);
      EXPECT_EQ(g.Overflows, 0);
      EXPECT_EQ(g.Scrolls, 0);
      EXPECT_EQ(g.StrayControls, 0);
      for (int r = 0; r < 24; ++r) EXPECT_EQ(g.WrittenCols(r), width) << "row " << r;
      EXPECT_EQ(g.Row(0).substr(0, kTitle.size() + 3), kTitle + "\u259f");
      const int shown = panel ? (width > 40 ? width - 40 : 0) : width;
      // An ideograph is 3 bytes and 2 columns. For 41 columns this expects 20 of them (60 bytes)
      // and one blank, and for a single column just the blank. At 80 the substr stops at the 30
      // there are, so only the text's own part of the row is compared.
      const std::string body = ideographs.substr(0, shown / 2 * 3) + std::string(shown % 2, ' ');
      EXPECT_EQ(g.Row(1).substr(0, body.size()), body);
      // The message is one line and does not wrap: 20 ideographs fit on 40 columns, 20 and a blank
      // on 41, and on 80 all 30 are followed by 20 blanks.
      const int fitted = std::min(width / 2, 30);
      EXPECT_EQ(g.Row(22), ideographs.substr(0, fitted * 3) + std::string(width - 2 * fitted, ' '))
          << "the message line";
      if (panel) {
        const int left = width > 40 ? width - 40 : 0;
        // Rows 1 and 21 hold the corners and the rows between them the sides. Checking both edges
        // on each row catches a wide character that pushes one of them out of its column.
        for (int r = 1; r <= 21; ++r) {
          EXPECT_EQ(g.At(r, left).ch, r == 1 ? "\u259e" : r == 21 ? "\u259a" : "\u258c") << "row " << r;
          EXPECT_EQ(g.At(r, width - 1).ch, r == 1 ? "\u259c" : r == 21 ? "\u259f" : "\u2590") << "row " << r;
        }
      }
    }
  }
}

TEST_F(ComposeTest, NarrowTerminalsNeverRunPastTheEdge) {
  addPage(5);
  c().TopBar().url = "gopher://example.org/1/";
  for (int width : {1, 10, 23, 24, 25}) {
    SCOPED_TRACE(width);
    // One client serves all the widths, and each pass ends with the panel open. It is closed here
    // so that the first half of the next pass really runs without it.
    if (c().Marks().IsOpen()) c().Marks().ToggleOpen();
    for (bool panel : {false, true}) {
      if (panel) c().Marks().ToggleOpen();
      Grid g = compose(8, width);
      EXPECT_EQ(g.Overflows, 0);
      EXPECT_EQ(g.Scrolls, 0);
      EXPECT_EQ(g.StrayControls, 0);
      for (int r = 0; r < 8; ++r) EXPECT_EQ(g.WrittenCols(r), width) << "row " << r;
    }
  }
}

TEST_F(ComposeTest, DrawHomesTheCursorThenWritesTheWholeScreenOnce) {
  addPage(3);
  c().Draw();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], "\033[0;0H");
  EXPECT_EQ(writes[1], c().Compose());
  // No erase is sent, since the frame itself covers the whole screen.
  EXPECT_EQ(writes[1].find("\033[2J"), std::string::npos);
}

// The frame drawn ahead of a long reply's end is, byte for byte, the one
// the visit draws once the page is added: in every theme, with the panel open
// or not, whether the history is empty or full (the slot stays at 20), and
// whatever message the loading left.
TEST_F(ComposeTest, TheFrameAheadIsTheFrameOfTheAddedPage) {
  std::string text;
  // Sequences, tabs and CR LF ends are mixed in so that both ways of laying out the text have to
  // treat them alike.
  for (int i = 0; i < 3000; ++i) text += "line \033[1m" + std::to_string(i) + "\033[0m\tend\r\n";
  struct Case {
    const char* theme;
    bool panel;
    int pagesBefore;
  } cases[] = {
      {"normal", false, 0}, {"inverse", false, 0}, {"color", false, 0},
      {"normal", true, 3},  {"color", true, 20},   {"inverse", false, 20},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.theme) + (k.panel ? " panel " : " ") + std::to_string(k.pagesBefore));
    defaultOptions()["theme"] = k.theme;
    newClient(kTitle);
    for (int i = 0; i < k.pagesBefore; ++i) addPage(5, "local:///p" + std::to_string(i));
    if (k.panel) {
      ASSERT_TRUE(c().Marks().Add({"gopher://example.org/", "Site", "one"}));
      c().Marks().ToggleOpen();
    }
    c().SetMessage("Loading...", false);
    // The tab has to be shown the same way in the address of both frames.
    Url u = url("gopher://example.org/0/long\tq");
    const bool color = std::string(k.theme) == "color";
    auto [rows, lines] = FirstLinesOf(u, text, nullptr, c().Width() - 1, color, 21);
    // 21 of 2101 lines is just under one percent, which is cut to 0. From there on more lines
    // cannot change the figure, so the percentage is settled before the end of the text is known.
    ASSERT_GE(lines, 2101u);
    ASSERT_EQ(rows.size(), 21u);

    writes.clear();
    // This must come before showPage: the frame has to foretell the history slot the page will get
    // while the history does not hold it yet.
    c().DrawAhead(u, rows, lines);
    const std::vector<std::string> ahead = writes;
    EXPECT_EQ(c().Message().Text(), "Loading...") << "the loading's message stays until the page is added";

    writes.clear();
    c().showPage(MakePage(u, text, {}));
    // Comparing the lists of writes also demands that both frames are sent in the same pieces.
    EXPECT_EQ(ahead, writes);
  }
}

// Drawn ahead of lines that do not yet tell the page's percentage, the bar
// shows none; the rest of the frame is the added page's.
TEST_F(ComposeTest, TheFrameAheadOfAnUnknownLengthShowsNoPercentage) {
  std::string text;
  // About 40 lines give a percentage near 50, and one more line would change it, so the count
  // alone cannot settle the figure.
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\n";
  newClient(kTitle);
  Url u = url("gopher://example.org/0/short");
  auto [rows, lines] =
      FirstLinesOf(u, text, nullptr, c().Width() - 1, false, static_cast<std::size_t>(c().BodyRows()));
  writes.clear();
  c().DrawAhead(u, rows, lines);
  std::string ahead;
  for (const std::string& w : writes) ahead += w;
  writes.clear();
  Page pg = MakePage(u, text, {});
  c().showPage(std::move(pg));
  std::string added;
  for (const std::string& w : writes) added += w;
  const int percent =
      ReadPercent(0, c().Height(), static_cast<int>(c().History().Current()->WrappedContent.size()));
  // Two digits and the percent sign are as wide as the three dashes. Only then can one be replaced
  // by the other below without shifting the rest of the bar.
  ASSERT_TRUE(percent >= 10 && percent < 100) << percent;
  const std::string shown = std::to_string(percent) + "% Read";
  ASSERT_NE(added.find(shown), std::string::npos) << added;
  added.replace(added.find(shown), shown.size(), "--- Read");
  EXPECT_EQ(ahead, added);
}

TEST_F(ComposeTest, NothingIsDrawnBeforeTheFirstSizeReading) {
  // A size of zero stands for one not yet read. Not even a cursor movement may be sent then.
  c().Resize(0, 0);
  c().Draw();
  c().DrawMessage();
  EXPECT_EQ(out, "");
}

class MessageTest : public ShellTest {};

TEST_F(MessageTest, StylesFollowThemeAndKind) {
  struct Case {
    const char* theme;
    bool isError;
    // The sequence expected before the text. Where it is empty, no reset is expected after it
    // either.
    const char* in;
  };
  // A theme name that is not known gets the same styles as "inverse".
  const Case cases[] = {
      {"normal", false, "\033[7m"},   {"normal", true, "\033[41;1;7m"}, {"color", false, "\033[7m"},
      {"color", true, "\033[41;1;7m"}, {"inverse", false, ""},           {"inverse", true, "\033[31;1m"},
      {"bogus", false, ""},            {"bogus", true, "\033[31;1m"},
  };
  c().Resize(c().Height(), 10);
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.theme) + (k.isError ? " error" : " plain"));
    // The client is not made anew between cases, so a change of theme has to show in the next
    // message it renders.
    defaultOptions()["theme"] = k.theme;
    c().SetMessage("msg", k.isError);
    // The width was set to 10, so the three letters are followed by seven blanks, which come
    // before the reset and so carry the style too.
    std::string want = std::string(k.in) + "msg       " + (*k.in ? "\033[0m" : "");
    EXPECT_EQ(c().RenderMessage(), want);
  }
}

TEST_F(MessageTest, TabsAreStoredAsPercentZeroNine) {
  c().SetMessage("a\tb", true);
  EXPECT_EQ(c().Message().Text(), "a%09b");
  EXPECT_TRUE(c().Message().IsError());
  c().ClearMessage();
  EXPECT_EQ(c().Message().Text(), "");
  EXPECT_FALSE(c().Message().IsError());
}

// A server's error text or a link's address must not steer the terminal.
TEST_F(MessageTest, ControlCharactersFromOutsideAreShownNotObeyed) {
  // Among others this holds an operating system command, a bell, a screen erase, a cursor move, a
  // delete, an 8-bit sequence introducer, a carriage return and a backspace. The literal is split
  // after \x9b because a hex escape would otherwise take in the digits 31.
  const std::string hostile = "x\033]52;c;SGVsbG8=\a\033[2J\033[5;5H\x7f\xc2\x9b" "31m\ry\bz";
  c().SetMessage(hostile, true);
  Grid g(1, 80);
  g.Feed(c().RenderMessage());
  EXPECT_EQ(g.StrayControls, 0);
  EXPECT_EQ(g.Bells, 0);
  EXPECT_EQ(g.WrittenCols(0), 80);
  // The error style itself must still work: only the controls within the text are made harmless,
  // not those the line puts around it.
  EXPECT_TRUE(g.At(0, 0).bg == 41 && g.At(0, 0).reverse);

  // Set directly, the address does not pass through SetMessage, so the bar has to deal with the
  // controls when it renders.
  c().TopBar().url = hostile;
  Grid top(1, 80);
  top.Feed(c().TopBar().Render(80, "normal"));
  EXPECT_EQ(top.StrayControls, 0);
  EXPECT_EQ(top.Bells, 0);
  EXPECT_EQ(top.WrittenCols(0), 80);
}

TEST_F(MessageTest, LongMessagesAreCutToTheWidth) {
  c().SetMessage(std::string(200, 'm') + "\u00e9", false);
  Grid g(1, 80);
  g.Feed(c().RenderMessage());
  EXPECT_EQ(g.Overflows, 0);
  EXPECT_EQ(g.Row(0), std::string(80, 'm'));
}

TEST_F(MessageTest, OneLineDrawsGoToTheMessageRow) {
  c().SetMessage("hi", false);
  c().DrawMessage();
  EXPECT_EQ(out, "\033[23;0H" + c().RenderMessage());
  clearOutput();
  // This erases the row on the terminal without drawing the message again.
  c().ClearMessageLine();
  EXPECT_EQ(out, "\033[23;0H\033[2K");
}

// What has arrived is drawn only once due, only when it reads differently
// and never before the first byte. The quiet time and the step are given as
// zero or an hour, so nothing waits on the clock.
TEST_F(MessageTest, LoadMeterShowsWhatHasArrivedOnceDue) {
  using namespace std::chrono_literals;
  // After the client and the text come the quiet time and the step between two lines. Reached
  // takes the bytes so far and the expected total, 0 when that is unknown.
  LoadMeter quiet(c(), "Loading...", 1h, 0ms);
  quiet.Reached(5000, 0);
  EXPECT_EQ(out, "") << "before the load has run for its quiet time";

  LoadMeter meter(c(), "Loading...", 0ms, 0ms);
  meter.Reached(0, 0);
  EXPECT_EQ(out, "") << "before the first byte";
  meter.Reached(1500, 0);
  expectMessage("Loading... 1.5 KB", false);
  EXPECT_EQ(out, "\033[23;0H" + c().RenderMessage());
  clearOutput();
  // 1550 bytes still reads as 1.5 KB, so the line would be the same and is not sent again.
  meter.Reached(1550, 0);
  EXPECT_EQ(out, "") << "a line that reads the same";
  // With a total, the line adds it and the share: 2500 of 10000 is 25%.
  meter.Reached(2500, 10000);
  expectMessage("Loading... 2.5 KB of 10.0 KB (25%)", false);

  // The step does not hold back the first line, only those after it. 9000 bytes would read
  // differently, yet nothing is drawn within the hour.
  LoadMeter stepped(c(), "Saving a.bin ...", 0ms, 1h);
  stepped.Reached(1000, 0);
  expectMessage("Saving a.bin ... 1.0 KB", false);
  clearOutput();
  stepped.Reached(9000, 0);
  EXPECT_EQ(out, "") << "a second line within the step";
}

TEST(ReadPercent, SinglePrecisionAndLimits) {
  struct Case {
    int scroll, height, lines, want;
  };
  // The last line in view is the scroll position plus the height less three rows for the bars and
  // the message: 8 + 24 - 3 = 29 of 100. Results are held between 0 and 100, so position 90 still
  // gives 100 and a height of 0 gives 0. A page without lines counts as read.
  const Case cases[] = {
      {8, 24, 100, 29},   // double precision would give 28
      {0, 24, 100, 21},   {79, 24, 100, 100}, {90, 24, 100, 100}, {0, 24, 10, 100},
      {0, 24, 20, 100},   {0, 24, 21, 100},   {0, 24, 42, 50},    {0, 2, 0, 100},
      {0, 0, 5, 0},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(ReadPercent(k.scroll, k.height, k.lines), k.want)
        << k.scroll << " of " << k.lines << " on " << k.height;
  }
}

TEST_F(MessageTest, ClientPercentComesFromTheCurrentPage) {
  c().SetPercentRead();
  EXPECT_EQ(c().FootBar().PercentRead, "---");  // no page: unchanged
  addPage(100);
  c().History().Current()->ScrollPosition = 8;
  c().SetPercentRead();
  EXPECT_EQ(c().FootBar().PercentRead, "29%");
  c().History().Current()->ScrollPosition = 79;
  c().SetPercentRead();
  EXPECT_EQ(c().FootBar().PercentRead, "100%");
}

// After a resize the percentage must describe the lines the new frame shows,
// not those of the old width.
TEST_F(MessageTest, ClientPercentUsesTheLinesOfThePresentWidth) {
  std::string content;
  // At 79 columns each 150-character line wraps into two, giving 200 lines, of which 21 are 10.5%,
  // cut to 10.
  for (int i = 0; i < 100; ++i) content += std::string(150, 'x') + (i < 99 ? "\n" : "");
  Url u;
  u.Scheme = "local";
  Page pg = MakePage(u, content, {});
  pg.WrapContent(79, false);
  ASSERT_EQ(pg.WrappedContent.size(), 200u);
  c().History().Add(std::move(pg));
  c().SetPercentRead();
  EXPECT_EQ(c().FootBar().PercentRead, "10%");
  // At 200 columns the lines no longer wrap, so 21 of 100 are in view. No frame is composed in
  // between, so the new line count cannot depend on drawing.
  c().Resize(c().Height(), 200);
  c().SetPercentRead();
  EXPECT_EQ(c().FootBar().PercentRead, "21%");
  // Height alone counts as well: 30 rows show 27 lines of the 100.
  c().Resize(30, c().Width());
  c().SetPercentRead();
  EXPECT_EQ(c().FootBar().PercentRead, "27%");
}

class SizeTest : public ShellTest {};

TEST_F(SizeTest, SttySizeGivesRowsThenColumns) {
  struct Case {
    const char* output;
    int rows, cols;
  };
  // A number that is missing or cannot be read becomes 0, so "24" alone still gives its rows.
  const Case cases[] = {
      {"24 80\n", 24, 80}, {"  50   132 \n", 50, 132}, {"abc\n", 0, 0}, {"24\n", 24, 0}, {"", 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.output);
    sttySize = k.output;
    c().FirstSize();
    EXPECT_EQ(std::make_pair(c().Height(), c().Width()), std::make_pair(k.rows, k.cols));
  }
  EXPECT_EQ(ran.back(), "stty size");
}

TEST_F(SizeTest, UnreadableSizeEndsTheProgramWithStatusFive) {
  sttyStatus = 1;
  // In these tests an exit arrives as an exception carrying the status. Should FirstSize return
  // instead, FAIL reports it.
  try {
    c().FirstSize();
    FAIL() << "no exit";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.code, 5);
  }
  EXPECT_NE(out.find("Fatal error: Unable to retrieve terminal size\n"), std::string::npos);
}

}  // namespace
