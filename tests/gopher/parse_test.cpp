#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <map>
#include <random>
#include <string>

#include "gopher/gopher.hpp"
#include "gopher/menu.hpp"
#include "fixtures/menu_entry.hpp"
#include "fixtures/shown.hpp"
#include "fixtures/test_util.hpp"

namespace {

using namespace std::string_literals;
using fixture::EntryLabel;
using fixture::EntryLink;
using gopher::parseMap;

const std::string pad = "           ";  // the eleven columns of an entry's prefix

struct MapCase {
  const char* why;
  std::string reply;
  std::string text;
  std::vector<std::string> links;
};

TEST(ParseMap, LaysOutEachKindOfLine) {
  const MapCase cases[] = {
      {"info line", "iWelcome\tx\th\t70", pad + "Welcome", {}},
      {"info line of two fields", "iHi\t", pad + "Hi", {}},
      {"info line with an empty text", "i\tx", pad, {}},
      {"i without a tab stays", "iWelcome", "iWelcome", {}},
      {"menu entry", "1Docs\t/docs\th\t70", "(MAP)  1   Docs", {"gopher://h:70/1/docs"}},
      {"fields after the fourth ignored", "0Note\t/n\th\t70\t+\tmore", "(TXT)  1   Note",
       {"gopher://h:70/0/n"}},
      {"type without display text", "0\t/n\th\t70", "(TXT)  1   ", {"gopher://h:70/0/n"}},
      {"unknown type links as a binary file", "XDoc\tsel\th\t70", "(?\?\?)  1   Doc", {"gopher://h:70/9sel"}},
      {"high byte as the type links as a binary file", "\x80x\tsel\th\t70", "(?\?\?)  1   x",
       {"gopher://h:70/9sel"}},
      {"four fields starting with i are info", "iNote\t/n\th\t70", pad + "Note", {}},
      {"three fields stay", "0Note\t/n\th", "0Note\t/n\th", {}},
      {"leading tab has no type and stays", "\t/n\th\t70", "\t/n\th\t70", {}},
      {"lone dot", ".", "", {}},
      {"lone dot with CR", ".\r", "", {}},
      {"two dots stay", "..", "..", {}},
      {"final line feed gives a final empty line", "1a\tb\th\t70\n", "(MAP)  1   a\n",
       {"gopher://h:70/1b"}},
      {"empty reply", "", "", {}},
      {"numbers count entries only", "1a\t/a\th\t1\ni-\t\n0b\t/b\th\t2\nplain\n9c\t/c\th\t3",
       "(MAP)  1   a\n" + pad + "-\n(TXT)  2   b\nplain\n(BIN)  3   c",
       {"gopher://h:1/1/a", "gopher://h:2/0/b", "gopher://h:3/9/c"}},
      {"CR LF lines lay out alike, unchanged lines keep their CR",
       "iHi\tx\th\t70\r\n1Docs\t/docs\th\t70\r\nplain\r\n.\r\n",
       pad + "Hi\n(MAP)  1   Docs\nplain\r\n\n", {"gopher://h:70/1/docs"}},
      {"NUL and escape bytes do not disturb the layout", "0a\0\x1b[2J\t/s\th\t70"s,
       "(TXT)  1   a\0\x1b[2J"s, {"gopher://h:70/0/s"}},
  };
  for (const auto& c : cases) {
    auto doc = parseMap(c.reply);
    EXPECT_EQ(fixture::ShownText(doc), c.text) << c.why;
    EXPECT_EQ(doc.Links, c.links) << c.why;
  }
}

TEST(ParseMap, NumbersGrowToTheirNaturalWidth) {
  std::string reply;
  for (int i = 1; i <= 100; ++i) reply += "0e" + std::to_string(i) + "\t/s\th\t70\n";
  auto doc = parseMap(reply);
  ASSERT_EQ(doc.Links.size(), 100u);
  EXPECT_NE(fixture::ShownText(doc).find("\n(TXT)  9   e9\n(TXT) 10   e10\n"), std::string::npos);
  EXPECT_NE(fixture::ShownText(doc).find("\n(TXT) 12   e12\n"), std::string::npos);
  EXPECT_NE(fixture::ShownText(doc).find("\n(TXT) 100   e100\n"), std::string::npos);
}

// The layout written the plain way, a line at a time: the oracle for the fast one.
Document plainLayout(std::string_view reply) {
  Document d;
  const auto lines = fixture::Split(reply, '\n');
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) d.Text += '\n';
    std::string_view line = lines[i];
    std::size_t from = line.find_first_not_of("\r\n");
    std::string_view trimmed = from == std::string_view::npos ? "" : line.substr(from);
    trimmed = trimmed.substr(0, trimmed.find_last_not_of("\r\n") + 1);
    const auto f = fixture::Split(trimmed, '\t');
    if (trimmed == ".") continue;
    if (f.size() >= 2 && f[0].starts_with('i')) {
      d.Text += pad + std::string(f[0].substr(1));
    } else if (f.size() >= 4 && !f[0].empty()) {
      d.Links.push_back(EntryLink(f[2], f[3], f[0].substr(0, 1), f[1]));
      const std::size_t n = d.Links.size();
      d.Text += "(" + EntryLabel(f[0].substr(0, 1)) + ") " + (n < 10 ? " " : "") + std::to_string(n) +
                "   " + std::string(f[0].substr(1));
    } else {
      d.Text += line;
    }
  }
  return d;
}

