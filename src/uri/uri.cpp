/*
 * Takes addresses apart, combines a reference with a base into a new address, and handles IPv6
 * hosts and percent escapes. Resolver splits its base once on construction and a reference at each
 * call, fills the parts the reference lacks from the base, cleans the path where needed and joins
 * the result. The parts are string views, so the text behind them has to live until the join.
 * Flags travel beside the views because an empty query or authority is written differently from an
 * absent one.
 */
#include "uri/uri.hpp"

#include <arpa/inet.h>

#include <algorithm>

#include "text/text.hpp"

namespace uri {

namespace {

bool isSchemeChar(char c) {
  return text::IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

Parts split(std::string_view s) {
  Parts p;
  // The fragment goes first, so a "/", "?" or ":" behind the "#" is not taken for a part of the
  // address.
  s = s.substr(0, s.find('#'));
  if (std::size_t n = SchemeLength(s); n > 0) {
    p.scheme = s.substr(0, n);
    p.hasScheme = true;
    s.remove_prefix(n + 1);
  }
  if (s.starts_with("//")) {
    s.remove_prefix(2);
    // With neither character present find_first_of gives npos; min turns that into the whole rest,
    // since remove_prefix must not go past the end.
    const std::size_t end = std::min(s.find_first_of("/?"), s.size());
    p.authority = s.substr(0, end);
    p.hasAuthority = true;
    s.remove_prefix(end);
  }
  const std::size_t q = s.find('?');
  p.path = s.substr(0, q);
  if (q != std::string_view::npos) {
    p.hasQuery = true;
    p.query = s.substr(q + 1);
  }
  return p;
}

// A relative path on the base's directory; a base with a host and no path
// stands for "/".
std::string merge(const Parts& base, std::string_view path) {
  if (base.hasAuthority && base.path.empty()) return "/" + std::string(path);
  const std::size_t slash = base.path.rfind('/');
  if (slash == std::string_view::npos) return std::string(path);
  return std::string(base.path.substr(0, slash + 1)) + std::string(path);
}

// Whether path holds a "." or ".." segment, which resolution takes out.
bool hasDotSegment(std::string_view path) {
  for (std::size_t i = path.find('.'); i != std::string_view::npos; i = path.find('.', i + 1)) {
    if (i > 0 && path[i - 1] != '/') continue;
    std::size_t end = i + 1;
    if (end < path.size() && path[end] == '.') ++end;
    if (end == path.size() || path[end] == '/') return true;
  }
  return false;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Drops the last segment of out and the "/" before it.
void dropLastSegment(std::string& out) {
  const std::size_t slash = out.rfind('/');
  out.erase(slash == std::string::npos ? 0 : slash);
}

// The path with its "." and ".." segments removed.
std::string removeDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./") || in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      in.remove_prefix(3);
      dropLastSegment(out);
    } else if (in == "/..") {
      in = "/";
      dropLastSegment(out);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // Searching from 1 steps over the segment's own leading "/". For "/a/b/../c", "/a" and "/b"
      // are copied, then "/../c" drops "/b" and leaves "/c", which gives "/a/c".
      const std::size_t next = in.find('/', 1);
      out += in.substr(0, next);
      in = next == std::string_view::npos ? std::string_view() : in.substr(next);
    }
  }
  return out;
}

}  // namespace

std::size_t SchemeLength(std::string_view s) {
  if (s.empty() || !text::IsAsciiLetter(s[0])) return 0;
  std::size_t i = 1;
  while (i < s.size() && isSchemeChar(s[i])) ++i;
  // Without the colon there is no scheme, so "docs/a" gives 0; "localhost:70" gives 9, because a
  // colon before a port looks the same.
  return i < s.size() && s[i] == ':' ? i : 0;
}

std::string Resolve(std::string_view ref, std::string_view base) { return Resolver(base)(ref); }

Resolver::Resolver(std::string_view base) : base_(split(base)) {}

std::string Resolver::operator()(std::string_view ref) const {
  Parts t = split(ref);
  const Parts& b = base_;
  // The path stays a view of ref or base unless it is merged with base's or
  // has dot segments to take out.
  std::string owned;
  bool takeDotsOut = true;
  if (!t.hasScheme && !t.hasAuthority) {
    t.hasAuthority = b.hasAuthority;
    t.authority = b.authority;
    if (t.path.empty()) {
      t.path = b.path;
      takeDotsOut = false;
      if (!t.hasQuery) {
        t.hasQuery = b.hasQuery;
        t.query = b.query;
      }
    } else if (!t.path.starts_with('/')) {
      owned = merge(b, t.path);
      t.path = owned;
    }
  }
  if (takeDotsOut && hasDotSegment(t.path)) {
    // t.path may already view owned; the cleaned string is complete before it replaces owned, and
    // the view is renewed right after.
    owned = removeDotSegments(t.path);
    t.path = owned;
  }
  if (!t.hasScheme) {
    t.hasScheme = b.hasScheme;
    t.scheme = b.scheme;
  }
  std::string out;
  // The 4 leaves room for ":", "//" and "?".
  out.reserve(t.scheme.size() + t.authority.size() + t.path.size() + t.query.size() + 4);
  if (t.hasScheme) {
    out += t.scheme;
    out += ':';
  }
  if (t.hasAuthority) {
    out += "//";
    out += t.authority;
  }
  out += t.path;
  // The flag decides, not the length, so a reference "a?" keeps its bare "?".
  if (t.hasQuery) {
    out += '?';
    out += t.query;
  }
  return out;
}

void AppendHost(std::string& out, std::string_view host) {
  // Only an IPv6 literal holds a colon: a name cannot.
  const bool brackets = host.find(':') != std::string_view::npos;
  if (brackets) out += '[';
  out += host;
  if (brackets) out += ']';
}

std::string BracketedHost(std::string_view host) {
  std::string out;
  AppendHost(out, host);
  return out;
}

bool IsIpv6Literal(std::string_view s) {
  // The longest IPv6 text, with an IPv4 tail, has 45 characters.
  if (s.empty() || s.size() > 45) return false;
  unsigned char buf[16];
  return inet_pton(AF_INET6, std::string(s).c_str(), buf) == 1;
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const int hi = s[i] == '%' && i + 2 < s.size() ? hexValue(s[i + 1]) : -1;
    const int lo = hi >= 0 ? hexValue(s[i + 2]) : -1;
    // lo is -1 as well when hi failed, so one test covers both digits. Decoding is a single pass:
    // "%2541" becomes "%41", not "A".
    if (lo < 0 || (hi == 0 && lo == 0)) {
      out += s[i];
      continue;
    }
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace uri
