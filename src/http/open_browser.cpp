// The desktop hand-off: xdg-open passes the address to the default web browser.
#include <thread>

#include "http/http.hpp"
#include "http/process.hpp"
#include "proc/proc.hpp"

namespace http {

Result<std::string> OpenInBrowser(const std::string& url) {
  // Addresses come from Url.Full and so begin with their scheme; one that
  // begins with "-" would be read as an option.
  if (url.empty() || url.front() == '-') return Err("Not a web address: " + url);
  Result<pid_t> pid = spawnProgram("xdg-open", {url}, proc::DevNull());
  if (!pid) return Err(pid.error());
  // Nobody waits for the hand-off; a thread of its own reaps it when it ends.
  std::thread([p = *pid] {
    int status = 0;
    proc::Wait(p, status);
  }).detach();
  return std::string("Opened in system default web browser");
}

}  // namespace http
