#include "core/url.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/defaults.hpp"
#include "gopher/types.hpp"
#include "local/local.hpp"
#include "text/text.hpp"
#include "uri/uri.hpp"

namespace {

constexpr std::string_view parseError = "Invalid url, unable to parse";
constexpr std::string_view fingerPrefix = "finger://";
constexpr std::string_view localPrefix = "local://";
constexpr std::string_view filePrefix = "file:";

// The schemes whose addresses this parser reads, with their default ports:
// each names a host after "//" (or, for "file:", a path).
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> knownSchemes = {{
    {"gopher", "70"},
    {"http", "80"},
    {"https", "443"},
    {"gemini", "1965"},
    {"telnet", "23"},
    {"finger", ""},
    {"local", ""},
    {"file", ""},
}};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHostChar(char c) { return text::IsAsciiLetter(c) || isDigit(c) || c == '_' || c == '-' || c == '.'; }
// A host name's bytes: the ASCII name characters and UTF-8 beyond ASCII.
bool isNameByte(char c) { return isHostChar(c) || static_cast<unsigned char>(c) >= 0x80; }
bool startsHost(char c) { return isNameByte(c) || c == '['; }
// The entry of scheme in knownSchemes, or its end.
auto knownScheme(std::string_view scheme) {
  return std::find_if(knownSchemes.begin(), knownSchemes.end(),
                      [scheme](const auto& known) { return known.first == scheme; });
}

bool isKnownScheme(std::string_view scheme) { return knownScheme(scheme) != knownSchemes.end(); }

// Scheme names are compared without regard to case, as the expression form
// does: "FINGER://h" is a finger address and "LOCAL://x" a path, not an
// expression-form record with that scheme whose canonical text would read
// back as something else.
bool hasSchemePrefix(std::string_view u, std::string_view prefix) {
  // Only the start of u is lowered, so prefix must be given in lower case.
  return u.size() >= prefix.size() && text::ToLower(u.substr(0, prefix.size())) == prefix;
}

std::size_t skip(std::string_view s, std::size_t i, bool (*in)(char)) {
  while (i < s.size() && in(s[i])) ++i;
  return i;
}

std::string hostError(std::string_view host, std::string_view why) {
  return "Invalid host name " + text::Quote(host) + ": " + std::string(why);
}

// A host name as it is looked up, sent and pinned.
Result<std::string> nameHost(std::string_view name) {
  Result<std::string> ascii = uri::AsciiHost(name);
  if (!ascii) return Err(hostError(name, ascii.error()));
  return ascii;
}

// The host at u[i], which startsHost: an IPv6 literal in brackets, or the
// longest run of name bytes. i moves past it.
Result<std::string> readHost(std::string_view u, std::size_t& i) {
  if (u[i] == '[') {
    const std::size_t close = u.find(']', i);
    if (close == std::string_view::npos) return Err(hostError(u.substr(i), "no closing bracket"));
    const std::string_view literal = u.substr(i + 1, close - i - 1);
    if (!uri::IsIpv6Literal(literal)) {
      return Err(hostError(u.substr(i, close + 1 - i), "not an IPv6 address"));
    }
    i = close + 1;
    return std::string(literal);
  }
  const std::size_t end = skip(u, i, isNameByte);
  std::string_view name = u.substr(i, end - i);
  i = end;
  return nameHost(name);
}

void settleGopherType(Url& url) {
  if (url.Mime.empty()) url.Mime = "1";
  if (url.Resource.empty() || url.Resource == "/") url.Mime = "1";
  if (url.Mime == "7" && url.Resource.find('\t') != std::string::npos) url.Mime = "1";
  url.DownloadOnly = gopher::FollowOf(url.Mime) != gopher::Follow::Show;
}

// A name, a colon and digits alone, or followed by a path: "localhost:7070",
// "h:70/1/x". Typed, that is a host and port, not a scheme.
bool isHostAndPort(std::string_view u, std::size_t colon) {
  if (!std::all_of(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(colon), isHostChar)) return false;
  const std::size_t end = skip(u, colon + 1, isDigit);
  return end == u.size() || u[end] == '/';
}

// "scheme:rest" of a scheme the browser has no reader for: kept as it
// stands, so the scheme can be named when it is refused. One it reads needs
// its "//" and host.
Result<Url> otherSchemeUrl(std::string_view u, std::size_t colon) {
  Url url;
  url.Scheme = text::ToLower(u.substr(0, colon));
  if (isKnownScheme(url.Scheme) || u.find('\n') != std::string_view::npos) {
    return Err(std::string(parseError));
  }
  url.Resource = u.substr(colon + 1);
  url.Full = url.Scheme + ":" + url.Resource;
  return url;
}

// The address expression
//   ^(([a-zA-Z][a-zA-Z0-9+.-]*)://)?(HOST)(?::(\d+)?)?(?:/(T)?)?(.*)?$
// under leftmost-first, greedy matching, where HOST is an IPv6 literal in
// brackets or a run of [\w\-.] and bytes beyond ASCII, and T is one gopher
// address type (gopher::IsAddressType). The resource takes
// any remainder without a line feed, so every later part can always match:
// the scheme is taken exactly when a host follows its "://", and each greedy
// part keeps the longest run it can find. After a host and port, an address of
// a scheme the browser reads goes on with a path, a query or nothing: a host
// is never cut short ("gemini://user@host/" is not a request to "user").
Result<Url> expressionUrl(std::string_view u, std::string_view defaultScheme, AddressForm form) {
  if (u.find('\n') != std::string_view::npos) return Err(std::string(parseError));
  Url url;
  std::size_t i = 0;
  const std::size_t colon = uri::SchemeLength(u);
  if (colon > 0 && u.substr(colon, 3) == "://" && colon + 3 < u.size() && startsHost(u[colon + 3])) {
    url.Scheme = text::ToLower(u.substr(0, colon));
    i = colon + 3;
  } else if (colon > 0 && form == AddressForm::Link) {
    return Err(std::string(parseError));
  }
  const bool schemeGiven = i > 0;
  if (!schemeGiven) url.Scheme = defaultScheme;
  if (i >= u.size() || !startsHost(u[i])) return Err(std::string(parseError));
  Result<std::string> host = readHost(u, i);
  if (!host) return Err(host.error());
  url.Host = std::move(*host);
  std::string_view port;
  if (i < u.size() && u[i] == ':') {
    const std::size_t end = skip(u, ++i, isDigit);
    port = u.substr(i, end - i);
    i = end;
  }
  if (schemeGiven && isKnownScheme(url.Scheme) && i < u.size() && u[i] != '/' && u[i] != '?' &&
      u[i] != '#') {
    return Err(std::string(parseError));
  }
  if (i < u.size() && u[i] == '/') {
    ++i;
    if (i < u.size() && gopher::IsAddressType(u[i])) url.Mime = u.substr(i++, 1);
  }
  const auto known = knownScheme(url.Scheme);
  url.Port = port.empty() && known != knownSchemes.end() ? known->second : port;
  url.Resource = u.substr(i);
  if (url.Scheme == "gopher") {
    settleGopherType(url);
  } else {
    // The captured "type" was only the first character of the path.
    url.Resource = url.Mime + url.Resource;
    url.Mime.clear();
  }
  url.Full = url.Scheme + "://" + uri::BracketedHost(url.Host) + ":" + url.Port + "/" + url.Mime + url.Resource;
  return url;
}

Url localRecord(std::string_view absolute) {
  Url url;
  url.Scheme = "local";
  url.Resource = local::CleanPath(std::string(absolute));
  url.Full = std::string(localPrefix) + url.Resource;
  return url;
}

Result<Url> localUrl(std::string_view u, std::string_view home, std::string_view cwd) {
  if (hasSchemePrefix(u, localPrefix) && u.size() > localPrefix.size()) u.remove_prefix(localPrefix.size());
  std::string path(u);
  if (auto tilde = path.find('~'); tilde != std::string::npos) path.replace(tilde, 1, home);
  if (!path.starts_with('/')) {
    if (!cwd.starts_with('/')) return Err("Invalid path, unable to parse");
    path = std::string(cwd) + "/" + path;
  }
  return localRecord(path);
}

// "file:///p", "file://localhost/p" and "file:/p" name the local path /p,
// percent-encoded.
Result<Url> fileUrl(std::string_view u) {
  std::string_view rest = u.substr(filePrefix.size());
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && text::ToLower(host) != "localhost") return Err(std::string(parseError));
    rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  if (!rest.starts_with('/')) return Err(std::string(parseError));
  // A NUL byte would end the path early.
  if (rest.find("%00") != std::string_view::npos) return Err(std::string(parseError));
  return localRecord(uri::PercentDecode(rest));
}

