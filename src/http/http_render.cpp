// The web module's outside programs: a text browser renders one address to a
// dump, whose reference list becomes the page's links, and xdg-open hands one
// to the desktop's browser. Each runs in a session of its own, so it can
// neither read the browser's terminal nor receive its keyboard signals.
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
#include <optional>
#include <ranges>
#include <thread>

#include "http/http.hpp"
#include "proc/proc.hpp"
#include "sys/sys.hpp"
#include "text/text.hpp"

namespace http {
namespace {

using Clock = std::chrono::steady_clock;

struct TextBrowser {
  std::string_view widthOption;
  // Before the address. w3m lists its references only when it numbers links.
  std::vector<std::string> extra;
};

const std::map<std::string, TextBrowser, std::less<>> textBrowsers = {
    {"w3m", {"-cols", {"-o", "display_link_number=1"}}},
    {"lynx", {"-width", {}}},
    {"elinks", {"-dump-width", {}}},
};

// Standard input and standard error are /dev/null; standard output is out.
Result<pid_t> spawnProgram(const std::string& program, const std::vector<std::string>& args,
                           proc::Stream out) {
  Result<pid_t> pid = proc::Spawn(program, args,
                                  {.in = proc::DevNull(), .out = out, .err = proc::DevNull(),
                                   .group = proc::Group::Session});
  if (!pid) return Err("could not run " + program + ": " + pid.error());
  return pid;
}

// Addresses come from Url.Full and so begin with their scheme; one that
// begins with "-" would be read as an option.
bool looksLikeAnOption(const std::string& url) { return url.empty() || url.front() == '-'; }

std::size_t digitsAt(std::string_view s, std::size_t i) {
  std::size_t j = i;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
  return j - i;
}

// Saturates far above any count of links, so a long run of digits cannot overflow.
std::size_t number(std::string_view digits) {
  constexpr std::size_t cap = 1'000'000'000;
  std::size_t n = 0;
  for (char d : digits) n = std::min(cap, n * 10 + static_cast<std::size_t>(d - '0'));
  return n;
}

// The link markers "[N]" a dump shows in its text.
std::size_t countMarkers(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = text.find('['); i != std::string_view::npos; i = text.find('[', i + 1)) {
    std::size_t n = digitsAt(text, i + 1);
    if (n > 0 && i + 1 + n < text.size() && text[i + 1 + n] == ']') ++count;
  }
  return count;
}

struct Reference {
  std::size_t number = 0;  // 0: none given
  std::string_view target;
};

// A reference line: "N. target" (lynx, elinks) or "[N] target" (w3m). Any
// other line with a "." counts too, target after its first ".", unnumbered.
std::optional<Reference> readReference(std::string_view line) {
  line = text::TrimSpace(line);
  if (std::size_t n = digitsAt(line, 1); !line.empty() && line[0] == '[' && n > 0 &&
                                         n + 1 < line.size() && line[n + 1] == ']') {
    return Reference{number(line.substr(1, n)), text::TrimSpace(line.substr(n + 2))};
  }
  std::size_t dot = line.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::size_t n = digitsAt(line, 0);
  return Reference{n == dot ? number(line.substr(0, n)) : 0, text::TrimSpace(line.substr(dot + 1))};
}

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
  char buf[65536];
  for (ssize_t n = 1; n > 0 && out.size() <= MaxBodyBytes && Clock::now() < deadline;) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, millisLeft(deadline)) <= 0) continue;
    n = sys::ReadSome(fds[0], buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
  }
  const bool tooLarge = out.size() > MaxBodyBytes;
  // The rest of the dump is not wanted: its whole group goes, even when the
  // browser itself has already ended and left others in it.
  if (tooLarge) ::kill(-*pid, SIGKILL);
  ::close(fds[0]);
  Result<int> status = reap(*pid, tooLarge ? Clock::now() : deadline, limit);
  if (tooLarge) return Err("output larger than " + std::to_string(MaxBodyBytes >> 20) + " MiB");
  if (!status) return Err(status.error());
  if (*status != 0) return Err(proc::DescribeStatus(*status));
  return out;
}

}  // namespace

bool IsTextBrowser(std::string_view webmode) { return textBrowsers.contains(webmode); }

Result<Page> Visit(const std::string& webmode, const std::string& url, int width,
                   std::chrono::milliseconds limit) {
  auto browser = textBrowsers.find(webmode);
  if (browser == textBrowsers.end()) return Err("Invalid webmode setting");
  if (looksLikeAnOption(url)) return Err("Not a web address: " + url);
  std::vector<std::string> args = {"-dump", std::string(browser->second.widthOption),
                                   std::to_string(std::min(width, 80))};
  args.insert(args.end(), browser->second.extra.begin(), browser->second.extra.end());
  args.push_back(url);
  Result<std::string> dump = runCaptured(webmode, args, limit);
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
  // Numbers the text shows for things that are not links (form fields) have
  // no reference; a reference goes to the place of its number, so link N is
  // always the one marked [N]. A number the text cannot show (more than its
  // markers, or not above the ones before) is not trusted: that line is
  // added at the end.
  const std::size_t markers = countMarkers(pg.Content);
  for (auto line : std::views::split(list, '\n')) {
    std::optional<Reference> ref = readReference(std::string_view(line.begin(), line.end()));
    if (!ref) continue;
    if (ref->number > pg.Links.size() && ref->number <= markers) pg.Links.resize(ref->number - 1);
    pg.Links.emplace_back(ref->target);
  }
  return pg;
}

Result<std::string> OpenInBrowser(const std::string& url) {
  if (looksLikeAnOption(url)) return Err("Not a web address: " + url);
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
