#include "cui/cui.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <span>
#include <system_error>

#include "local/local.hpp"
#include "proc/proc.hpp"
#include "sys/sys.hpp"
#include "text/text.hpp"

namespace cui {
namespace {

// Recursive, because an operation that holds it for a whole sequence (the way
// out, a tput that writes to the terminal itself) writes through Write too.
// Every switch of the input mode runs under it as well, and a suspend holds it
// from its switch to line mode until the process is continued: a switch in
// progress (the line reader going back to character mode) ends before the
// suspend's own, and no switch can come between that and the stop. It guards
// the exit hook too, which the way out calls while it holds it.
std::recursive_mutex outputMutex;
Sink sink;
std::function<void(int)> exitHook;

std::atomic<int> inputFd{0};

constexpr std::size_t kReadBytes = 4096;

using Named = std::pair<std::string_view, std::string_view>;

constexpr Named kDirections[] = {{"up", "A"}, {"down", "B"}, {"left", "D"}, {"right", "C"}};

constexpr Named kErasures[] = {
    {"up", "\033[1J"},
    {"down", "\033[0J"},
    {"left", "\033[1K"},
    {"right", "\033[0K"},
    {"line", "\033[2K"},
    {"screen", "\033[2J"},
};

// What name stands for in table; "" for a name it does not hold.
std::string_view lookup(std::span<const Named> table, std::string_view name) {
  const auto it = std::ranges::find(table, name, &Named::first);
  return it == table.end() ? "" : it->second;
}

void runStty(const std::vector<std::string>& args) {
  const int status = proc::Run("stty", args);
  if (status == 0) return;
  std::string what = "stty";
  for (const auto& a : args) what += " " + a;
  throw TermError(what + (status < 0 ? ": could not be run"
                                     : ": exit status " + std::to_string(status)));
}

}  // namespace

const std::map<std::string, std::string> Shapes = {
    {"walll", "\u254E"},   {"wallr", " "},         {"ceiling", " "},      {"floor", " "},
    {"tl", "\u254E"},      {"tr", " "},            {"bl", "\u254E"},      {"br", " "},
    {"awalll", "\u258C"},  {"awallr", "\u2590"},   {"aceiling", "\u2580"}, {"afloor", "\u2584"},
    {"atl", "\u259E"},     {"atr", "\u259C"},      {"abl", "\u259A"},     {"abr", "\u259F"},
};

void Write(std::string_view s) {
  std::lock_guard<std::recursive_mutex> hold(outputMutex);
  if (sink)
    sink(s);
  else
    (void)local::WriteAll(1, s);
}

bool HasRoom() {
  std::lock_guard<std::recursive_mutex> hold(outputMutex);
  if (sink) return true;
  pollfd p{1, POLLOUT, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0;
}

void SetSink(Sink s) {
  std::lock_guard<std::recursive_mutex> hold(outputMutex);
  sink = std::move(s);
}

void SetInputFd(int fd) { inputFd = fd; }

void SetExitHook(std::function<void(int)> hook) {
  std::lock_guard<std::recursive_mutex> hold(outputMutex);
  exitHook = std::move(hook);
}

void InitTerm() {
  std::lock_guard<std::recursive_mutex> hold(outputMutex);
  SetCharMode();
  Tput("rmam");
  Tput("smcup");
}

void InitTermForLine(Echo echo) {
  std::lock_guard<std::recursive_mutex> hold(outputMutex);
  SetLineMode(echo);
  Write(seq::HideCursor);
  Tput("rmam");
  Tput("smcup");
}

void CleanupTerm() {
  std::lock_guard<std::recursive_mutex> hold(outputMutex);
  Write(CursorToward("down", 500));
  Write(CursorToward("right", 500));
  std::exception_ptr failure;
  try {
    SetLineMode();
  } catch (const TermError&) {
    failure = std::current_exception();
  }
  Write("\n");
  Write(seq::ShowCursor);
  Tput("smam");
  Tput("rmcup");
  if (failure) std::rethrow_exception(failure);
}

namespace {

// The terminal restored, msg on it, failure on standard error, then the end.
[[noreturn]] void leave(int exitCode, const std::string& msg, std::string_view failure) {
  // A second caller (the interrupt arriving during a quit) waits here while
  // the first one ends the process.
  static std::mutex exiting;
  std::unique_lock<std::mutex> once(exiting);
  std::unique_lock<std::recursive_mutex> hold(outputMutex);
  try {
    CleanupTerm();
  } catch (...) {
  }
  try {
    if (!msg.empty()) Write(msg + "\n");
    Write(seq::RestoreTitle);
  } catch (...) {
  }
  // In pieces, so that no memory is needed to say that there was none.
  if (!failure.empty()) {
    (void)local::WriteAll(2, "marrowfern: ");
    (void)local::WriteAll(2, failure);
    (void)local::WriteAll(2, "\n");
  }
  if (exitHook) exitHook(exitCode);
  std::_Exit(exitCode);
}

}  // namespace

void Exit(int exitCode, const std::string& msg) { leave(exitCode, msg, ""); }

void Fail(std::string_view what) { leave(FailureStatus, "", what.empty() ? "unexpected failure" : what); }

std::string_view FailureText() {
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      return "out of memory";
    } catch (const std::exception& x) {
      return x.what();
    } catch (...) {
    }
  }
  return "unexpected failure";
}

