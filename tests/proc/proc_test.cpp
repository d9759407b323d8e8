#include "proc/proc.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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

TEST(ProcRun, ChildGetsCleanSignalMaskAndDefaultActions) {
  sigset_t watched, old;
  sigemptyset(&watched);
  sigaddset(&watched, SIGINT);
  sigaddset(&watched, SIGTSTP);
  sigaddset(&watched, SIGCONT);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &watched, &old), 0);
  auto oldPipe = ::signal(SIGPIPE, SIG_IGN);
  std::string out;
  const int rc = proc::Run("grep", {"-E", "^Sig(Blk|Ign):", "/proc/self/status"}, &out);
  ::signal(SIGPIPE, oldPipe);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_EQ(rc, 0);
  // Only the classic signals 1-31 count: the C library keeps its own
  // real-time signals to itself.
  unsigned long long blocked = ~0ULL, ignored = ~0ULL;
  ASSERT_EQ(std::sscanf(out.c_str(), "SigBlk: %llx SigIgn: %llx", &blocked, &ignored), 2) << out;
  EXPECT_EQ(blocked & 0x7FFFFFFFULL, 0u);
  EXPECT_EQ(ignored & 0x7FFFFFFFULL, 0u);
}

}  // namespace
