/*
 * Checks how typed text and link targets become Url records or error texts. Most tests are tables:
 * each input goes through pure() to MakeUrl with fixed directories, and show() flattens the result
 * into one string that is compared whole. The others compare the parser with std::regex on
 * generated text, follow menu entries from their link through MakeUrl to gopher::FollowOf, feed in
 * megabytes of text, and call the short MakeUrl that looks up the real directories itself. The
 * tests share no changing state, so their order does not matter.
 */
#include "core/url.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <regex>

#include "core/defaults.hpp"
#include "fixtures/menu_entry.hpp"
#include "gopher/types.hpp"

namespace {

// All fields on one line, so a failing case shows everything that differs.
std::string show(const Result<Url>& r) {
  // A failure gets the prefix "error: ", so a table can hold wanted records and wanted error texts
  // side by side, and the exact wording of an error is tested too.
  if (!r) return "error: " + r.error();
  const Url& u = *r;
  return u.Scheme + " | " + u.Host + " | " + u.Port + " | " + u.Resource + " | " + u.Full + " | " +
         u.Mime + " | " + (u.DownloadOnly ? "download" : "show");
}

// The home and working directories are made up, so a result does not depend on the machine:
// "~/notes" gives /home/u/notes and ".." gives /cwd. The scheme argument matters just for input
// that names none.
std::string pure(std::string_view u, std::string_view scheme = "gopher") {
  return show(MakeUrl(u, scheme, "/home/u", "/cwd/dir"));
}

struct Case {
  const char* why;
  std::string input;
  std::string want;  // show() of the result
};

// For gopher, the first character after the host's slash is the item type if it is a known one,
// and the rest is the selector. "index" therefore splits into type i and "ndex", while "users/me"
// starts with no type, stays whole and gets type 1 written before it. For other schemes that
// character goes back to the path, which is why "index.gmi" survives.
TEST(MakeUrl, ExpressionForm) {
  const Case cases[] = {
      {"bare host gets the default scheme", "h", "gopher | h | 70 |  | gopher://h:70/1 | 1 | show"},
      {"scheme lower-cased, host kept", "GOPHER://Host.Example:700/0/notes.txt",
       "gopher | Host.Example | 700 | /notes.txt | gopher://Host.Example:700/0/notes.txt | 0 | show"},
      {"binary type downloads", "gopher://h/9/file.zip",
       "gopher | h | 70 | /file.zip | gopher://h:70/9/file.zip | 9 | download"},
      {"error type downloads", "gopher://h/3/x", "gopher | h | 70 | /x | gopher://h:70/3/x | 3 | download"},
      {"a document's type is read, not taken for a menu's selector", "gopher://h/d/samples/a.pdf",
       "gopher | h | 70 | /samples/a.pdf | gopher://h:70/d/samples/a.pdf | d | download"},
      {"html type shows", "gopher://h/h/page",
       "gopher | h | 70 | /page | gopher://h:70/h/page | h | show"},
      {"i of index is taken as the type", "gopher://h/index",
       "gopher | h | 70 | ndex | gopher://h:70/index | i | download"},
      {"first path character no type", "gopher://h/users/me",
       "gopher | h | 70 | users/me | gopher://h:70/1users/me | 1 | show"},
      {"search keeps type 7", "gopher://h:70/7/find",
       "gopher | h | 70 | /find | gopher://h:70/7/find | 7 | show"},
      {"search with query is a menu", "gopher://h:70/7/find\tword",
       "gopher | h | 70 | /find\tword | gopher://h:70/1/find\tword | 1 | show"},
      {"typed type over an empty selector is a menu", "gopher://h/0",
       "gopher | h | 70 |  | gopher://h:70/1 | 1 | show"},
      {"typed type over a lone slash is a menu", "gopher://h/0/",
       "gopher | h | 70 | / | gopher://h:70/1/ | 1 | show"},
      {"scheme only", "gopher://h", "gopher | h | 70 |  | gopher://h:70/1 | 1 | show"},
      {"colon without digits is no port", "gopher://h:/1/x",
       "gopher | h | 70 | /x | gopher://h:70/1/x | 1 | show"},
      {"digits and a letter after a name are no port: a scheme", "h:12a", "h |  |  | 12a | h:12a |  | show"},
      {"http default port", "http://h/index.html",
       "http | h | 80 | index.html | http://h:80/index.html |  | show"},
      {"https without a path", "https://h", "https | h | 443 |  | https://h:443/ |  | show"},
      {"unknown scheme keeps an empty port", "ftp://h/x", "ftp | h |  | x | ftp://h:/x |  | show"},
      {"type character given back to the path", "gemini://h/index.gmi",
       "gemini | h | 1965 | index.gmi | gemini://h:1965/index.gmi |  | show"},
      {"gemini path", "gemini://h/docs/a", "gemini | h | 1965 | docs/a | gemini://h:1965/docs/a |  | show"},
      {"telnet default port", "telnet://h", "telnet | h | 23 |  | telnet://h:23/ |  | show"},
      {"local: without slashes is no address", "local:x", "error: Invalid url, unable to parse"},
      {"empty host after :// drops the scheme", "abc://",
       "gopher | abc | 70 | / | gopher://abc:70/1/ | 1 | show"},
      {"port-like text after :// drops the scheme", "gopher://:70/",
       "gopher | gopher | 70 | /:70/ | gopher://gopher:70/1/:70/ | 1 | show"},
      {"a scheme name may hold digits", "ab1://x", "ab1 | x |  |  | ab1://x:/ |  | show"},
      {"resource takes anything after the host", "foo bar",
       "gopher | foo | 70 |  bar | gopher://foo:70/1 bar | 1 | show"},
      {"carriage return is matched", "h/\r", "gopher | h | 70 | \r | gopher://h:70/1\r | 1 | show"},
      {"percent escapes stay", "gopher://h/0/a%20b",
       "gopher | h | 70 | /a%20b | gopher://h:70/0/a%20b | 0 | show"},
      {"high bytes are matched", "h/\x80\xff",
       "gopher | h | 70 | \x80\xff | gopher://h:70/1\x80\xff | 1 | show"},
      {"empty", "", "error: Invalid url, unable to parse"},
      {"no host character first", "@h", "error: Invalid url, unable to parse"},
      {"colon first", "://h", "error: Invalid url, unable to parse"},
      {"line feed in the resource", "gopher://h/1/a\nb", "error: Invalid url, unable to parse"},
      {"trailing line feed", "h\n", "error: Invalid url, unable to parse"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing row, each
  // with its reason.
  for (const auto& c : cases) EXPECT_EQ(pure(c.input), c.want) << c.why;
}

// Hosts are IPv6 literals in brackets or names, an internationalised one in
// its A-label form; the canonical text writes a literal in brackets again.
TEST(MakeUrl, Hosts) {
  // The host is stored without brackets and the full text puts them back; without them the port in
  // "::1:1965" could not be told from the address. Some literals are split, as in "\xBC" "cher",
  // because a hex escape takes in every hex digit after it and would swallow the c.
  const Case cases[] = {
      {"IPv6 with a port", "gemini://[::1]:1965/", "gemini | ::1 | 1965 |  | gemini://[::1]:1965/ |  | show"},
      {"IPv6 without a port", "gemini://[::1]/x", "gemini | ::1 | 1965 | x | gemini://[::1]:1965/x |  | show"},
      {"IPv6 gopher item", "gopher://[2001:db8::7]:7070/0/a",
       "gopher | 2001:db8::7 | 7070 | /a | gopher://[2001:db8::7]:7070/0/a | 0 | show"},
      {"IPv6 without a scheme", "[::1]:7070", "gopher | ::1 | 7070 |  | gopher://[::1]:7070/1 | 1 | show"},
      {"internationalised name", "gemini://b\xC3\xBC" "cher.example/a",
       "gemini | xn--bcher-kva.example | 1965 | a | gemini://xn--bcher-kva.example:1965/a |  | show"},
      {"internationalised name, capitals mapped", "gemini://B\xC3\x9C" "CHER.example",
       "gemini | xn--bcher-kva.example | 1965 |  | gemini://xn--bcher-kva.example:1965/ |  | show"},
      {"internationalised name without a scheme", "b\xC3\xBC" "cher.example:7070",
       "gopher | xn--bcher-kva.example | 7070 |  | gopher://xn--bcher-kva.example:7070/1 | 1 | show"},
      {"an ASCII name is kept as written", "gemini://Host.Example/",
       "gemini | Host.Example | 1965 |  | gemini://Host.Example:1965/ |  | show"},
      {"unclosed bracket", "gemini://[::1:1965/", "error: Invalid host name \"[::1:1965/\": no closing bracket"},
      {"not an IPv6 address", "gemini://[1::2::3]/", "error: Invalid host name \"[1::2::3]\": not an IPv6 address"},
      {"an IPv4 address in brackets", "gemini://[127.0.0.1]/",
       "error: Invalid host name \"[127.0.0.1]\": not an IPv6 address"},
      // A host read short would send the request, certificate and all, to another.
      {"user before the host", "gemini://user@host/", "error: Invalid url, unable to parse"},
      {"text after an IPv6 literal", "gemini://[::1]x", "error: Invalid url, unable to parse"},
      {"a space in the host", "gopher://a b/", "error: Invalid url, unable to parse"},
      {"text after the port", "gemini://h:1965x/", "error: Invalid url, unable to parse"},
  };
  for (const auto& c : cases) EXPECT_EQ(pure(c.input), c.want) << c.why;
}

// These names must end in an error and not in a record with a guessed host. Only the start of the
// message is compared, so the reason given after the name may change without breaking the test.
TEST(MakeUrl, HostsWithoutAnASCIIFormAreRefused) {
  // The third name begins with a two-byte letter followed by 70 times "a", so its label is over
  // the limit of 63 bytes even before it is encoded.
  const std::string cases[] = {
      "gemini://b\xFC" "cher.example/",                  // Latin-1, not UTF-8
      "gemini://\xE2\x98\x83.example/",                  // a symbol no host name may hold
      "gemini://" + std::string("\xC3\xBC") + std::string(70, 'a') + ".example/",  // a label over 63 bytes
      "finger://alice@b\xFC" "cher.example",
  };
  for (const auto& u : cases) {
    const std::string got = pure(u);
    // PrintToString writes the bytes beyond ASCII as escapes, so the report stays readable for
    // input that is not UTF-8.
    EXPECT_TRUE(got.starts_with("error: Invalid host name \"")) << testing::PrintToString(u) << " gave " << got;
  }
}

// Whatever stands before the first colon is a scheme, but for a name and a
// port typed without one; a scheme the browser has no reader for is kept so
// that it can be named when it is refused.
TEST(MakeUrl, SchemesAndHostPorts) {
  const Case cases[] = {
      {"name and port", "localhost:7070", "gopher | localhost | 7070 |  | gopher://localhost:7070/1 | 1 | show"},
      {"address and port", "127.0.0.1:7071", "gopher | 127.0.0.1 | 7071 |  | gopher://127.0.0.1:7071/1 | 1 | show"},
      {"name and port and an item", "localhost:7070/0/a.txt",
       "gopher | localhost | 7070 | /a.txt | gopher://localhost:7070/0/a.txt | 0 | show"},
      {"name and an empty port", "localhost:", "gopher | localhost | 70 |  | gopher://localhost:70/1 | 1 | show"},
      {"mail address", "mailto:x@y.example", "mailto |  |  | x@y.example | mailto:x@y.example |  | show"},
      {"scheme in capitals", "MAILTO:X", "mailto |  |  | X | mailto:X |  | show"},
      {"scheme with a plus", "web+x:12", "web+x |  |  | 12 | web+x:12 |  | show"},
      {"a known scheme needs its slashes", "gemini:x", "error: Invalid url, unable to parse"},
      {"unknown scheme with slashes", "spartan://h/x", "spartan | h |  | x | spartan://h:/x |  | show"},
      {"file address", "file:///etc/passwd", "local |  |  | /etc/passwd | local:///etc/passwd |  | show"},
      {"file address on localhost", "file://localhost/tmp/a%20b",
       "local |  |  | /tmp/a b | local:///tmp/a b |  | show"},
      {"file address with one slash", "FILE:/x/../y", "local |  |  | /y | local:///y |  | show"},
      {"file address of another host", "file://other/x", "error: Invalid url, unable to parse"},
      {"file address without a path", "file:x", "error: Invalid url, unable to parse"},
      {"encoded NUL in a file address", "file:///a%00b", "error: Invalid url, unable to parse"},
  };
  for (const auto& c : cases) EXPECT_EQ(pure(c.input), c.want) << c.why;
}

// A link's target is an absolute reference: what stands before its first
// colon is its scheme, even where it looks like a host and port.
TEST(MakeUrl, LinkTargets) {
  const Case cases[] = {
      {"name and digits are a scheme", "localhost:7070", "localhost |  |  | 7070 | localhost:7070 |  | show"},
      {"telephone number", "tel:123", "tel |  |  | 123 | tel:123 |  | show"},
      {"unknown scheme with slashes", "ssh://user@host", "ssh |  |  | //user@host | ssh://user@host |  | show"},
      {"a known scheme needs its host", "gemini:1965", "error: Invalid url, unable to parse"},
      {"a known scheme with nothing after", "gemini://", "error: Invalid url, unable to parse"},
      {"network address", "gemini://[::1]:1965/a", "gemini | ::1 | 1965 | a | gemini://[::1]:1965/a |  | show"},
      {"file address", "file:///etc/passwd", "local |  |  | /etc/passwd | local:///etc/passwd |  | show"},
  };
  for (const auto& c : cases) {
    // pure() leaves the address form at its default, so this table calls MakeUrl itself with the
    // same made-up directories.
    EXPECT_EQ(show(MakeUrl(c.input, "gopher", "/home/u", "/cwd/dir", AddressForm::Link)), c.want) << c.why;
  }
}

TEST(MakeUrl, DefaultSchemeIsTakenAsStored) {
  EXPECT_EQ(pure("h/index.gmi", "gemini"), "gemini | h | 1965 | index.gmi | gemini://h:1965/index.gmi |  | show");
  EXPECT_EQ(pure("h", "GEMINI"), "GEMINI | h |  |  | GEMINI://h:/ |  | show");
}

TEST(MakeUrl, LocalForm) {
  const Case cases[] = {
      {"tilde is the home directory", "~/notes", "local |  |  | /home/u/notes | local:///home/u/notes |  | show"},
      {"first tilde anywhere", "/tmp/a~b~c", "local |  |  | /tmp/a/home/ub~c | local:///tmp/a/home/ub~c |  | show"},
      {"prefix with tilde", "local://~/x", "local |  |  | /home/u/x | local:///home/u/x |  | show"},
      {"relative to the working directory", "./x", "local |  |  | /cwd/dir/x | local:///cwd/dir/x |  | show"},
      {"parent of the working directory", "..", "local |  |  | /cwd | local:///cwd |  | show"},
      {"lexical cleaning", "/a//b/./c/../d/", "local |  |  | /a/b/d | local:///a/b/d |  | show"},
      {"no climbing above the root", "/../..", "local |  |  | / | local:/// |  | show"},
      {"prefix alone is a relative path", "local://",
       "local |  |  | /cwd/dir/local: | local:///cwd/dir/local: |  | show"},
      {"prefixed relative path", "local://x/y", "local |  |  | /cwd/dir/x/y | local:///cwd/dir/x/y |  | show"},
      {"prefix in another case", "Local://x/y", "local |  |  | /cwd/dir/x/y | local:///cwd/dir/x/y |  | show"},
      {"line feed is allowed in a path", "/a\nb", "local |  |  | /a\nb | local:///a\nb |  | show"},
  };
  for (const auto& c : cases) EXPECT_EQ(pure(c.input), c.want) << c.why;

  // These three calls pass their own directories, since pure() fixes both. With no home, "~/x"
  // shrinks to "/x", which is already absolute and so needs no working directory.
  EXPECT_EQ(show(MakeUrl("~/x", "gopher", "", "/w")), "local |  |  | /x | local:///x |  | show")
      << "unknown home makes the tilde empty";
  EXPECT_EQ(show(MakeUrl("./x", "gopher", "/h", "")), "error: Invalid path, unable to parse")
      << "unknown working directory";
  EXPECT_EQ(show(MakeUrl("/abs", "gopher", "/h", "")), "local |  |  | /abs | local:///abs |  | show")
      << "an absolute path needs no working directory";
}

TEST(MakeUrl, FingerForm) {
  const Case cases[] = {
      {"user at host", "finger://alice@h", "finger | h | 79 | alice | finger://alice@h:79 |  | show"},
      {"host with port", "finger://h:700", "finger | h | 700 |  | finger://h:700 |  | show"},
      {"empty user", "finger://@h", "finger | h | 79 |  | finger://h:79 |  | show"},
      {"pieces after a second @ ignored", "finger://a@b@c", "finger | b | 79 | a | finger://a@b:79 |  | show"},
      {"pieces after a second colon ignored", "finger://h:1:2", "finger | h | 1 |  | finger://h:1 |  | show"},
      {"colon without a port", "finger://h:", "finger | h |  |  | finger://h: |  | show"},
      {"user as the path", "finger://host/user", "finger | host | 79 | user | finger://user@host:79 |  | show"},
      {"user as the path after a port", "finger://h:7979/alice",
       "finger | h | 7979 | alice | finger://alice@h:7979 |  | show"},
      {"empty path asks for the list", "finger://h/", "finger | h | 79 |  | finger://h:79 |  | show"},
      // A request holding "/" or "@" is written after the host, where it reads back.
      {"request with a slash", "finger://h/a/b", "finger | h | 79 | a/b | finger://h:79/a/b |  | show"},
      {"forwarding request", "finger://h/b@c", "finger | h | 79 | b@c | finger://h:79/b@c |  | show"},
      {"a slash after user and host", "finger://alice@h/", "finger | h | 79 | alice | finger://alice@h:79 |  | show"},
      {"a user before the host and another after it", "finger://alice@h/bob", "error: Invalid finger address"},
      {"a slash before the @ makes the rest the request", "finger://a/b@h", "finger | a | 79 | b@h | finger://a:79/b@h |  | show"},
      {"IPv6 host with a port", "finger://alice@[::1]:7979",
       "finger | ::1 | 7979 | alice | finger://alice@[::1]:7979 |  | show"},
      {"IPv6 host and the user as the path", "finger://[::1]/alice",
       "finger | ::1 | 79 | alice | finger://alice@[::1]:79 |  | show"},
      {"internationalised host", "finger://alice@b\xC3\xBC" "cher.example",
       "finger | xn--bcher-kva.example | 79 | alice | finger://alice@xn--bcher-kva.example:79 |  | show"},
      {"unclosed bracket", "finger://alice@[::1", "error: Invalid host name \"[::1\": no closing bracket"},
      {"text after the bracket", "finger://[::1]x", "error: Invalid host name \"[::1]x\": not an IPv6 address in brackets"},
      {"nothing after the prefix", "finger://", "error: Invalid finger address"},
      // Otherwise the canonical text of the record would read back as another address.
      {"scheme in another case", "FINGER://alice@h", "finger | h | 79 | alice | finger://alice@h:79 |  | show"},
  };
  for (const auto& c : cases) EXPECT_EQ(pure(c.input), c.want) << c.why;
  EXPECT_EQ(show(parseFinger("finger:/")), "error: Invalid finger address");
}

// The parser must agree with a backtracking engine running the address
// grammar itself. std::regex is fine as a reference on short input; "." is
// written [^\n] because its ECMAScript "." refuses a carriage return, and the
// one byte beyond ASCII (a lone continuation byte, so never a host name) is
// matched as \x01, which no piece holds.
TEST(MakeUrl, AgreesWithABacktrackingEngineOnRandomText) {
  // The three patterns are tried together in the loop below. This one takes a scheme whose colon
  // is not followed by "//"; hostPort holds the exception, a name with an optional port that ends
  // at a slash or at the end of the text. So "a:0a" is scheme a with the rest "0a", and "a:0" is
  // host a with port 0.
  const std::regex otherScheme("^([a-zA-Z][a-zA-Z0-9+.\\-]*):(?!//)([^\\n]*)$");
  const std::regex hostPort("^[A-Za-z0-9_.\\-]+:[0-9]*(/|$)");
  const std::regex re(
      "^(([a-zA-Z][a-zA-Z0-9+.\\-]*):\\/\\/(?=[A-Za-z0-9_.\\-\\x01]))?([A-Za-z0-9_.\\-\\x01]+)(?::([0-9]+)?)?"
      "(?:/([012345679+gIhipsSd;:<cMPxr])?)?([^\\n]*)?$");
  // The pieces mix type characters such as 0, i and ";" with letters that are no type, and the
  // separators with both line ends. "://" is one piece, because three single draws would seldom
  // line up to form it. No known scheme can be spelled from them, so "scheme:rest" has to succeed
  // whatever follows.
  const std::vector<std::string> pieces = {"a", "Z", "0", "7", "i", "h", "g", "d", ";", "+", "_", "-", ".", ":",
                                           "/", "://", " ", "@", "\t", "\r", "\n", "\x80"};
  auto lower = [](std::string s) {
    for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  // The seed is fixed and the standard defines the numbers mt19937 yields, so each run tests the
  // same 20000 texts and a failure can be repeated.
  std::mt19937 gen(12345);
  for (int n = 0; n < 20000; ++n) {
    std::string s;
    // The count is 0 to 8 pieces, so the empty text is among those tested.
    for (auto k = gen() % 9; k > 0; --k) s += pieces[gen() % pieces.size()];
    // Leading characters that pick the local or finger forms are not the expression's.
    if (!s.empty() && (s[0] == '/' || s[0] == '.')) continue;
    std::string mapped = s;
    std::replace(mapped.begin(), mapped.end(), '\x80', '\x01');
    auto unmapped = [](std::string t) {
      std::replace(t.begin(), t.end(), '\x01', '\x80');
      return t;
    };

    // ftp as the default has neither a default port nor item types. The parser's port can
    // therefore be compared with group 4 as it is, empty included, and its resource with groups 5
    // and 6 joined, since the type character is given back to the path.
    auto got = MakeUrl(s, "ftp", "/h", "/w");
    std::smatch m;
    if (std::regex_match(mapped, m, otherScheme) && !std::regex_search(mapped, hostPort)) {
      // ASSERT is needed here because the next lines read the record, which does not exist after a
      // failure.
      ASSERT_TRUE(got) << "a scheme: " << testing::PrintToString(s);
      EXPECT_EQ(got->Scheme, lower(m[1].str())) << testing::PrintToString(s);
      EXPECT_EQ(got->Resource, unmapped(m[2].str())) << testing::PrintToString(s);
      continue;
    }
    if (!std::regex_match(mapped, m, re)) {
      EXPECT_FALSE(got) << testing::PrintToString(s);
      continue;
    }
    // The expression accepts this host but a lone \x80 is not UTF-8, so MakeUrl must refuse it,
    // and with the host name error, not the general one for text that does not match.
    if (m[3].str().find('\x01') != std::string::npos) {
      EXPECT_TRUE(!got && got.error().starts_with("Invalid host name")) << testing::PrintToString(s);
      continue;
    }
    ASSERT_TRUE(got) << "should match: " << testing::PrintToString(s);
    // Whether group 2 took part in the match tells a typed scheme, which is lower-cased, from the
    // default one.
    EXPECT_EQ(got->Scheme, m[2].matched ? lower(m[2].str()) : "ftp") << testing::PrintToString(s);
    EXPECT_EQ(got->Host, m[3].str()) << testing::PrintToString(s);
    EXPECT_EQ(got->Port, m[4].str()) << testing::PrintToString(s);
    EXPECT_EQ(got->Resource, unmapped(m[5].str() + m[6].str())) << testing::PrintToString(s);
  }
}

std::string followName(gopher::Follow f) {
  using F = gopher::Follow;
  // There is no default label, so a compiler that checks enum switches can point at a value added
  // later. The return below the switch covers a value outside the named ones.
  switch (f) {
    case F::Show: return "show";
    case F::Save: return "save";
    case F::Elsewhere: return "elsewhere";
    case F::ErrorLine: return "error line";
    case F::InfoLine: return "info line";
    case F::OtherServer: return "other server";
    case F::Unsupported: return "unsupported";
  }
  return "?";
}

// Every item type as a menu lists it: its label, the address its entry links
// to, and what following that address asks for: the item type read back and
// the selector sent (exactly as the menu gave it), or the scheme it is handed
// to, and whether the item is shown, saved or not asked for at all.
TEST(ItemTypes, EachEntryLinksToWhatItsTypeAsksFor) {
  // Rows 8, T and G leave gopher: the telnet links drop the selector, and all three keep the
  // entry's port 70 instead of their scheme's own. Their last field is then just the scheme.
  const std::pair<char, std::string> cases[] = {
      {'0', "TXT | gopher://h:70/0/s | 0 /s | show"},
      {'1', "MAP | gopher://h:70/1/s | 1 /s | show"},
      {'2', "??? | gopher://h:70/2/s | 2 /s | unsupported"},
      {'3', "ERR | gopher://h:70/3/s | 3 /s | error line"},
      {'4', "BIN | gopher://h:70/4/s | 4 /s | save"},
      {'5', "DOS | gopher://h:70/5/s | 5 /s | save"},
      {'6', "UUE | gopher://h:70/6/s | 6 /s | save"},
      {'7', "FTS | gopher://h:70/7/s | 7 /s | show"},
      {'8', "TEL | telnet://h:70 | telnet"},
      {'9', "BIN | gopher://h:70/9/s | 9 /s | save"},
      {'+', "??? | gopher://h:70/+/s | + /s | other server"},
      {'T', "TEL | telnet://h:70 | telnet"},
      {'g', "GIF | gopher://h:70/g/s | g /s | save"},
      {'G', "GEM | gemini://h:70/s | gemini"},
      {'I', "IMG | gopher://h:70/I/s | I /s | save"},
      {'h', "HTM | gopher://h:70/h/s | h /s | show"},
      {'i', "??? | gopher://h:70/i/s | i /s | info line"},
      {'s', "SND | gopher://h:70/s/s | s /s | save"},
      {'p', "PNG | gopher://h:70/p/s | p /s | save"},
      {'S', "SSH | gopher://h:70/S/s | S /s | save"},
      {'d', "??? | gopher://h:70/d/s | d /s | save"},
      {';', "??? | gopher://h:70/;/s | ; /s | save"},
      {':', "??? | gopher://h:70/:/s | : /s | save"},
      {'<', "??? | gopher://h:70/</s | < /s | save"},
      {'c', "??? | gopher://h:70/c/s | c /s | save"},
      {'M', "??? | gopher://h:70/M/s | M /s | save"},
      {'P', "??? | gopher://h:70/P/s | P /s | save"},
      {'x', "??? | gopher://h:70/x/s | x /s | save"},
      {'r', "??? | gopher://h:70/r/s | r /s | save"},
      // A type without a row would be read back as the start of a menu's
      // selector; its entry links as a binary file.
      {'X', "??? | gopher://h:70/9/s | 9 /s | save"},
      {'u', "??? | gopher://h:70/9/s | 9 /s | save"},
  };
  for (const auto& [type, want] : cases) {
    const std::string t(1, type);
    const std::string link = fixture::EntryLink("h", "70", t, "/s");
    std::string got = fixture::EntryLabel(t) + " | " + link + " | ";
    auto u = MakeUrl(link, "gopher", "/home/u", "/cwd");
    ASSERT_TRUE(u) << t << ": " << u.error();
    if (u->Scheme != "gopher") {
      got += u->Scheme;
    } else {
      const gopher::Follow follow = gopher::FollowOf(u->Mime);
      got += u->Mime + " " + u->Resource + " | " + followName(follow);
      // DownloadOnly is set for whatever is not shown, not just for what is saved. An info line,
      // type i, has it set although nothing is fetched, so code that needs to know whether to save
      // has to ask FollowOf.
      EXPECT_EQ(u->DownloadOnly, follow != gopher::Follow::Show) << t;
    }
    EXPECT_EQ(got, want) << t;
  }
}

// Each input is about a million characters long, so a parser that recursed once per character
// could run out of stack. Cost that grows with the square of the length would show as a test that
// hardly ends.
TEST(MakeUrl, MegabyteAddressesParseOrFailCleanly) {
  const std::string mb(1 << 20, 'a');
  auto host = MakeUrl("gopher://" + mb, "gopher", "/h", "/w");
  ASSERT_TRUE(host);
  EXPECT_EQ(host->Host.size(), mb.size());

  std::string selector = "h/0";
  // Every ninth byte, from the first, is a carriage return. The "h/0" in front is host and type,
  // so the resource must be exactly as long as what is added here.
  for (std::size_t i = 0; i < mb.size(); ++i) selector += static_cast<char>(i % 9 == 0 ? '\r' : 'x');
  auto sel = MakeUrl(selector, "gopher", "/h", "/w");
  ASSERT_TRUE(sel);
  EXPECT_EQ(sel->Resource.size(), mb.size());

  // The one bad byte stands at the very end, so the refusal comes after all the rest was accepted;
  // the next line fails at the first character.
  EXPECT_FALSE(MakeUrl(selector + "\n", "gopher", "/h", "/w"));
  EXPECT_FALSE(MakeUrl("@" + mb, "gopher", "/h", "/w"));

  // 262144 times "/a/.." makes 1310720 bytes in which each ".." cancels the "a" before it, so only
  // the root is left.
  std::string deep;
  for (int i = 0; i < (1 << 18); ++i) deep += "/a/..";
  auto local = MakeUrl(deep, "gopher", "/h", "/w");
  ASSERT_TRUE(local);
  EXPECT_EQ(local->Resource, "/");
}

TEST(MakeUrl, ShortFormReadsHomeAndWorkingDirectory) {
  auto gem = MakeUrl("h/x", "gemini");
  ASSERT_TRUE(gem);
  EXPECT_EQ(gem->Full, "gemini://h:1965/x");
  EXPECT_EQ(MakeUrl("h", "gopher")->Scheme, "gopher");

  auto here = MakeUrl("./x", "gopher");
  ASSERT_TRUE(here);
  // The working directory is looked up here as well, so the test holds wherever it is started, as
  // long as nothing in the process changes directory in between.
  EXPECT_EQ(here->Resource, (std::filesystem::current_path() / "x").string());

  std::string home = homePath();
  // With "/" as home the wanted text would be "//x", while cleaning gives "/x", so the check is
  // left out for it.
  if (!home.empty() && home != "/") {
    auto tilde = MakeUrl("~/x", "gopher");
    ASSERT_TRUE(tilde);
    EXPECT_EQ(tilde->Resource, home + "/x");
  }
}

}  // namespace
