/*
 * Checks the conversion of text from a named character set to UTF-8, and the test for names that
 * already mean UTF-8 or ASCII. ToUtf8 returns either the text or an error message, and its third
 * argument limits the size of the result in bytes. Undecodable input is not an error: it becomes
 * U+FFFD, while an unknown name or too long a result is one.
 */
#include "text/charset.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// 1048576 bytes, well above the 200000 of the longest result here, so the limit plays no part
// where this is passed.
constexpr std::size_t plenty = 1 << 20;

TEST(ToUtf8, ReadsTheNamedCharacterSet) {
  struct Case {
    const char* name;
    std::string charset, bytes, want;
  };
  // Input holding zero bytes needs an explicit length, or the string would end at the first one.
  const Case cases[] = {
      {"latin 1", "iso-8859-1", "Caf\xE9", "Caf\xC3\xA9"},
      {"names in any case", "ISO-8859-1", "\xE9", "\xC3\xA9"},
      {"an alias", "Latin1", "\xE9", "\xC3\xA9"},
      {"windows quotes and euro", "windows-1252", "\x93" "a\x94 \x80",
       "\xE2\x80\x9C" "a\xE2\x80\x9D \xE2\x82\xAC"},
      {"two bytes a character", "UTF-16LE", std::string("h\0\xE9\0", 4), "h\xC3\xA9"},
      {"a stateful set ends in its first state", "ISO-2022-JP", "\x1B$B$3\x1B(Bx", "\xE3\x81\x93x"},
      // What a set has no character for becomes U+FFFD, and the rest is read.
      {"a byte no character", "windows-1252", "a\x81" "b", "a\xEF\xBF\xBD" "b"},
      {"a character cut off at the end", "SHIFT_JIS", "a\x82", "a\xEF\xBF\xBD"},
      {"nothing", "iso-8859-1", "", ""},
      // UTF-8 under a spelling the converter reads as UTF-8: what it lets
      // through that is not UTF-8 (a lead past U+10FFFF) becomes U+FFFD.
      {"UTF-8 spelled otherwise", "utf)8", "\xF7\x97\x9A\x8D \xC3\xA9",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xC3\xA9"},
  };
  for (const Case& c : cases) {
    auto got = text::ToUtf8(c.bytes, c.charset, plenty);
    ASSERT_TRUE(got) << c.name << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(ToUtf8, TextLongerThanOneStepOfTheConverter) {
  const std::string latin(100000, '\xE9');
  auto got = text::ToUtf8(latin, "iso-8859-1", plenty);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->size(), 2 * latin.size());
  // Finds a U+FFFD or other foreign byte left where two steps of the conversion meet.
  EXPECT_EQ(got->find_first_not_of("\xC3\xA9"), std::string::npos);
}

TEST(ToUtf8, UnknownSetsAndOverlongTextsAreErrors) {
  const std::pair<std::string, std::string> unknown[] = {
      {"x-unheard-of", "unknown character set \"x-unheard-of\""},
      // The converter's own options are no part of a name.
      {"latin1//TRANSLIT", "unknown character set \"latin1//TRANSLIT\""},
      {"latin1 x", "unknown character set \"latin1 x\""},
      {"", "unknown character set \"\""},
      {"\x1B[2J", "unknown character set \"\\x1b[2J\""},
  };
  for (const auto& [charset, error] : unknown) {
    auto got = text::ToUtf8("abc", charset, plenty);
    ASSERT_FALSE(got) << charset;
    EXPECT_EQ(got.error(), error);
  }
  // The limit is inclusive: two characters of two bytes fit in 4, while three need 6.
  EXPECT_TRUE(text::ToUtf8("\xE9\xE9", "iso-8859-1", 4));
  auto got = text::ToUtf8("\xE9\xE9\xE9", "iso-8859-1", 4);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "the text takes more than 4 bytes in UTF-8");
}

TEST(IsUtf8Charset, UnicodeAndAsciiInAnyCase) {
  for (const char* name : {"utf-8", "UTF-8", "Utf8", "us-ascii", "US-ASCII", "ascii"}) {
    EXPECT_TRUE(text::IsUtf8Charset(name)) << name;
  }
  // The name is matched whole, so a trailing space is enough to miss.
  for (const char* name : {"iso-8859-1", "utf-16", "utf-8 ", ""}) {
    EXPECT_FALSE(text::IsUtf8Charset(name)) << name;
  }
}

}  // namespace
