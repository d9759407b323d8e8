#include "text/document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LinkList, KeepsEveryLinkAsItWasAddedEmptyOnesToo) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {""}, {"", "a"}, {"gopher://h:70/1/", "", "", std::string("x\0y", 3)}, {std::string(300, 'l'), "b"}};
  for (const auto& links : cases) {
    const LinkList list(links);
    EXPECT_EQ(list.size(), links.size());
    EXPECT_EQ(list.ToVector(), links);
    LinkList added;
    for (const std::string& l : links) added.AddWith([&](std::string& out) { out += l; });
    EXPECT_EQ(added, list);
  }
  EXPECT_FALSE(LinkList({"a", "b"}) == (std::vector<std::string>{"a", "bc"}));
  EXPECT_FALSE(LinkList({"ab"}) == (LinkList{"a", "b"})) << "the same bytes split otherwise";
}

}  // namespace
