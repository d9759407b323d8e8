#include "proc/proc.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(ProcRun, ExitStatusCaptureAndFailure) {
  std::string out;
  EXPECT_EQ(proc::Run("printf", {"%s|%s", "a b", "$HOME;x"}, &out), 0);
  EXPECT_EQ(out, "a b|$HOME;x") << "arguments reach the program unchanged, no shell between";
  EXPECT_EQ(proc::Run("sh", {"-c", "exit 3"}), 3);
  EXPECT_EQ(proc::Run("sh", {"-c", "kill -TERM $$"}), -1) << "ended by a signal";
  EXPECT_EQ(proc::Run("marrowfern-no-such-program", {}), -1);
  out.clear();
  EXPECT_EQ(proc::Run("sh", {"-c", "echo err >&2; echo out"}, &out), 0);
  EXPECT_EQ(out, "out\n");
  out.clear();
  EXPECT_EQ(proc::Run("readlink", {"/proc/self/fd/2"}, &out), 0);
  EXPECT_EQ(out, "/dev/null\n");
}

// A terminal helper runs in the C locale whatever the browser's, with the rest
// of the environment as it is; other programs keep the locale.
TEST(ProcRun, TerminalHelpersRunInTheCLocale) {
  ::setenv("LC_ALL", "fr_FR.UTF-8", 1);
  ::setenv("MF_PROC_TEST", "kept", 1);
  std::string out;
  EXPECT_EQ(proc::Run("sh", {"-c", "env | grep -E '^(LC_ALL|MF_PROC_TEST)=' | sort"}, &out), 0);
  EXPECT_EQ(out, "LC_ALL=C\nMF_PROC_TEST=kept\n");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  proc::SpawnOptions how;
  how.out = proc::ToFd(fds[1]);
  Result<pid_t> pid = proc::Spawn("sh", {"-c", "printf %s \"$LC_ALL\""}, how);
  ::close(fds[1]);
  ASSERT_TRUE(pid) << pid.error();
  char buf[64];
  const ssize_t n = ::read(fds[0], buf, sizeof buf);
  ::close(fds[0]);
  int status = 0;
  proc::Wait(*pid, status);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "fr_FR.UTF-8");
  ::unsetenv("LC_ALL");
  ::unsetenv("MF_PROC_TEST");
}

// The signal state a child starts with, read from its /proc/self/status:
// blocked and ignored signals among the classic ones 1-31 (the C library keeps
// its own real-time signals to itself).
struct ChildSignals {
  unsigned long long blocked = ~0ULL, ignored = ~0ULL;
};

template <class Start>
ChildSignals childSignals(Start start) {
  sigset_t watched, old;
  sigemptyset(&watched);
  sigaddset(&watched, SIGINT);
  sigaddset(&watched, SIGTSTP);
  sigaddset(&watched, SIGCONT);
  pthread_sigmask(SIG_BLOCK, &watched, &old);
  auto oldPipe = ::signal(SIGPIPE, SIG_IGN);
  std::string out;
  const int rc = start(out);
  ::signal(SIGPIPE, oldPipe);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ChildSignals got;
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(std::sscanf(out.c_str(), "SigBlk: %llx SigIgn: %llx", &got.blocked, &got.ignored), 2) << out;
  got.blocked &= 0x7FFFFFFFULL;
  got.ignored &= 0x7FFFFFFFULL;
  return got;
}

const std::vector<std::string> statusLines = {"-E", "^Sig(Blk|Ign):", "/proc/self/status"};

unsigned long long bit(int sig) { return 1ULL << (sig - 1); }

TEST(ProcSpawn, OutsideProgramsGetCleanSignalMaskAndDefaultActions) {
  ChildSignals got = childSignals([](std::string& out) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    proc::SpawnOptions how;
    how.out = proc::ToFd(fds[1]);
    Result<pid_t> pid = proc::Spawn("grep", statusLines, how);
    ::close(fds[1]);
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (!pid || proc::Wait(*pid, status) < 0) return -1;
    return status;
  });
  EXPECT_EQ(got.blocked, 0u);
  EXPECT_EQ(got.ignored, 0u);
}

// The helpers run while the browser holds the terminal's lock; a stop key
// that stopped one would leave the browser waiting for it for ever.
TEST(ProcRun, TerminalHelpersKeepOnlyTheKeyboardSignalsBlocked) {
  ChildSignals got = childSignals([](std::string& out) { return proc::Run("grep", statusLines, &out); });
  EXPECT_EQ(got.blocked, bit(SIGINT) | bit(SIGQUIT) | bit(SIGTSTP));
  EXPECT_EQ(got.ignored, 0u);
}

}  // namespace