void FailFromException() { Fail(FailureText()); }

void Suspend() {
  std::lock_guard<std::recursive_mutex> hold(outputMutex);
  CleanupTerm();
  // A stop sent to the process itself takes effect before kill returns.
  ::kill(::getpid(), SIGSTOP);
}

void SetCharMode() {
  std::lock_guard<std::recursive_mutex> hold(outputMutex);
  runStty({"cbreak", "-echo"});
  Write(seq::HideCursor);
}

void SetLineMode(Echo echo) {
  std::lock_guard<std::recursive_mutex> hold(outputMutex);
  runStty({"-cbreak", echo == Echo::On ? "echo" : "-echo"});
}

void Tput(const std::string& opt) {
  // tput writes to the terminal itself, so it takes its turn like a Write.
  std::lock_guard<std::recursive_mutex> hold(outputMutex);
  proc::Run("tput", {opt});
}

std::string CursorTo(int row, int col) {
  return "\033[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

std::string CursorToward(std::string_view dir, int amount) {
  const std::string_view d = lookup(kDirections, dir);
  return d.empty() ? "" : "\033[" + std::to_string(amount) + std::string(d);
}

void MoveCursorTo(int row, int col) { Write(CursorTo(row, col)); }

void SetTitle(std::string_view title) {
  Write(seq::SaveTitle + ("\033]0;" + std::string(title) + "\a"));
}

std::string_view Erasure(std::string_view dir) { return lookup(kErasures, dir); }

char32_t Getch() {
  std::array<char, kReadBytes> buf;
  const ssize_t n = sys::ReadSome(inputFd, buf.data(), buf.size());
  if (n <= 0) return U'@';
  std::size_t len = 0;
  return text::DecodeRune(std::string_view(buf.data(), static_cast<std::size_t>(n)), 0, len);
}

Result<std::string> GetLine(const std::string& prefix, Echo echo) {
  SetLineMode(echo);
  Write(prefix);
  Result<std::string> line = std::string();
  for (std::size_t newline = std::string_view::npos; newline == std::string_view::npos;) {
    std::array<char, kReadBytes> buf;
    const ssize_t n = sys::ReadSome(inputFd, buf.data(), buf.size());
    if (n <= 0) {
      line = Err(n == 0 ? "EOF" : std::error_code(errno, std::generic_category()).message());
      break;
    }
    const std::string_view got(buf.data(), static_cast<std::size_t>(n));
    newline = got.find('\n');
    line->append(got.substr(0, newline));
  }
  SetCharMode();
  return line;
}

bool OwnsTerminal() { return ::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp(); }

void GiveTerminal(pid_t pgid) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &old);
  ::tcsetpgrp(STDIN_FILENO, pgid);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace cui
