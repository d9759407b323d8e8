/*
 * Runs telnet::StartSession against a recording script and checks its result, the arguments and
 * signal state the program gets, and the order in which the terminal is touched. The output sink,
 * the fake runner and log() append to the record file named in MF_TELNET_RECORD. Most tests start
 * a session, take the lines with recorded(), which also deletes the file, and compare them with
 * expected(): the screen clear, the program's own lines, then the restore steps. The hooks and the
 * environment belong to the whole process, so SetUp and TearDown bring them to a known state
 * around each test.
 */
#include "telnet/telnet.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cui/cui.hpp"
#include "fixtures/test_util.hpp"
#include "proc/proc.hpp"

namespace fs = std::filesystem;

namespace {

const std::string recorder = std::string(MF_FIXTURES) + "/telnet_record.sh";
const std::string clearScreen = "write \033[2J\033[0;0H";

std::string describeRun(const std::string& program, const std::vector<std::string>& args) {
  std::string s = "run " + program;
  for (const auto& a : args) s += " " + a;
  return s;
}

// The recording program, the output sink and the fake runner all append to one
// file, so the file shows the order in which the terminal was touched.
class TelnetSession : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fixture::makeTempDir("mf-telnet");
    record = (dir / "record").string();
    ::setenv("MF_TELNET_RECORD", record.c_str(), 1);
    // Some tests leave their switch set, and a failed ASSERT can skip an unsetenv, so the switches
    // are cleared before the next test.
    for (const char* v : {"MF_TELNET_SIGNALS", "MF_TELNET_GROUPS", "MF_TELNET_STOP",
                          "MF_TELNET_SLEEP", "MF_TELNET_SIGNAL", "MF_TELNET_STATUS"})
      ::unsetenv(v);
    installFakes();
  }
  // Kept apart from SetUp because restoreOps() replaces both hooks and expected() has to put these
  // back.
  void installFakes() {
    cui::SetSink([this](std::string_view s) { log("write " + std::string(s)); });
    proc::SetRunner([this](const std::string& p, const std::vector<std::string>& a,
                          std::string*) {
      log(describeRun(p, a));
      return 0;
    });
  }
  void TearDown() override {
    // Both hooks capture this, so they are taken out while the fixture still exists.
    cui::SetSink(nullptr);
    proc::SetRunner(nullptr);
    ::unsetenv("MF_TELNET_RECORD");
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // The stream is a temporary, so the line is written and the file closed before log() returns.
  // That keeps the order right between processes, and keeps the line when a forked child leaves
  // through _exit.
  void log(const std::string& line) { std::ofstream(record, std::ios::app) << line << "\n"; }

  // Removing the file means a second call returns only lines written since the first. A missing
  // file gives an empty list.
  std::vector<std::string> recorded() {
    std::vector<std::string> out;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    fs::remove(record);
    return out;
  }

  // What Tput("reset") followed by InitTerm() does under the fake runner.
  static std::vector<std::string> restoreOps() {
    // Both lambdas refer to this local vector and are still installed on return, so the caller
    // must install other hooks before anything is written or run.
    std::vector<std::string> ops;
    cui::SetSink([&](std::string_view s) { ops.push_back("write " + std::string(s)); });
    proc::SetRunner([&](const std::string& p, const std::vector<std::string>& a, std::string*) {
      ops.push_back(describeRun(p, a));
      return 0;
    });
    cui::Tput("reset");
    cui::InitTerm();
    return ops;
  }

  // Adds nothing to the record file, so it can share an EXPECT_EQ with recorded() whichever of the
  // two is evaluated first.
  std::vector<std::string> expected(std::vector<std::string> fromProgram) {
    std::vector<std::string> ops = restoreOps();
    installFakes();
    // Without this check an empty restore sequence would match a session that restored nothing.
    EXPECT_EQ(ops.empty() ? "" : ops.front(), "run tput reset");
    fromProgram.insert(fromProgram.begin(), clearScreen);
    fromProgram.insert(fromProgram.end(), ops.begin(), ops.end());
    return fromProgram;
  }

  // Runs StartSession in a child that owns a fresh pseudo-terminal, as the
  // browser does, and records the terminal's foreground group afterwards.
  // Returns the child's pid.
  pid_t onOwnTerminal(const std::string& program) {
    int master = -1, slave = -1;
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(master);
      // A process can take a controlling terminal only as a session leader that has none, so
      // setsid comes first. Its process group then equals its pid.
      if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) < 0) ::_exit(10);
      for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
      auto r = telnet::StartSession("h", "23", program);
      log("browser pgrp=" + std::to_string(::getpgrp()) +
          " tpgid=" + std::to_string(::tcgetpgrp(0)));
      ::_exit(r ? 0 : 11);
    }
    ::close(slave);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(master);
    // The exit code is left unchecked because a program that cannot be started makes the child
    // exit with 11. Callers look for the "browser" line instead.
    EXPECT_TRUE(WIFEXITED(status)) << status;
    return pid;
  }

  fs::path dir;
  std::string record;
};

