/*
 * Starts outside programs with posix_spawnp and reports how they ended. Spawn turns its options
 * into spawn attributes and file actions, builds the argument and environment arrays, and returns
 * the child's pid without waiting. Run goes through the replaceable runner when one is set, and
 * otherwise spawns, drains any captured output and waits. A mutex guards the runner, the only
 * state kept between calls that this code changes.
 */
#include "proc/proc.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "sys/sys.hpp"

extern char** environ;

namespace proc {
namespace {

std::mutex runnerMutex;
Runner runner;

// The attributes and file actions of one start, as how asks.
struct spawnSetup {
  explicit spawnSetup(const SpawnOptions& how) {
    posix_spawnattr_init(&attr);
    sigset_t mask, all;
    sigemptyset(&mask);
    sigfillset(&all);
    if (how.keyboardSignalsBlocked) {
      for (int sig : {SIGINT, SIGQUIT, SIGTSTP}) sigaddset(&mask, sig);
    }
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setsigdefault(&attr, &all);
    // The mask and the default set count only when their flags are set here.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (how.group == Group::Foreground) {
      flags |= POSIX_SPAWN_SETPGROUP;
      // Group 0 means a new group whose id is the child's own pid.
      posix_spawnattr_setpgroup(&attr, 0);
    }
    if (how.group == Group::Session) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);

    posix_spawn_file_actions_init(&actions);
    connect(0, how.in, O_RDONLY);
    connect(1, how.out, O_WRONLY);
    connect(2, how.err, O_WRONLY);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 35))
    // The child takes the terminal itself before it runs, so it cannot touch
    // the terminal while still in the background.
    if (how.group == Group::Foreground) posix_spawn_file_actions_addtcsetpgrp_np(&actions, 0);
#endif
  }
  ~spawnSetup() {
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  // A copy would destroy the same attributes and actions twice.
  spawnSetup(const spawnSetup&) = delete;
  spawnSetup& operator=(const spawnSetup&) = delete;

  // An inherited stream adds no action, so the child keeps the parent's descriptor.
  void connect(int target, const Stream& s, int mode) {
    if (s.kind == Stream::Null) posix_spawn_file_actions_addopen(&actions, target, "/dev/null", mode, 0);
    if (s.kind == Stream::Fd) posix_spawn_file_actions_adddup2(&actions, s.fd, target);
  }

  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
};

int spawnAndWait(const std::string& program, const std::vector<std::string>& args,
                 std::string* capture) {
  int pipeFds[2] = {-1, -1};
  // Close-on-exec keeps both pipe ends out of the started program; the dup2 onto descriptor 1
  // clears the flag on that copy alone.
  if (capture && ::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  SpawnOptions how;
  how.err = DevNull();
  how.keyboardSignalsBlocked = true;
  how.cLocale = true;
  if (capture) how.out = ToFd(pipeFds[1]);
  Result<pid_t> pid = Spawn(program, args, how);
  // The parent's write end must go before reading, or end of file would never come. Reading
  // precedes Wait because a child blocked on a full pipe would never exit.
  if (capture) {
    ::close(pipeFds[1]);
    std::array<char, 4096> buf;
    for (ssize_t n; pid && (n = sys::ReadSome(pipeFds[0], buf.data(), buf.size())) > 0;) {
      capture->append(buf.data(), static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
  }
  int status = 0;
  if (!pid || Wait(*pid, status) < 0) return -1;
  // Exit code 3 gives 3; death by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Result<pid_t> Spawn(const std::string& program, const std::vector<std::string>& args,
                    const SpawnOptions& how) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  char** envp = environ;
  // Declared outside the branch because envp points into it until the spawn call.
  std::vector<char*> cEnv;
  if (how.cLocale) {
    static char cAll[] = "LC_ALL=C";
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      if (std::strncmp(*e, "LC_ALL=", 7) != 0) cEnv.push_back(*e);
    }
    cEnv.push_back(cAll);
    cEnv.push_back(nullptr);
    envp = cEnv.data();
  }

  spawnSetup setup(how);
  pid_t pid = -1;
  // The error number is the return value; errno is not used.
  const int err = ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envp);
  if (err != 0) return Err(std::strerror(err));
  return pid;
}

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal: ") + ::strsignal(WTERMSIG(status));
  return "ended abnormally";
}

pid_t Wait(pid_t pid, int& status, int options) {
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, options);
    // With WNOHANG, 0 for a child still running is returned at once.
    if (r >= 0 || errno != EINTR) return r;
  }
}

int Run(const std::string& program, const std::vector<std::string>& args, std::string* capture) {
  // The runner is copied under the mutex and called after its release, so it may itself call
  // SetRunner without deadlock.
  Runner current;
  {
    std::lock_guard<std::mutex> hold(runnerMutex);
    current = runner;
  }
  if (current) return current(program, args, capture);
  return spawnAndWait(program, args, capture);
}

void SetRunner(Runner r) {
  std::lock_guard<std::mutex> hold(runnerMutex);
  runner = std::move(r);
}

}  // namespace proc
