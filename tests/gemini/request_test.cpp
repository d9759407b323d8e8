#include <string>

#include <gtest/gtest.h>

#include "gemini/gemini.hpp"

namespace {

TEST(EncodeQuery, OnlyUnreservedCharactersStayAsTheyAre) {
  const std::pair<std::string, std::string> cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"1% + #x", "1%25%20%2B%20%23x"},
      // Characters that mean something in an address, so no answer can add a
      // query, a fragment or a path of its own.
      {"?&=/#;:@!$'()*,[]", "%3F%26%3D%2F%23%3B%3A%40%21%24%27%28%29%2A%2C%5B%5D"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"\t\r\n", "%09%0D%0A"},
      {"%09", "%2509"},
      {"", ""},
  };
  for (const auto& [answer, want] : cases) EXPECT_EQ(gemini::EncodeQuery(answer), want) << answer;
}

TEST(WithQuery, TheAnswerTakesThePlaceOfTheQuery) {
  const std::string page = "gemini://h.example:1965/a/login";
  const std::pair<std::string, std::string> cases[] = {
      {page, page + "?50"},
      {page + "?25", page + "?50"},
      {page + "?first?second", page + "?50"},
      {page + "#part", page + "?50"},
      {page + "?q#part", page + "?50"},
      {"gemini://h.example:1965/", "gemini://h.example:1965/?50"},
  };
  for (const auto& [address, want] : cases) EXPECT_EQ(gemini::WithQuery(address, "50"), want) << address;
  // Two answers in a row: the second request carries only the second one.
  EXPECT_EQ(gemini::WithQuery(gemini::WithQuery(page, "secret pw"), "25"), page + "?25");
}

TEST(RequestLine, TheAddressAndALineEnd) {
  auto line = gemini::RequestLine("h.example", "1965", "a/b.gmi?x y");
  ASSERT_TRUE(line) << line.error();
  EXPECT_EQ(*line, "gemini://h.example:1965/a/b.gmi?x y\r\n");
  // A line end in the resource cannot end the request early.
  line = gemini::RequestLine("h", "1965", "a\r\nb\tc\x7F");
  ASSERT_TRUE(line) << line.error();
  EXPECT_EQ(*line, "gemini://h:1965/a%0D%0Ab%09c%7F\r\n");
}

TEST(RequestLine, AddressesPastTheLimitAreNotWritten) {
  const std::string prefix = "gemini://h:1965/";
  const std::string longest(gemini::MaxRequestBytes - prefix.size(), 'x');
  auto line = gemini::RequestLine("h", "1965", longest);
  ASSERT_TRUE(line) << line.error();
  EXPECT_EQ(line->size(), gemini::MaxRequestBytes + 2);

  line = gemini::RequestLine("h", "1965", longest + "x");
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error(), "The address is too long for a gemini request (1025 bytes, at most 1024): "
                          "nothing was sent");
  // Counted as written: one control character takes three bytes.
  EXPECT_FALSE(gemini::RequestLine("h", "1965", longest.substr(2) + "\t"));
}

}  // namespace
