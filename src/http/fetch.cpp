// HTTP requests through libcurl: HEAD to decide whether an address serves
// text, GET to download a body. Every request is bounded in time and size.
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>

#include "http/http.hpp"

namespace http {
namespace {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct Body {
  std::string data;
  bool tooLarge = false;
};

std::size_t collect(char* p, std::size_t size, std::size_t n, void* user) {
  auto* body = static_cast<Body*>(user);
  std::size_t bytes = size * n;
  if (body->data.size() + bytes > MaxBodyBytes) {
    body->tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  body->data.append(p, bytes);
  return bytes;
}

long seconds(std::chrono::milliseconds d) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

// One request handle with the limits every request shares: redirects
// followed, but only to http and https and only so many; a connect time-out;
// a transfer that stalls (less than one byte a second for IdleTimeout) ends.
Easy newRequest(const std::string& url, char* errors) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Easy h(curl_easy_init());
  if (!h) return h;
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, MaxRedirects);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeout.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, seconds(IdleTimeout));
  return h;
}

std::string describe(CURLcode rc, const char* errors) {
  return errors[0] != '\0' ? std::string(errors) : std::string(curl_easy_strerror(rc));
}

}  // namespace

bool IsTextFile(const std::string& url) {
  char errors[CURL_ERROR_SIZE] = "";
  Easy h = newRequest(url, errors);
  if (!h) return false;
  curl_easy_setopt(h.get(), CURLOPT_NOBODY, 1L);
  curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(HeadTimeout.count()));
  if (curl_easy_perform(h.get()) != CURLE_OK) return false;
  char* type = nullptr;
  curl_easy_getinfo(h.get(), CURLINFO_CONTENT_TYPE, &type);
  return type == nullptr || std::string_view(type).empty() ||
         std::string_view(type).find("text") != std::string_view::npos;
}

Result<std::string> Fetch(const std::string& url) {
  char errors[CURL_ERROR_SIZE] = "";
  Easy h = newRequest(url, errors);
  if (!h) return Err("Could not start an HTTP request");
  Body body;
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &body);
  // A declared length over the cap is refused before the body is read.
  curl_easy_setopt(h.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxBodyBytes));
  CURLcode rc = curl_easy_perform(h.get());
  if (body.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
    return Err("The document is larger than " + std::to_string(MaxBodyBytes >> 20) + " MiB");
  if (rc != CURLE_OK) return Err(describe(rc, errors));
  return std::move(body.data);
}

}  // namespace http