TEST_F(TelnetSession, PassesHostAndPortAsTheOnlyArguments) {
  struct Case {
    std::string host, port;
  } cases[] = {
      {"h", "23"},
      {"h", "992"},
      {"a b;$(touch pwned)*", "23"},  // no shell ever sees the host
      {"", ""},
  };
  for (const auto& c : cases) {
    auto r = telnet::StartSession(c.host, c.port, recorder);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "Telnet session terminated");
    EXPECT_EQ(recorded(), expected({"arg=" + c.host, "arg=" + c.port})) << c.host;
  }
  // A shell would have run touch in the working directory, which is where this relative path
  // looks.
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(TelnetSession, LooksTheProgramUpOnThePath) {
  // Copied into a string because setenv may invalidate the pointer getenv returned.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (std::string(MF_FIXTURES) + ":" + oldPath).c_str(), 1);
  auto r = telnet::StartSession("h", "23", "telnet_record.sh");
  ::setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(recorded(), expected({"arg=h", "arg=23"}));
}

TEST_F(TelnetSession, ReportsWhyTheProgramFailedAndStillRestoresTheTerminal) {
  // A file made by ofstream has no execute permission, so starting it fails with EACCES.
  const std::string notExecutable = (dir / "plain").string();
  std::ofstream(notExecutable) << "#!/bin/sh\n";
  struct Case {
    std::string program;
    std::map<std::string, std::string> env;
    std::string error;
    std::vector<std::string> fromProgram;
  } cases[] = {
      {"mf-no-such-telnet", {}, "mf-no-such-telnet: " + std::string(std::strerror(ENOENT)), {}},
      {notExecutable, {}, notExecutable + ": " + std::strerror(EACCES), {}},
      {recorder, {{"MF_TELNET_STATUS", "3"}}, "exit status 3", {"arg=h", "arg=23"}},
      {recorder, {{"MF_TELNET_SIGNAL", "TERM"}}, std::string("signal: ") + ::strsignal(SIGTERM),
       {"arg=h", "arg=23"}},
  };
  for (const auto& c : cases) {
    for (const auto& [k, v] : c.env) ::setenv(k.c_str(), v.c_str(), 1);
    auto r = telnet::StartSession("h", "23", c.program);
    for (const auto& [k, v] : c.env) ::unsetenv(k.c_str());
    ASSERT_FALSE(r) << c.program;
    EXPECT_EQ(r.error(), "Telnet error response: " + c.error);
    // Even with no lines from the program, the screen clear and the restore steps are expected.
    EXPECT_EQ(recorded(), expected(c.fromProgram)) << c.error;
  }
}

TEST_F(TelnetSession, AnOptionLikeHostOrPortRunsNothingAndTouchesNothing) {
  struct Case {
    std::string host, port;
  } cases[] = {{"-l", "23"}, {"-oProxyCommand=x", "23"}, {"h", "-a"}};
  for (const auto& c : cases) {
    auto r = telnet::StartSession(c.host, c.port, recorder);
    ASSERT_FALSE(r) << c.host;
    EXPECT_TRUE(r.error().starts_with("Telnet error response: ")) << r.error();
    EXPECT_FALSE(fs::exists(record)) << "nothing written, nothing run for " << c.host;
  }
}

