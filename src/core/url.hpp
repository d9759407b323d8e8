#pragma once
// Addresses: every address the browser acts on becomes a Url before anything
// is fetched. Parsing never touches the network.
#include <string>
#include <string_view>

#include "text/result.hpp"

struct Url {
  std::string Scheme;
  std::string Host;
  std::string Port;
  std::string Resource;
  std::string Full;
  std::string Mime;
  bool DownloadOnly = false;
};

// Parses one address: an address without a scheme takes defaultScheme, "~" is
// the user's home directory and a relative path starts at the working
// directory of the moment.
Result<Url> MakeUrl(std::string_view u, std::string_view defaultScheme);

// The same with the default scheme, home directory and working directory given.
Result<Url> MakeUrl(std::string_view u, std::string_view defaultScheme,
                    std::string_view home, std::string_view cwd);

Result<Url> parseFinger(std::string_view u);

// A tab (the separator of a gopher search's query) is shown as "%09" wherever
// an address or message is shown, and "%09" in a typed address is a tab.
std::string EscapeTabs(std::string_view s);
std::string UnescapeTabs(std::string_view s);
