#include "core/url.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "core/defaults.hpp"
#include "gopher/types.hpp"
#include "local/local.hpp"
#include "text/text.hpp"

namespace {

constexpr std::string_view parseError = "Invalid url, unable to parse";
constexpr std::string_view fingerPrefix = "finger://";
constexpr std::string_view localPrefix = "local://";

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> defaultPorts = {{
    {"gopher", "70"},
    {"http", "80"},
    {"https", "443"},
    {"gemini", "1965"},
    {"telnet", "23"},
}};

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHostChar(char c) { return isLetter(c) || isDigit(c) || c == '_' || c == '-' || c == '.'; }
bool isTypeChar(char c) { return gopher::IsAddressType(c); }

// Scheme names are compared without regard to case, as the expression form
// does: "FINGER://h" is a finger address and "LOCAL://x" a path, not an
// expression-form record with that scheme whose canonical text would read
// back as something else.
bool hasSchemePrefix(std::string_view u, std::string_view prefix) {
  return u.size() >= prefix.size() && text::ToLower(u.substr(0, prefix.size())) == prefix;
}

std::size_t skip(std::string_view s, std::size_t i, bool (*in)(char)) {
  while (i < s.size() && in(s[i])) ++i;
  return i;
}

struct Groups {
  std::string_view scheme, host, port, type, resource;
};

// The address expression
//   ^(([a-zA-Z]+)://)?([\w\-.]+)(?::(\d+)?)?(?:/(T)?)?(.*)?$
// under leftmost-first, greedy matching. The resource takes any remainder
// without a line feed, so every later part can always match: the scheme is
// taken exactly when a host character follows its "://", and each greedy part
// keeps the longest run it can find. No backtracking is ever needed beyond
// dropping the scheme, which keeps the match linear. T is one gopher address
// type (gopher::IsAddressType).
std::optional<Groups> matchAddress(std::string_view u) {
  if (u.find('\n') != std::string_view::npos) return std::nullopt;
  Groups g;
  std::size_t i = 0;
  std::size_t letters = skip(u, 0, isLetter);
  if (letters > 0 && u.substr(letters, 3) == "://" && letters + 3 < u.size() &&
      isHostChar(u[letters + 3])) {
    g.scheme = u.substr(0, letters);
    i = letters + 3;
  }
  std::size_t end = skip(u, i, isHostChar);
  if (end == i) return std::nullopt;
  g.host = u.substr(i, end - i);
  i = end;
  if (i < u.size() && u[i] == ':') {
    end = skip(u, ++i, isDigit);
    g.port = u.substr(i, end - i);
    i = end;
  }
  if (i < u.size() && u[i] == '/') {
    ++i;
    if (i < u.size() && isTypeChar(u[i])) g.type = u.substr(i++, 1);
  }
  g.resource = u.substr(i);
  return g;
}

std::string defaultPort(std::string_view scheme) {
  for (const auto& [s, port] : defaultPorts) {
    if (s == scheme) return std::string(port);
  }
  return "";
}

void settleGopherType(Url& url) {
  if (url.Mime.empty()) url.Mime = "1";
  if (url.Resource.empty() || url.Resource == "/") url.Mime = "1";
  if (url.Mime == "7" && url.Resource.find('\t') != std::string::npos) url.Mime = "1";
  url.DownloadOnly = gopher::FollowOf(url.Mime) != gopher::Follow::Show;
}

Result<Url> expressionUrl(std::string_view u, std::string_view defaultScheme) {
  auto g = matchAddress(u);
  if (!g) return Err(std::string(parseError));
  Url url;
  url.Scheme = g->scheme.empty() ? std::string(defaultScheme) : text::ToLower(g->scheme);
  url.Host = g->host;
  url.Port = g->port.empty() ? defaultPort(url.Scheme) : std::string(g->port);
  url.Mime = g->type;
  url.Resource = g->resource;
  if (url.Scheme == "gopher") {
    settleGopherType(url);
  } else {
    // The captured "type" was only the first character of the path.
    url.Resource = url.Mime + url.Resource;
    url.Mime.clear();
  }
  url.Full = url.Scheme + "://" + url.Host + ":" + url.Port + "/" + url.Mime + url.Resource;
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
  Url url;
  url.Scheme = "local";
  url.Resource = local::CleanPath(path);
  url.Full = std::string(localPrefix) + url.Resource;
  return url;
}

std::string workingDirectory() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

}  // namespace

Result<Url> MakeUrl(std::string_view u, std::string_view defaultScheme) {
  return MakeUrl(u, defaultScheme, homePath(), workingDirectory());
}

Result<Url> MakeUrl(std::string_view u, std::string_view defaultScheme, std::string_view home,
                    std::string_view cwd) {
  if (u.empty()) return Err(std::string(parseError));
  if (hasSchemePrefix(u, fingerPrefix)) return parseFinger(u);
  if (u[0] == '/' || u[0] == '.' || u[0] == '~' || hasSchemePrefix(u, localPrefix)) {
    return localUrl(u, home, cwd);
  }
  return expressionUrl(u, defaultScheme);
}

Result<Url> parseFinger(std::string_view u) {
  if (u.size() <= fingerPrefix.size()) return Err("Invalid finger address");
  std::string_view rest = u.substr(fingerPrefix.size());
  Url url;
  url.Scheme = "finger";
  if (auto at = rest.find('@'); at != std::string_view::npos) {
    url.Resource = rest.substr(0, at);
    rest = rest.substr(at + 1);
    rest = rest.substr(0, rest.find('@'));
  }
  if (auto colon = rest.find(':'); colon != std::string_view::npos) {
    url.Host = rest.substr(0, colon);
    std::string_view port = rest.substr(colon + 1);
    url.Port = port.substr(0, port.find(':'));
  } else {
    url.Host = rest;
    url.Port = "79";
  }
  url.Full = std::string(fingerPrefix) + (url.Resource.empty() ? "" : url.Resource + "@") +
             url.Host + ":" + url.Port;
  return url;
}

std::string EscapeTabs(std::string_view s) { return text::ReplaceAll(s, "\t", "%09"); }

std::string UnescapeTabs(std::string_view s) { return text::ReplaceAll(s, "%09", "\t"); }