std::string workingDirectory() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

}  // namespace

Result<Url> MakeUrl(std::string_view u, std::string_view defaultScheme, AddressForm form) {
  return MakeUrl(u, defaultScheme, homePath(), workingDirectory(), form);
}

Result<Url> MakeUrl(std::string_view u, std::string_view defaultScheme, std::string_view home,
                    std::string_view cwd, AddressForm form) {
  if (u.empty()) return Err(std::string(parseError));
  if (hasSchemePrefix(u, fingerPrefix)) return parseFinger(u);
  if (hasSchemePrefix(u, filePrefix)) return fileUrl(u);
  if (u[0] == '/' || u[0] == '.' || u[0] == '~' || hasSchemePrefix(u, localPrefix)) {
    return localUrl(u, home, cwd);
  }
  if (const std::size_t colon = uri::SchemeLength(u); colon > 0) {
    const bool slashes = u.substr(colon + 1, 2) == "//";
    if (form == AddressForm::Link ? !isKnownScheme(text::ToLower(u.substr(0, colon)))
                                  : !slashes && !isHostAndPort(u, colon)) {
      return otherSchemeUrl(u, colon);
    }
  }
  return expressionUrl(u, defaultScheme, form);
}

Result<Url> parseFinger(std::string_view u) {
  if (u.size() <= fingerPrefix.size()) return Err("Invalid finger address");
  std::string_view rest = u.substr(fingerPrefix.size());
  Url url;
  url.Scheme = "finger";
  const std::size_t slash = rest.find('/');
  const std::size_t at = rest.find('@');
  if (slash != std::string_view::npos && (at == std::string_view::npos || slash < at)) {
    url.Resource = rest.substr(slash + 1);
    rest = rest.substr(0, slash);
  } else if (at != std::string_view::npos) {
    url.Resource = rest.substr(0, at);
    rest = rest.substr(at + 1);
    rest = rest.substr(0, rest.find('@'));
    // A user named twice is no question at all.
    if (const std::size_t path = rest.find('/'); path != std::string_view::npos) {
      if (path + 1 < rest.size()) return Err("Invalid finger address");
      rest = rest.substr(0, path);
    }
  }
  std::size_t colon = rest.find(':');
  Result<std::string> host;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close != std::string_view::npos && close + 1 < rest.size() && rest[close + 1] != ':') {
      return Err(hostError(rest, "not an IPv6 address in brackets"));
    }
    colon = 0;  // moved past the closing bracket
    host = readHost(rest, colon);
  } else {
    host = nameHost(rest.substr(0, colon));
  }
  if (!host) return Err(host.error());
  url.Host = std::move(*host);
  const std::string_view port = colon < rest.size() ? rest.substr(colon + 1) : "79";
  url.Port = port.substr(0, port.find(':'));
  // A user name that holds "/" or "@" reads back only after the host.
  const std::string hostPort = uri::BracketedHost(url.Host) + ":" + url.Port;
  if (url.Resource.find_first_of("/@") != std::string::npos) {
    url.Full = std::string(fingerPrefix) + hostPort + "/" + url.Resource;
  } else {
    url.Full = std::string(fingerPrefix) + (url.Resource.empty() ? "" : url.Resource + "@") + hostPort;
  }
  return url;
}

std::string EscapeTabs(std::string_view s) { return text::ReplaceAll(s, "\t", "%09"); }

std::string UnescapeTabs(std::string_view s) { return text::ReplaceAll(s, "%09", "\t"); }