// Menus made of the pieces that steer the layout: types, tabs, CR and LF at
// either end of a line, lone dots, web selectors, high bytes, and escape
// sequences, some left open at a line's end.
std::string randomMenu(std::mt19937& rng) {
  const char* types[] = {"0", "1", "i", "h", "8", "G", "+", "\x80", "", "."};
  const char* pieces[] = {"",  "x",  "URL:",     "url:w/", "/p", ":", "\r", "\xC3\xA9", "URL:a://b", "70",
                          "\x1b[", "\x1b"};
  const char* ends[] = {"\n", "\r\n", "\r\r\n", "\n\r"};
  std::string menu;
  const int lines = static_cast<int>(rng() % 40);
  for (int i = 0; i < lines; ++i) {
    if (rng() % 8 == 0) menu += '\r';
    menu += types[rng() % std::size(types)];
    const int fields = static_cast<int>(rng() % 7);
    for (int f = 0; f <= fields; ++f) {
      if (f > 0) menu += '\t';
      menu += pieces[rng() % std::size(pieces)];
    }
    menu += ends[rng() % std::size(ends)];
  }
  if (rng() % 2) menu += ".\r\n";
  return menu;
}

// A menu laid out as it arrives, in reads of the given lengths (the last one
// repeated), each read taking no more room than it needs.
Document streamed(std::string_view menu, const std::vector<std::size_t>& reads) {
  gopher::MenuLayout layout;
  for (std::size_t at = 0, i = 0; at < menu.size(); ++i) {
    const std::size_t want = std::min(reads[std::min(i, reads.size() - 1)], menu.size() - at);
    const std::span<char> room = layout.Room(want);
    const std::size_t n = std::min(want, room.size());
    std::memcpy(room.data(), menu.data() + at, n);
    layout.Took(n);
    at += n;
  }
  layout.Room(64);
  layout.Took(0);
  return layout.Finish();
}

TEST(ParseMap, LaysOutRandomMenusAsThePlainLayoutDoes) {
  std::mt19937 rng(10);
  for (int i = 0; i < 2000; ++i) {
    const std::string menu = randomMenu(rng);
    const Document plain = plainLayout(menu);
    std::vector<std::size_t> reads;
    for (int r = 0; r < 8; ++r) reads.push_back(1 + rng() % (r % 2 ? 3 : 40));
    const Document whole = parseMap(menu);
    for (const Document& fast : {whole, streamed(menu, reads)}) {
      ASSERT_EQ(fixture::ShownText(fast), plain.Text) << testing::PrintToString(menu);
      ASSERT_EQ(fast.Links, plain.Links) << testing::PrintToString(menu);
      // Laid out as it arrives, the same starts are left out.
      ASSERT_EQ(fast.Text, whole.Text) << testing::PrintToString(menu);
      ASSERT_TRUE(fast.Prefixes == whole.Prefixes) << testing::PrintToString(menu);
    }
  }
}

// A long menu, whole and as it arrives, in reads of 64 KiB and of odd
// lengths that split CR LF: the same text and links as the plain layout. An
// escape sequence left open at a line's end (the second menu's, near its end)
// ends there.
TEST(ParseMap, LongMenusLayOutAsThePlainLayoutDoes) {
  std::mt19937 rng(3);
  for (const bool openSequence : {false, true}) {
    std::string menu;
    for (int i = 0; menu.size() < (3u << 20); ++i) {
      if (i % 5 == 0) {
        menu += "iInformation line " + std::to_string(i) + "\t\terror.host\t1\r\n";
      } else {
        menu += std::string(1, "01h"[rng() % 3]) + "Entry " + std::to_string(i) + " of the menu\t/dir/" +
                std::to_string(i) + "\texample.org\t70\r\n";
      }
      if (openSequence && menu.size() > (3u << 20) - 4096 && menu.find("0\t\t\t\r\n") == std::string::npos) {
        menu += "i\x1b[\t\r\n0\t\t\t\r\n";
      }
    }
    const Document plain = plainLayout(menu);
    const Document doc = parseMap(menu);
    ASSERT_EQ(fixture::ShownText(doc), plain.Text) << "open sequence: " << openSequence;
    ASSERT_EQ(doc.Links, plain.Links) << "open sequence: " << openSequence;
    for (const std::vector<std::size_t>& reads : {std::vector<std::size_t>{64 << 10},
                                                  std::vector<std::size_t>{4093, 65521}}) {
      const Document arrived = streamed(menu, reads);
      ASSERT_EQ(fixture::ShownText(arrived), plain.Text) << "open sequence: " << openSequence << ", as it arrives";
      ASSERT_EQ(arrived.Links, plain.Links) << "open sequence: " << openSequence << ", as it arrives";
    }
  }
}

