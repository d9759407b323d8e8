#pragma once
// Gopher: fetch one item over TCP; lay out menus as numbered, labelled lines.
#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "net/net.hpp"
#include "text/document.hpp"
#include "text/result.hpp"

namespace gopher {

// Bounds on one request: the connect time-out and the idle read time-out (no
// byte for this long ends the fetch with an error).
struct Limits {
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds idle{30000};
};

// Sends the selector and a line feed and reads the reply to the close
// (net::ReadAll), telling reader of it while it arrives, and progress of how
// much has arrived.
Result<std::string> Retrieve(const std::string& host, const std::string& port,
                             const std::string& resource, const Limits& limits = {},
                             net::Reader* reader = nullptr, text::Progress* progress = nullptr);

class MenuLayout;

// Fetches one item; a menu (gophertype "1") is laid out as it arrives, by
// menu when given (a MenuLayout made for the purpose), anything else comes
// back byte for byte without links.
Result<Document> Visit(const std::string& gophertype, const std::string& host,
                       const std::string& port, const std::string& resource,
                       const Limits& limits = {}, text::Progress* progress = nullptr,
                       MenuLayout* menu = nullptr);

// The first four tab-separated fields of a menu line (those missing are
// empty) and how many fields the line has, counted up to five (fields after
// the fourth are ignored).
struct Fields {
  std::array<std::string_view, 4> f;
  int count = 0;
};
Fields SplitFields(std::string_view line);
// A menu line without the CR and LF bytes at either end: menu lines end in
// CR LF or LF, and a CR or LF at either end is not text.
std::string_view TrimLineEnds(std::string_view s);

// Whether an entry of type links to the web address its selector carries:
// an "h" entry whose selector begins with "URL:", in any case.
bool IsWebEntry(std::string_view type, std::string_view selector);

// Lays out a menu reply: entries become "(LBL) nn   text" with their addresses
// in Links, info lines are indented to line up with entry text, a lone "."
// becomes an empty line, and every other line stays as it came.
Document parseMap(std::string_view text);

}  // namespace gopher
