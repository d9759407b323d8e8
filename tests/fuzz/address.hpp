#pragma once
// The address oracle shared by the targets that make links: an address that
// parses has a canonical text that parses to the very same record.
#include <string_view>

#include "core/url.hpp"
#include "oracle.hpp"

namespace fuzz {

inline constexpr std::string_view kHome = "/home/u";
inline constexpr std::string_view kCwd = "/srv/cwd";

inline Result<Url> ParseAddress(std::string_view u, std::string_view scheme = "gopher") {
  return MakeUrl(u, scheme, kHome, kCwd);
}

inline bool SameUrl(const Url& a, const Url& b) {
  return a.Scheme == b.Scheme && a.Host == b.Host && a.Port == b.Port &&
         a.Resource == b.Resource && a.Full == b.Full && a.Mime == b.Mime &&
         a.DownloadOnly == b.DownloadOnly;
}

// A local path keeps any tilde after the first one (only the first is the
// home directory), so its canonical text would expand that one next time.
inline void CheckCanonical(const Url& url) {
  if (url.Scheme == "local" && url.Resource.find('~') != std::string::npos) return;
  auto again = ParseAddress(url.Full);
  Check(again.has_value(), "the canonical text of an address does not parse", url.Full);
  Check(SameUrl(*again, url), "the canonical text of an address parses differently", url.Full);
}

}  // namespace fuzz