// Laid out as it arrives, a long menu is never held whole: once the buffer
// for the reads has grown past the first read, every read goes into it again,
// just past the line still arriving, and the lines it completes are laid out
// at once.
TEST(MenuLayout, ReadsIntoOneSmallBufferWhileItArrives) {
  std::string menu;
  for (int i = 0; menu.size() < (3u << 20); ++i) {
    menu += "0Entry " + std::to_string(i) + "\t/a/longer/path/to/item" + std::to_string(i) +
            "\tgopher.example.org\t70\r\n";
  }
  gopher::MenuLayout layout;
  const char* buffer = nullptr;
  std::size_t lines = 0;
  for (std::size_t at = 0, reads = 0; at < menu.size(); ++reads) {
    const std::span<char> room = layout.Room(64 << 10);
    if (reads == 1) buffer = room.data();
    if (reads > 1) {
      ASSERT_LT(static_cast<std::size_t>(std::abs(room.data() - buffer)), 256u) << "read " << reads;
    }
    const std::size_t n = std::min(room.size(), menu.size() - at);
    std::memcpy(room.data(), menu.data() + at, n);
    layout.Took(n);
    at += n;
    lines += static_cast<std::size_t>(std::count(menu.begin() + at - n, menu.begin() + at, '\n'));
    ASSERT_EQ(layout.PrefixesSoFar().size(), lines) << "lines laid out after read " << reads;
  }
  layout.Room(1);
  layout.Took(0);
  const Document doc = layout.Finish();
  EXPECT_EQ(fixture::ShownText(doc), plainLayout(menu).Text);
}

TEST(BuildLink, AddressByItemType) {
  struct Case {
    const char* gtype;
    const char* selector;
    std::string want;
  } cases[] = {
      {"1", "/docs", "gopher://h:70/1/docs"},
      {"0", "", "gopher://h:70/0"},
      {"8", "/ignored", "telnet://h:70"},
      {"T", "x", "telnet://h:70"},
      {"G", "/", "gemini://h:70/"},
      {"G", "a", "gemini://h:70/a"},
      {"G", "", "gemini://h:70/"},
      {"h", "URL:https://w/", "https://w/"},
      // The "URL:" prefix in any case; the address after it as it stands.
      {"h", "url:w", "http://w"},
      {"h", "Url:a:b", "http://a:b"},
      {"h", "URL:", "http://"},
      {"h", "URL", "gopher://h:70/hURL"},
      {"h", "URLS:x", "gopher://h:70/hURLS:x"},
      {"h", "URL:://w", "http://://w"},
      {"h", "/p.html", "gopher://h:70/h/p.html"},
      {"h", "/URL:x", "gopher://h:70/h/URL:x"},
      {"1", "URL:https://w/", "gopher://h:70/1URL:https://w/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EntryLink("h", "70", c.gtype, c.selector), c.want) << c.gtype << " " << c.selector;
  }
  EXPECT_EQ(EntryLink("h", "23", "8", "x"), "telnet://h:23");
  EXPECT_EQ(EntryLink("h", "1965", "G", "/"), "gemini://h:1965/");
}

TEST(ParseMap, EntriesShowTheirTypesLabel) {
  const std::map<std::string, std::string> want = {
      {"0", "TXT"}, {"1", "MAP"}, {"3", "ERR"}, {"4", "BIN"}, {"5", "DOS"}, {"6", "UUE"},
      {"7", "FTS"}, {"8", "TEL"}, {"9", "BIN"}, {"g", "GIF"}, {"G", "GEM"}, {"h", "HTM"},
      {"I", "IMG"}, {"p", "PNG"}, {"s", "SND"}, {"S", "SSH"}, {"T", "TEL"},
      {"+", "???"}, {"\x80", "???"}, {"x", "???"},
  };
  for (const auto& [t, label] : want) {
    EXPECT_EQ(fixture::ShownText(parseMap(t + "e\t/s\th\t70")), "(" + label + ")  1   e") << t;
  }
  for (const char* t : {"i", "+", "", "01", "\x80"}) EXPECT_EQ(EntryLabel(t), "???") << t;
}

}  // namespace
