// HTTP requests through libcurl: HEAD to decide whether an address serves
// text, GET to download a body. Every request is bounded in time and size.
//
// libcurl and the two dozen libraries it needs are loaded the first time web
// mode makes a request, not at start-up: linked directly they would cost every
// start their loading, their relocation and their memory.
#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "http/http.hpp"
#include "sys/sys.hpp"

namespace http {
namespace {

// The library's calls this file makes, loaded (and initialised) once, on the
// first request.
struct Curl {
  CURLcode (*global_init)(long) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  std::string error;  // why it could not be loaded; empty once it is
};

const Curl& curl() {
  static const Curl loaded = [] {
    Curl l;
    sys::Library lib = sys::OpenLibrary({"libcurl.so.4"});
    sys::FindFunction(lib, "curl_global_init", l.global_init);
    sys::FindFunction(lib, "curl_easy_init", l.easy_init);
    sys::FindFunction(lib, "curl_easy_setopt", l.easy_setopt);
    sys::FindFunction(lib, "curl_easy_perform", l.easy_perform);
    sys::FindFunction(lib, "curl_easy_getinfo", l.easy_getinfo);
    sys::FindFunction(lib, "curl_easy_strerror", l.easy_strerror);
    sys::FindFunction(lib, "curl_easy_cleanup", l.easy_cleanup);
    l.error = std::move(lib.error);
    if (l.error.empty()) l.global_init(CURL_GLOBAL_DEFAULT);
    return l;
  }();
  return loaded;
}

using Easy = std::unique_ptr<CURL, void (*)(CURL*)>;

struct Body {
  std::string data;
  bool tooLarge = false;
  CURL* handle = nullptr;
  text::Progress* progress = nullptr;
};

// The length the server announced for the body, 0 when it announced none.
std::uint64_t announcedLength(CURL* h) {
  curl_off_t length = -1;
  if (curl().easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return 0;
  return length > 0 ? static_cast<std::uint64_t>(length) : 0;
}

std::size_t collect(char* p, std::size_t size, std::size_t n, void* user) {
  auto* body = static_cast<Body*>(user);
  std::size_t bytes = size * n;
  if (body->data.size() + bytes > MaxBodyBytes) {
    body->tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  body->data.append(p, bytes);
  if (body->progress != nullptr) body->progress->Reached(body->data.size(), announcedLength(body->handle));
  return bytes;
}

// One request handle with the limits every request shares: redirects
// followed, but only to http and https and only so many; a connect time-out;
// a transfer that stalls (less than one byte a second for IdleTimeout) ends.
Easy newRequest(const std::string& url, char* errors) {
  if (!curl().error.empty()) return Easy(nullptr, nullptr);
  Easy h(curl().easy_init(), curl().easy_cleanup);
  if (!h) return h;
  CURL* c = h.get();
  curl().easy_setopt(c, CURLOPT_URL, url.c_str());
  curl().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl().easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
  curl().easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl().easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl().easy_setopt(c, CURLOPT_MAXREDIRS, MaxRedirects);
  curl().easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeout.count()));
  curl().easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  const auto idleSeconds = std::chrono::duration_cast<std::chrono::seconds>(IdleTimeout).count();
  curl().easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(idleSeconds));
  return h;
}

}  // namespace

bool IsTextFile(const std::string& url) {
  char errors[CURL_ERROR_SIZE] = "";
  Easy h = newRequest(url, errors);
  if (!h) return false;
  curl().easy_setopt(h.get(), CURLOPT_NOBODY, 1L);
  curl().easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(HeadTimeout.count()));
  if (curl().easy_perform(h.get()) != CURLE_OK) return false;
  char* type = nullptr;
  curl().easy_getinfo(h.get(), CURLINFO_CONTENT_TYPE, &type);
  return type == nullptr || std::string_view(type).empty() ||
         std::string_view(type).find("text") != std::string_view::npos;
}

Result<std::string> Fetch(const std::string& url, text::Progress* progress) {
  char errors[CURL_ERROR_SIZE] = "";
  Easy h = newRequest(url, errors);
  if (!curl().error.empty()) return Err("Could not start an HTTP request: " + curl().error);
  if (!h) return Err("Could not start an HTTP request");
  Body body;
  body.handle = h.get();
  body.progress = progress;
  curl().easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, collect);
  curl().easy_setopt(h.get(), CURLOPT_WRITEDATA, &body);
  // A declared length over the cap is refused before the body is read.
  curl().easy_setopt(h.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxBodyBytes));
  CURLcode rc = curl().easy_perform(h.get());
  if (body.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
    return Err("The document is larger than " + std::to_string(MaxBodyBytes >> 20) + " MiB");
  if (rc != CURLE_OK) return Err(errors[0] != '\0' ? errors : curl().easy_strerror(rc));
  return std::move(body.data);
}

}  // namespace http
