#pragma once
// Web mode: outside text browsers render http and https addresses to text;
// HTTP requests decide what is text and download the rest.
#include <string>
#include <string_view>
#include <vector>

#include "text/result.hpp"

namespace http {

// A dump split into its text and its numbered references.
struct Page {
  std::string Content;
  std::vector<std::string> Links;
};

Result<Page> Visit(const std::string& webmode, const std::string& url, int width);
bool IsTextFile(const std::string& url);
Page parseLinks(std::string_view c);
Result<std::string> Fetch(const std::string& url);
Result<std::string> OpenInBrowser(const std::string& url);

}  // namespace http
