#include "proc/proc.hpp"
#include "proc/elsewhere.hpp"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <latch>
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

// A terminal helper runs on the processor of the thread that starts it, and
// the thread keeps its own processors; other programs keep them all.
TEST(ProcRun, TerminalHelpersRunOnTheCallersProcessor) {
  cpu_set_t before, after;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "one processor allowed";
  const std::string allowed = "grep Cpus_allowed_list /proc/self/status | cut -f2";
  std::string helper;
  ASSERT_EQ(proc::Run("sh", {"-c", allowed}, &helper), 0);
  ASSERT_FALSE(helper.empty());
  EXPECT_EQ(helper.find_first_of(",-"), std::string::npos) << "one processor: " << helper;
  ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
  EXPECT_TRUE(CPU_EQUAL(&before, &after)) << "the caller's processors are its own again";

  std::string mine;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  proc::SpawnOptions how;
  how.out = proc::ToFd(fds[1]);
  Result<pid_t> pid = proc::Spawn("sh", {"-c", allowed}, how);
  ::close(fds[1]);
  ASSERT_TRUE(pid) << pid.error();
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) mine.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  proc::Wait(*pid, status);
  EXPECT_NE(mine.find_first_of(",-"), std::string::npos) << "all the processors: " << mine;
}

// The early fetch and the client's making start beside the terminal's set-up:
// a thread that began on its creator's processor would hold the set-up up.
TEST(StartElsewhere, BeginsOnAnotherProcessorThenMayUseThemAll) {
  cpu_set_t own;
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  if (CPU_COUNT(&own) < 2) GTEST_SKIP() << "one processor allowed";
  int callerBefore = -1, callerAfter = -1, first = -1;
  cpu_set_t then;
  CPU_ZERO(&then);
  std::latch ran(1);
  callerBefore = sched_getcpu();
  proc::StartElsewhere([&] {
    first = sched_getcpu();
    (void)sched_getaffinity(0, sizeof then, &then);
    ran.count_down();
  });
  callerAfter = sched_getcpu();
  ran.wait();
  if (callerBefore == callerAfter) {
    EXPECT_NE(first, callerBefore) << "began on the caller's processor";
  }
  EXPECT_TRUE(CPU_EQUAL(&then, &own)) << "once begun, the thread may use every processor the caller may";

  // With one processor allowed there is nowhere else: the thread runs there.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  std::latch ranToo(1);
  proc::StartElsewhere([&] { ranToo.count_down(); });
  ranToo.wait();
  ASSERT_EQ(sched_setaffinity(0, sizeof own, &own), 0);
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
