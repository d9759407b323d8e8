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

// How an address came: typed by the user (or kept by them, as a bookmark or a
// setting), where a name and a port alone ("localhost:7070") are a host and
// port of the default scheme; or as the target of a link or a redirect, an
// absolute reference, whose scheme is whatever stands before its first colon.
enum class AddressForm { Typed, Link };

// Parses one address: an address without a scheme takes defaultScheme, "~" is
// the user's home directory and a relative path starts at the working
// directory of the moment. A host is an IPv6 literal in brackets or a name;
// an internationalised name is kept in its A-label form.
Result<Url> MakeUrl(std::string_view u, std::string_view defaultScheme,
                    AddressForm form = AddressForm::Typed);

// The same with the default scheme, home directory and working directory given.
Result<Url> MakeUrl(std::string_view u, std::string_view defaultScheme,
                    std::string_view home, std::string_view cwd,
                    AddressForm form = AddressForm::Typed);

// "finger://user@host[:port]" and "finger://host[:port]/user" ask host for user.
Result<Url> parseFinger(std::string_view u);

// A tab (the separator of a gopher search's query) is shown as "%09" wherever
// an address or message is shown, and "%09" in a typed address is a tab.
std::string EscapeTabs(std::string_view s);
std::string UnescapeTabs(std::string_view s);
