#pragma once
// Web mode: outside text browsers render http and https addresses to text;
// HTTP requests decide what is text and download the rest.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/progress.hpp"
#include "text/result.hpp"

namespace http {

// A text browser that has not finished its dump by then is ended.
inline constexpr std::chrono::milliseconds RenderTimeout{60000};
// HTTP: the connect time-out; a transfer that moves no byte for IdleTimeout
// ends; a HEAD request as a whole may take HeadTimeout; at most MaxRedirects
// redirects are followed, to http and https only.
inline constexpr std::chrono::milliseconds ConnectTimeout{10000};
inline constexpr std::chrono::milliseconds IdleTimeout{30000};
inline constexpr std::chrono::milliseconds HeadTimeout{60000};
inline constexpr long MaxRedirects = 10;
// Bodies and dumps larger than this are refused.
inline constexpr std::size_t MaxBodyBytes = std::size_t{256} << 20;

// A dump split into its text and its numbered references.
struct Page {
  std::string Content;
  std::vector<std::string> Links;
};

// True when webmode names a text browser Visit can run.
bool IsTextBrowser(std::string_view webmode);
// Runs the program named by webmode with "-dump", its width option, the
// smaller of width and 80, and url, and splits its output.
Result<Page> Visit(const std::string& webmode, const std::string& url, int width,
                   std::chrono::milliseconds limit = RenderTimeout);
// A HEAD request: true when it succeeds and its Content-Type is empty or
// contains "text".
bool IsTextFile(const std::string& url);
// A GET request: the body whatever the status code. progress hears how much
// of it has arrived, with the length the server announced.
Result<std::string> Fetch(const std::string& url, text::Progress* progress = nullptr);
// Hands url to the desktop's default web browser without waiting for it.
Result<std::string> OpenInBrowser(const std::string& url);

// A dump's text above its list of references becomes the page's text, the
// references its links.
Page parseLinks(std::string_view dump);

}  // namespace http
