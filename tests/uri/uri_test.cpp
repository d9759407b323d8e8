/*
 * Pins the behaviour of the uri functions with tables of inputs and exact expected outputs. Each
 * loop feeds its rows to one function and attaches the input to the failure message, so a broken
 * row can be found without a debugger. Reference resolution gets the most rows, then scheme
 * detection, percent decoding and host names. The tests share no state and can run in any order; a
 * new case is usually just a new row.
 */
#include "uri/uri.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of a resolution table. The base is not part of the row: the loop that reads the table
// supplies it.
struct ResolveCase {
  const char* ref;
  const char* want;
};

// The examples of the reference resolution standard, normal and abnormal,
// against a gemini base; fragments are left out of every result.
TEST(Resolve, StandardExamples) {
  // A relative path replaces what follows the last slash of the base path, so "d;p" goes and
  // "../g" becomes /b/c/../g, then /b/g. An empty reference keeps both path and query, "?y"
  // replaces only the query, and "." drops the last segment and the query. Extra ".." segments
  // stop at the root.
  const std::string base = "gemini://a/b/c/d;p?q";
  const ResolveCase cases[] = {
      {"g:h", "g:h"},
      {"g", "gemini://a/b/c/g"},
      {"./g", "gemini://a/b/c/g"},
      {"g/", "gemini://a/b/c/g/"},
      {"/g", "gemini://a/g"},
      {"//g", "gemini://g"},
      {"?y", "gemini://a/b/c/d;p?y"},
      {"g?y", "gemini://a/b/c/g?y"},
      {"#s", "gemini://a/b/c/d;p?q"},
      {"g#s", "gemini://a/b/c/g"},
      {"g?y#s", "gemini://a/b/c/g?y"},
      {";x", "gemini://a/b/c/;x"},
      {"g;x", "gemini://a/b/c/g;x"},
      {"g;x?y#s", "gemini://a/b/c/g;x?y"},
      {"", "gemini://a/b/c/d;p?q"},
      {".", "gemini://a/b/c/"},
      {"./", "gemini://a/b/c/"},
      {"..", "gemini://a/b/"},
      {"../", "gemini://a/b/"},
      {"../g", "gemini://a/b/g"},
      {"../..", "gemini://a/"},
      {"../../", "gemini://a/"},
      {"../../g", "gemini://a/g"},
      // abnormal
      {"../../../g", "gemini://a/g"},
      {"../../../../g", "gemini://a/g"},
      {"/./g", "gemini://a/g"},
      {"/../g", "gemini://a/g"},
      {"g.", "gemini://a/b/c/g."},
      {".g", "gemini://a/b/c/.g"},
      {"g..", "gemini://a/b/c/g.."},
      {"..g", "gemini://a/b/c/..g"},
      {"./../g", "gemini://a/b/g"},
      {"./g/.", "gemini://a/b/c/g/"},
      {"g/./h", "gemini://a/b/c/g/h"},
      {"g/../h", "gemini://a/b/c/h"},
      {"g;x=1/./y", "gemini://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "gemini://a/b/c/y"},
      {"g?y/./x", "gemini://a/b/c/g?y/./x"},
      {"g?y/../x", "gemini://a/b/c/g?y/../x"},
      {"g#s/./x", "gemini://a/b/c/g"},
      {"g#s/../x", "gemini://a/b/c/g"},
      {"http:g", "http:g"},
  };
  for (const auto& c : cases) EXPECT_EQ(uri::Resolve(c.ref, base), c.want) << c.ref;
}

// What capsules write: links on the same server, on another one, and
// addresses of other schemes, which are absolute however they look.
TEST(Resolve, CapsuleReferences) {
  const ResolveCase cases[] = {
      {"../d.gmi", "gemini://h:1965/a/d.gmi"},
      {"../../../up", "gemini://h:1965/up"},
      {"//other:1966/x", "gemini://other:1966/x"},
      {"//[::1]:1965/x", "gemini://[::1]:1965/x"},
      {"?q=1", "gemini://h:1965/a/b/c.gmi?q=1"},
      {"/go?to=gemini://x.example/", "gemini://h:1965/go?to=gemini://x.example/"},
      {"mailto:x@y.example", "mailto:x@y.example"},
      {"spartan://s.example/", "spartan://s.example/"},
      {"file:///etc/passwd", "file:///etc/passwd"},
      {"gopher://g.example/1/../x", "gopher://g.example/x"},
      // A colon after a character no scheme holds is part of a path.
      {"a b:c", "gemini://h:1965/a/b/a b:c"},
      {"1a:x", "gemini://h:1965/a/b/1a:x"},
  };
  for (const auto& c : cases) EXPECT_EQ(uri::Resolve(c.ref, "gemini://h:1965/a/b/c.gmi"), c.want) << c.ref;
  EXPECT_EQ(uri::Resolve("x.gmi", "gemini://h:1965"), "gemini://h:1965/x.gmi") << "a base without a path";
  // The slash is added only when a relative path is merged: "x.gmi" gets one, while a lone query
  // leaves the empty path empty.
  EXPECT_EQ(uri::Resolve("?q", "gemini://h:1965"), "gemini://h:1965?q") << "a base without a path";
}

TEST(Resolve, LongPathsTakeOnePass) {
  std::string deep;
  for (int i = 0; i < (1 << 17); ++i) deep += "x/";
  for (int i = 0; i < (1 << 17); ++i) deep += "../";
  // The 131072 "x/" segments are cancelled by as many "../", leaving "/y". Only the result is
  // compared, so costly segment removal would show as a long run.
  EXPECT_EQ(uri::Resolve("/" + deep + "y", "gemini://h/"), "gemini://h/y");
}

TEST(SchemeLength, ALetterThenSchemeCharactersBeforeAColon) {
  // The number is the scheme's length without the colon, and 0 means that there is no scheme.
  const std::pair<const char*, std::size_t> cases[] = {
      {"gemini://h/", 6}, {"GOPHER://h/", 6}, {"a+b.c-d://x", 7}, {"mailto:x", 6}, {"g:", 1},
      {"://x", 0},        {"1a://x", 0},       {"a_b:x", 0},         {"/x:y", 0},     {"abc", 0},
      {"", 0},
  };
  for (const auto& [s, n] : cases) EXPECT_EQ(uri::SchemeLength(s), n) << s;
}

// Only a "%" with two hexadecimal digits stands for a byte, and never for NUL.
TEST(PercentDecode, TwoHexDigitsMakeAByteButNul) {
  // In "%g1%%41" the first two percent signs lack two hex digits after them and stay, while "%41"
  // becomes "A". In "%2520" the "%" made from "%25" is not read again with the "20" after it.
  const std::pair<const char*, const char*> cases[] = {
      {"my%20notes.gmi", "my notes.gmi"},
      {"%c3%A9", "\xc3\xa9"},
      {"%2520", "%20"},  // decoded once
      {"100%", "100%"},
      {"%4", "%4"},
      {"%g1%%41", "%g1%A"},
      {"a%00b", "a%00b"},
  };
  for (const auto& [encoded, decoded] : cases) EXPECT_EQ(uri::PercentDecode(encoded), decoded) << encoded;
}

TEST(Hosts, ASCIIForms) {
  // The literals are split because a hex escape takes every hex digit that follows, and the "c" of
  // "cher" is one. Capital and small U+00FC give the same result, but a pure ASCII name keeps its
  // case.
  const std::pair<const char*, const char*> names[] = {
      {"b\xC3\xBC" "cher.example", "xn--bcher-kva.example"},
      {"B\xC3\x9C" "CHER.Example", "xn--bcher-kva.example"},
      {"\xE6\x97\xA5\xE6\x9C\xAC.jp", "xn--wgv71a.jp"},
      {"Example.ORG", "Example.ORG"},
      {"", ""},
  };
  for (const auto& [name, want] : names) {
    Result<std::string> got = uri::AsciiHost(name);
    // ASSERT leaves the test here, so a failed result is never dereferenced below.
    ASSERT_TRUE(got) << name << ": " << got.error();
    EXPECT_EQ(*got, want);
  }
  // The rows are std::string so that the one with an embedded NUL, given an explicit length of 4,
  // is not cut short. The row with 70 letters exceeds the 63 bytes a DNS label may have.
  for (const std::string& bad : {std::string("b\xFC" "cher"), std::string("\xE2\x98\x83.example"),
                                 std::string("\xC3\xBC") + std::string(70, 'a'),
                                 std::string("\xC3\xBC\0x", 4),
                                 // U+00A0 maps to a space, U+FF0F to "/".
                                 std::string("\xC2\xA0opher"), std::string("a\xEF\xBC\x8F" "b.example"),
                                 // U+00AD maps to nothing.
                                 std::string("\xC2\xAD")}) {
    Result<std::string> got = uri::AsciiHost(bad);
    ASSERT_FALSE(got) << testing::PrintToString(bad) << " gave " << *got;
    EXPECT_FALSE(got.error().empty());
  }

  EXPECT_EQ(uri::BracketedHost("::1"), "[::1]");
  EXPECT_EQ(uri::BracketedHost("h.example"), "h.example");
  EXPECT_TRUE(uri::IsIpv6Literal("::1"));
  EXPECT_TRUE(uri::IsIpv6Literal("::ffff:127.0.0.1"));
  EXPECT_FALSE(uri::IsIpv6Literal("127.0.0.1"));
  // Brackets belong to the URI form, not to the literal, so they must be removed before asking. A
  // zone suffix is refused too.
  EXPECT_FALSE(uri::IsIpv6Literal("[::1]"));
  EXPECT_FALSE(uri::IsIpv6Literal("fe80::1%25eth0"));
}

}  // namespace
