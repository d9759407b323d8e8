#pragma once
// Gopher: fetch one item over TCP; lay out menus as numbered, labelled lines.
#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include "text/result.hpp"

namespace gopher {

// Connect time-out and the idle read time-out (no byte for this long ends the
// fetch with an error).
inline constexpr std::chrono::milliseconds ConnectTimeout{5000};
inline constexpr std::chrono::milliseconds IdleTimeout{30000};

extern const std::map<std::string, std::string> types;

Result<std::string> Retrieve(const std::string& host, const std::string& port,
                             const std::string& resource,
                             std::chrono::milliseconds idle = IdleTimeout);

Result<Document> Visit(const std::string& gophertype, const std::string& host,
                       const std::string& port, const std::string& resource);

Document parseMap(std::string_view text);
std::string buildLink(std::string_view host, std::string_view port, std::string_view gtype,
                      std::string_view resource);
// The address carried by a "URL:" selector, and whether there was one.
std::pair<std::string, bool> isWebLink(std::string_view resource);
std::string getType(std::string_view t);

}  // namespace gopher
