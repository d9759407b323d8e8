#include "uri/uri.hpp"

#include <arpa/inet.h>

#include "text/text.hpp"

namespace uri {

namespace {

bool isSchemeChar(char c) {
  return text::IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

Parts split(std::string_view s) {
  Parts p;
  s = s.substr(0, s.find('#'));
  if (std::size_t n = SchemeLength(s); n > 0) {
    p.scheme = s.substr(0, n);
    p.hasScheme = true;
    s.remove_prefix(n + 1);
  }
  if (s.starts_with("//")) {
    s.remove_prefix(2);
    std::size_t end = 0;
    while (end < s.size() && s[end] != '/' && s[end] != '?') ++end;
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

}  // namespace

std::size_t SchemeLength(std::string_view s) {
  if (s.empty() || !text::IsAsciiLetter(s[0])) return 0;
  std::size_t i = 1;
  while (i < s.size() && isSchemeChar(s[i])) ++i;
  return i < s.size() && s[i] == ':' ? i : 0;
}

std::string RemoveDotSegments(std::string_view in) {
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
      const std::size_t next = in.find('/', 1);
      out += in.substr(0, next);
      in = next == std::string_view::npos ? std::string_view() : in.substr(next);
    }
  }
  return out;
}

std::string Resolve(std::string_view ref, std::string_view base) { return Resolver(base)(ref); }

Resolver::Resolver(std::string_view base) : base_(split(base)) {}

std::string Resolver::operator()(std::string_view ref) const {
  const Parts r = split(ref);
  const Parts& b = base_;
  std::string_view scheme = r.hasScheme ? r.scheme : b.scheme;
  bool hasAuthority = r.hasAuthority;
  std::string_view authority = r.authority;
  bool hasQuery = r.hasQuery;
  std::string_view query = r.query;
  // The path is a view of ref or base where it has no dot segment to take
  // out, and of cleaned where it had.
  std::string cleaned;
  std::string_view path;
  auto withoutDots = [&cleaned](std::string_view p) -> std::string_view {
    if (!hasDotSegment(p)) return p;
    cleaned = RemoveDotSegments(p);
    return cleaned;
  };
  if (r.hasScheme || r.hasAuthority) {
    path = withoutDots(r.path);
  } else {
    hasAuthority = b.hasAuthority;
    authority = b.authority;
    if (r.path.empty()) {
      path = b.path;
      if (!r.hasQuery) {
        hasQuery = b.hasQuery;
        query = b.query;
      }
    } else if (r.path.starts_with('/')) {
      path = withoutDots(r.path);
    } else {
      cleaned = RemoveDotSegments(merge(b, r.path));
      path = cleaned;
    }
  }
  std::string out;
  out.reserve(scheme.size() + authority.size() + path.size() + query.size() + 4);
  if (r.hasScheme || b.hasScheme) {
    out += scheme;
    out += ':';
  }
  if (hasAuthority) {
    out += "//";
    out += authority;
  }
  out += path;
  if (hasQuery) {
    out += '?';
    out += query;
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
