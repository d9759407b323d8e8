#include "load/load.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fixtures/gopher_server.hpp"
#include "gopher/gopher.hpp"
#include "fixtures/lines.hpp"

namespace {

Url gopherUrl(const std::string& port, const char* mime) {
  Url u;
  u.Scheme = "gopher";
  u.Host = "127.0.0.1";
  u.Port = port;
  u.Resource = "/x";
  u.Mime = mime;
  return u;
}

// Keeps the first screens it is handed.
struct rowsSeen : load::Watch {
  std::vector<std::vector<std::string>> shown;
  void FirstScreen(const WrappedLines& rows, std::size_t) override { shown.push_back(fixture::LinesOf(rows)); }
};

}  // namespace

// A page built while its reply comes in pieces has the lines, links and text
// of the reply fetched whole and wrapped at once, whether the wrap is known
// from the start, given once the load runs, or never; the rows shown ahead of
// the reply's end are that page's first lines, in pieces of any size.
TEST(Load, BuildsThePageOfTheWholeReply) {
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) {
    text += "line " + std::to_string(i) + " \033[1;3\n1m caf\xC3\xA9 \xE4\xB8\xAD\t\xFF end\n";
  }
  // Entries and info lines, some wider than the screen, and a line of no
  // kind.
  const auto menuOf = [](std::size_t bytes) {
    std::string menu;
    for (int i = 0; menu.size() < bytes; ++i) {
      menu += "0Entry " + std::to_string(i) + "\t/e" + std::to_string(i) + "\th\t70\r\niinfo\t\tx\t1\r\n";
      if (i % 5 == 2) menu += "1A menu entry whose text runs on past the edge of the screen\t/m\th\t70\r\n";
      if (i % 7 == 3) menu += "iinfo that is wider than the screen and goes on under itself\t\tx\t1\r\nplain\r\n";
    }
    return menu;
  };
  const std::string menu = menuOf(200000);
  const std::string shortMenu = menuOf(90000);
  enum class Wrap { AtStart, Later, Never };
  struct Case {
    const char* name;
    std::string reply;
    const char* mime;
    Wrap wrap;
    std::size_t pieceBytes = 20000;
    int pauseMs = 5;
  } cases[] = {
      {"text, wrap known", text, "0", Wrap::AtStart},
      {"text, wrap given later", text, "0", Wrap::Later},
      {"text, wrap never known", text, "0", Wrap::Never},
      {"menu, wrap known", menu, "1", Wrap::AtStart},
      {"menu, wrap given later", menu, "1", Wrap::Later},
      {"menu, wrap never known", menu, "1", Wrap::Never},
      {"menu by the byte", shortMenu, "1", Wrap::AtStart, 1, 0},
      {"menu in pieces of 7", shortMenu, "1", Wrap::AtStart, 7, 0},
      {"menu in pieces of 40", shortMenu, "1", Wrap::AtStart, 40, 0},
  };
  const load::FirstWrap first{50, true, 21};
  for (const Case& c : cases) {
    fixture::GopherServer srv(c.reply, fixture::Mode::Drip, std::chrono::milliseconds(c.pauseMs),
                              c.pieceBytes);
    const Url u = gopherUrl(srv.port(), c.mime);
    rowsSeen watch;
    Result<load::Loaded> got = [&] {
      load::Load l(u, nullptr, c.wrap == Wrap::AtStart ? std::optional(first) : std::nullopt);
      if (c.wrap == Wrap::Later) l.WrapFor(first);
      return l.Take(watch);
    }();
    ASSERT_TRUE(got) << c.name << ": " << got.error();
    Page& pg = std::get<Page>(*got);
    Document whole = c.mime == std::string("1") ? gopher::parseMap(std::string(c.reply))
                                                : Document{c.reply, {}, {}};
    EXPECT_EQ(pg.RawContent, whole.Text) << c.name;
    EXPECT_EQ(pg.Links, whole.Links) << c.name;
    Page once = MakePage(u, whole.Text, whole.Links, whole.Prefixes);
    once.WrapContent(50, true);
    pg.WrapContent(50, true);
    std::vector<std::string> lines = fixture::LinesOf(once.WrappedContent);
    EXPECT_EQ(fixture::LinesOf(pg.WrappedContent), lines) << c.name;
    if (c.wrap != Wrap::Never) {
      ASSERT_EQ(watch.shown.size(), 1u) << c.name;
      EXPECT_EQ(watch.shown[0], std::vector<std::string>(lines.begin(), lines.begin() + 21)) << c.name;
    } else {
      EXPECT_TRUE(watch.shown.empty()) << c.name;
    }
  }
}

TEST(Load, ReportsAFailedFetch) {
  Url u = gopherUrl("", "0");
  u.Host = "";
  load::Watch none;
  Result<load::Loaded> failed = load::Load(u, nullptr, load::FirstWrap{79, false}).Take(none);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Incomplete request url");
}

// A load given up before its server says anything does not wait for the
// server: the destroying task goes on at once.
TEST(Load, GivenUpWithoutWaitingForTheServer) {
  fixture::GopherServer srv("", fixture::Mode::Silent);
  { load::Load l(gopherUrl(srv.port(), "0"), nullptr); }
  { load::Load l(gopherUrl(srv.port(), "1"), nullptr); }
}

// Only a gopher item fetched as the first visit would fetch it is begun
// early; for a gemini address nothing is, as its pins are not read yet.
TEST(Load, EarlyOnlyForAGopherItemFetchedAtOnce) {
  fixture::GopherServer srv("early");
  const std::string at = "127.0.0.1:" + srv.port();
  struct Case {
    std::string address;
    bool begun;
  } cases[] = {
      {"gopher://" + at + "/0/t", true},  {"gopher://" + at + "/1/m", true},
      {"gopher://" + at + "/7/q", false}, {at + "/0/t", false},
      {"gemini://" + at + "/", false},    {"gopher://" + at + "/9/file.bin", false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<load::Load> l = load::Early(c.address);
    EXPECT_EQ(l != nullptr, c.begun) << c.address;
  }
}
