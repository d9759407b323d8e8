#include "text/document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/shown.hpp"

namespace {

// A menu's run of addresses that share most of their bytes: some the same,
// some the one before cut short or gone on, over 128 of them (more than two
// runs between links kept whole), sharing more than 127 bytes.
std::vector<std::string> sharingLinks() {
  std::vector<std::string> out;
  const std::string longBase = "gopher://h:70/1/" + std::string(200, 'd') + "/";
  for (int i = 0; i < 140; ++i) out.push_back((i % 3 ? longBase : "gopher://h:70/0/x") + std::to_string(i * 7));
  out.insert(out.begin() + 5, out[4]);
  out.insert(out.begin() + 9, out[8].substr(0, 20));
  out.insert(out.begin() + 10, out[8] + "more");
  out.insert(out.begin() + 16, "");
  out.insert(out.begin() + 17, out[18]);
  return out;
}

TEST(LinkList, KeepsEveryLinkAsItWasAddedEmptyOnesToo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {"", "a"},
      {"gopher://h:70/1/", "", "", std::string("x\0y", 3)},
      {std::string(300, 'l'), "b"},
      {"gopher://h:70/1/a", std::string("gopher://h:70/1/a\0\x80\xff", 20), "gopher://h:70/1/a"},
      sharingLinks()};
  for (const auto& links : cases) {
    const LinkList list(links);
    EXPECT_EQ(list.size(), links.size());
    EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()), links);
    for (std::size_t i = 0; i < links.size(); ++i) EXPECT_EQ(list[i], links[i]) << "link " << i;
    LinkList added;
    for (const std::string& l : links) added.AddWith([&](std::string& out) { out += l; });
    EXPECT_EQ(added, list);
  }
  EXPECT_FALSE(LinkList({"a", "b"}) == (std::vector<std::string>{"a", "bc"}));
  EXPECT_FALSE(LinkList({"ab"}) == (LinkList{"a", "b"})) << "the same bytes split otherwise";
}

// A menu's line starts: an entry's number in two columns at least, then its
// natural width; each kind found again by its text; the lines after those
// told have none; the widest start follows the numbers told.
TEST(LinePrefixes, WritesAndPutsBackEachLinesStart) {
  LinePrefixes p;
  const std::uint8_t entry = p.KindOf("(TXT) ", true, "   ");
  const std::uint8_t indent = p.KindOf("    ", false, "");
  EXPECT_EQ(p.KindOf("(TXT) ", true, "   "), entry);
  EXPECT_NE(p.KindOf("(MAP) ", true, "   "), entry);
  ASSERT_NE(entry, LinePrefixes::None);
  ASSERT_NE(indent, LinePrefixes::None);
  char start[LinePrefixes::MaxBytes];
  const struct {
    std::uint8_t kind;
    std::size_t number;
    std::string want;
  } cases[] = {{entry, 1, "(TXT)  1   "}, {entry, 10, "(TXT) 10   "}, {entry, 12345, "(TXT) 12345   "},
               {indent, 7, "    "}};
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(start, p.Write(c.kind, c.number, start)), c.want) << c.number;
    EXPECT_EQ(p.Columns(c.kind, c.number), c.want.size()) << c.number;
  }

  for (std::uint8_t k : {entry, indent, LinePrefixes::None, entry}) p.Add(k);
  EXPECT_EQ(fixture::Shown(p, "a\nb\nc\nd\ne\n"), "(TXT)  1   a\n    b\nc\n(TXT)  2   d\ne\n");
  EXPECT_EQ(p.Widest(), 11u);
  for (int i = 0; i < 98; ++i) p.Add(entry);
  EXPECT_EQ(p.Widest(), 12u) << "a hundredth entry has three digits";

  LinePrefixes many;
  for (int i = 0; i < 255; ++i) ASSERT_NE(many.KindOf(std::to_string(i), false, ""), LinePrefixes::None);
  EXPECT_EQ(many.KindOf("one more", false, ""), LinePrefixes::None);
  EXPECT_EQ(many.KindOf("7", false, ""), 8) << "a kind told before is still found";
}

}  // namespace