TEST_F(TelnetSession, ProgramStartsWithDefaultSignalHandling) {
  // A blocked mask and an ignored signal both survive exec, so the child would show them unless
  // they were reset for it.
  sigset_t browserMask, old;
  sigemptyset(&browserMask);
  for (int s : {SIGINT, SIGTSTP, SIGCONT}) sigaddset(&browserMask, s);
  pthread_sigmask(SIG_BLOCK, &browserMask, &old);
  auto oldPipe = ::signal(SIGPIPE, SIG_IGN);
  ::setenv("MF_TELNET_SIGNALS", "1", 1);
  auto r = telnet::StartSession("h", "23", recorder);
  ::signal(SIGPIPE, oldPipe);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(r) << r.error();

  auto lines = recorded();
  ASSERT_GE(lines.size(), 5u);
  // The C library keeps its own two real-time signals ignored in every spawned
  // child; only the standard signals 1 to 31 are the browser's to pass on.
  const unsigned long long standard = (1ull << 31) - 1;
  for (std::size_t i : {3u, 4u}) {
    const auto eq = lines[i].find('=');
    ASSERT_NE(eq, std::string::npos) << lines[i];
    EXPECT_EQ(std::stoull(lines[i].substr(eq + 1), nullptr, 16) & standard, 0u) << lines[i];
  }
  EXPECT_EQ(lines[3].substr(0, 7), "SigBlk=");
  EXPECT_EQ(lines[4].substr(0, 7), "SigIgn=");
}

// Does nothing, but has to be a real handler: an ignored SIGALRM interrupts no wait, and the
// default action ends the process.
void onAlarm(int) {}

TEST_F(TelnetSession, WaitingSurvivesInterruptionsAndStops) {
  struct sigaction sa {}, oldSa{};
  sa.sa_handler = onAlarm;  // no SA_RESTART: waitpid sees EINTR
  ::sigaction(SIGALRM, &sa, &oldSa);
  // Firing every 50 ms during a sleep of 0.3 s interrupts the wait several times.
  itimerval every50ms{{0, 50000}, {0, 50000}}, off{};
  ::setitimer(ITIMER_REAL, &every50ms, nullptr);
  ::setenv("MF_TELNET_SLEEP", "0.3", 1);
  auto slept = telnet::StartSession("h", "23", recorder);
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &oldSa, nullptr);
  ::unsetenv("MF_TELNET_SLEEP");
  ASSERT_TRUE(slept) << slept.error();
  EXPECT_EQ(recorded(), expected({"arg=h", "arg=23"}));

  ::setenv("MF_TELNET_STOP", "1", 1);
  auto stopped = telnet::StartSession("h", "23", recorder);
  ASSERT_TRUE(stopped) << stopped.error();
  // The restore steps come after "continued", so the stop was not taken for the end of the
  // program.
  EXPECT_EQ(recorded(), expected({"arg=h", "arg=23", "continued"}));
}

// On a real terminal owned by the browser, the program runs as the terminal's
// foreground group (keyboard signals go to it alone) and the browser gets the
// terminal back afterwards, also when the program could not be started.
TEST_F(TelnetSession, ProgramOwnsTheTerminalWhileItRuns) {
  ::setenv("MF_TELNET_GROUPS", "1", 1);
  pid_t browser = onOwnTerminal(recorder);
  auto lines = recorded();
  const std::string back = "browser pgrp=" + std::to_string(browser) +
                           " tpgid=" + std::to_string(browser);
  ASSERT_GE(lines.size(), 4u);
  const std::string& child = lines[3];
  const std::string prefix = "pgrp=";
  ASSERT_TRUE(child.starts_with(prefix)) << child;
  // For "pgrp=123 tpgid=123" the space is at 8, and 8 - 5 leaves the three digits "123".
  const std::string childGroup = child.substr(prefix.size(), child.find(' ') - prefix.size());
  EXPECT_EQ(child, "pgrp=" + childGroup + " tpgid=" + childGroup);
  EXPECT_NE(childGroup, std::to_string(browser));
  EXPECT_EQ(lines.back(), back);

  browser = onOwnTerminal("mf-no-such-telnet");
  lines = recorded();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "browser pgrp=" + std::to_string(browser) +
                              " tpgid=" + std::to_string(browser));
}

}  // namespace
