// Text browsers render one address to a dump; the dump's reference list
// becomes the page's links.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "http/http.hpp"
#include "http/process.hpp"
#include "proc/proc.hpp"
#include "text/text.hpp"

namespace http {
namespace {

using Clock = std::chrono::steady_clock;

const std::map<std::string, std::string, std::less<>> widthOptions = {
    {"w3m", "-cols"}, {"lynx", "-width"}, {"elinks", "-dump-width"}};

std::string describeLimit(std::chrono::milliseconds limit) {
  auto ms = limit.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

int millisLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1000));
}

// Waits for the child until the deadline; after it, the child's whole
// process group is killed.
Result<int> reap(pid_t pid, Clock::time_point deadline, std::chrono::milliseconds limit) {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return Err(std::string("wait: ") + std::strerror(errno));
    if (Clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      proc::Wait(pid, status);
      return Err("no dump within " + describeLimit(limit));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The program's standard output, read until it closes, within the limit.
Result<std::string> runCaptured(const std::string& program, const std::vector<std::string>& args,
                                std::chrono::milliseconds limit) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Err(std::string("pipe: ") + std::strerror(errno));
  Result<pid_t> pid = spawnProgram(program, args, proc::ToFd(fds[1]));
  ::close(fds[1]);
  if (!pid) {
    ::close(fds[0]);
    return Err(pid.error());
  }
  const Clock::time_point deadline = Clock::now() + limit;
  std::string out;
  std::string failure;
  char buf[65536];
  for (;;) {
    if (Clock::now() >= deadline) break;
    pollfd p{fds[0], POLLIN, 0};
    int ready = ::poll(&p, 1, millisLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > MaxBodyBytes) {
      failure = "output larger than " + std::to_string(MaxBodyBytes >> 20) + " MiB";
      ::kill(-*pid, SIGKILL);
      break;
    }
  }
  ::close(fds[0]);
  Result<int> status = reap(*pid, failure.empty() ? deadline : Clock::now(), limit);
  if (!failure.empty()) return Err(failure);
  if (!status) return Err(status.error());
  if (*status != 0) return Err(proc::DescribeStatus(*status));
  return out;
}

}  // namespace

Result<Page> Visit(const std::string& webmode, const std::string& url, int width,
                   std::chrono::milliseconds limit) {
  auto option = widthOptions.find(webmode);
  if (option == widthOptions.end()) return Err("Invalid webmode setting");
  // Addresses come from Url.Full and so begin with their scheme; one that
  // begins with "-" would be read as an option.
  if (url.empty() || url.front() == '-') return Err("Not a web address: " + url);
  Result<std::string> dump =
      runCaptured(webmode, {"-dump", option->second, std::to_string(std::min(width, 80)), url}, limit);
  if (!dump) return Err(dump.error());
  return parseLinks(*dump);
}

Page parseLinks(std::string_view c) {
  constexpr std::string_view word = "References";
  std::size_t at = c.rfind(word);
  if (at == std::string_view::npos || at == 0) return Page{std::string(c), {}};
  Page pg{std::string(c.substr(0, at)), {}};
  // The list starts one character after the word, past the line feed that ends it.
  std::size_t start = at + word.size() + 1;
  if (start >= c.size()) return pg;
  std::string_view list = text::TrimSpace(c.substr(start));
  while (!list.empty()) {
    std::size_t eol = list.find('\n');
    std::string_view line = list.substr(0, eol);
    list = eol == std::string_view::npos ? std::string_view{} : list.substr(eol + 1);
    std::size_t dot = line.find('.');
    if (dot == std::string_view::npos) continue;
    pg.Links.emplace_back(text::TrimSpace(line.substr(dot + 1)));
  }
  return pg;
}

}  // namespace http
