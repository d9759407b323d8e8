/*
 * Checks the text that dump::LaidOut makes of a page for a given width. Each test builds a Page,
 * from a parsed gopher menu or from plain text through pageAt, and compares the wrapped lines, the
 * closing list of references, or the absence of escape characters.
 */
#include "dump/dump.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/page.hpp"
#include "core/url.hpp"
#include "gopher/gopher.hpp"

namespace {

// The address must parse: a fatal ASSERT cannot be used in a function that returns a value, so a
// failed EXPECT is only recorded and *u is still read.
Page pageAt(const std::string& address, std::string text, LinkList links = {}) {
  Result<Url> u = MakeUrl(address, "gopher");
  EXPECT_TRUE(u) << address;
  return MakePage(*u, std::move(text), std::move(links));
}

TEST(LaidOut, AMenuHasItsNumbersInTheTextAndItsAddressesAfterIt) {
  Result<Url> u = MakeUrl("gopher://h.example/1/", "gopher");
  ASSERT_TRUE(u);
  // The "i" line gives text but no link, so the numbering starts with About as 1.
  Document doc = gopher::parseMap(std::string_view(
      "iWelcome\tfake\t(NULL)\t0\r\n"
      "0About\t/about.txt\th.example\t70\r\n"
      "1Holes\t/holes\tother.example\t7070\r\n"));
  Page pg = MakePage(*u, std::move(doc.Text), std::move(doc.Links), std::move(doc.Prefixes));
  const std::string out = dump::LaidOut(pg, 80);
  // The lines are the screen's, starts put back.
  EXPECT_NE(out.find("About"), std::string::npos) << out;
  EXPECT_NE(out.find("1"), std::string::npos) << out;
  const std::string refs =
      "\n\nReferences\n\n"
      "1. gopher://h.example:70/0/about.txt\n"
      "2. gopher://other.example:7070/1/holes\n";
  // Guards the subtraction below: with a shorter output the unsigned difference would wrap and
  // substr would throw.
  ASSERT_GE(out.size(), refs.size());
  EXPECT_EQ(out.substr(out.size() - refs.size()), refs) << out;
  EXPECT_EQ(out.find('\033'), std::string::npos);
}

TEST(LaidOut, PlainTextIsWrappedForTheWidthAndCarriesNoControlSequence) {
  struct Case {
    const char* why;
    std::string text;
    int widthCols;
    std::string out;
  };
  // At 11 columns the 26 letters break into 11, 11 and 4.
  const Case cases[] = {
      {"lines as wide as the terminal", "abcdefghijklmnopqrstuvwxyz\n", 11,
       "abcdefghijk\nlmnopqrstuv\nwxyz\n"},
      {"blank lines at the end are left out", "one\n\ntwo\n\n\n\n", 80, "one\n\ntwo\n"},
      {"colour sequences are dropped", "\033[31mred\033[0m plain\n", 80, "red plain\n"},
      {"an empty text is empty", "", 80, ""},
  };
  for (const Case& c : cases) {
    Page pg = pageAt("gopher://h/0/t", c.text);
    EXPECT_EQ(dump::LaidOut(pg, c.widthCols), c.out) << c.why;
  }
  // A lone escape shows as a picture, never as itself.
  Page lone = pageAt("gopher://h/0/t", "a\033b\033[2Jc\n");
  EXPECT_EQ(dump::LaidOut(lone, 80).find('\033'), std::string::npos);
}

TEST(LaidOut, AReferenceShowsItsControlCharactersAsPictures) {
  // The link goes in as raw text with an escape inside, so the list of references has to clean it
  // by itself; the page's text holds none.
  Page pg = pageAt("gopher://h/0/t", "see [1]\n", LinkList{"gopher://h/0/a\033[2Jb"});
  const std::string out = dump::LaidOut(pg, 80);
  EXPECT_EQ(out.find('\033'), std::string::npos) << out;
  EXPECT_NE(out.find("1. gopher://h/0/a"), std::string::npos) << out;
}

}  // namespace
