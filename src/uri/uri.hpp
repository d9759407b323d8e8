#pragma once
// The syntax every address shares whatever its scheme: the scheme name, the
// resolution of a reference against the address of the page it stands on,
// and host names (IPv6 literals, internationalised names). Pure text; no
// network.
#include <cstddef>
#include <string>
#include <string_view>

#include "text/result.hpp"

namespace uri {

// The length of the scheme name s begins with, when a colon follows it: a
// letter, then letters, digits, "+", "-" and "."; 0 when s has no scheme.
std::size_t SchemeLength(std::string_view s);

// ref made absolute against base, an absolute address of the page or the
// request it came from: dot segments removed, a network-path reference
// ("//host:port/x") on its own host, a query alone keeping base's path. A
// reference with a scheme is absolute whatever its scheme. The fragment is
// left out: it is never sent.
std::string Resolve(std::string_view ref, std::string_view base);

// An address or reference taken apart; the fragment is dropped.
struct Parts {
  std::string_view scheme, authority, path, query;
  bool hasScheme = false, hasAuthority = false, hasQuery = false;
};

// Resolve against one base for many references (a page's links): the base
// is taken apart once. It views base, which must outlive it.
class Resolver {
 public:
  explicit Resolver(std::string_view base);
  std::string operator()(std::string_view ref) const;

 private:
  Parts base_;
};

// s with each "%XX" (two hexadecimal digits) as the byte it stands for; a
// "%" without two digits after it stays as written, and so does "%00", so
// that what is decoded never holds a NUL byte (which would end a path early).
std::string PercentDecode(std::string_view s);

// A host as written in an address: an IPv6 literal in brackets.
std::string BracketedHost(std::string_view host);
// The same, written at the end of out.
void AppendHost(std::string& out, std::string_view host);

// A host name as it is looked up and sent: an internationalised name becomes
// its A-label form ("xn--bcher-kva.example" for "bücher.example"); an ASCII
// name is kept as written. The error says why a name has none.
Result<std::string> AsciiHost(std::string_view host);

// Whether s, without brackets, is an IPv6 address.
bool IsIpv6Literal(std::string_view s);

}  // namespace uri
