#include "proc/proc.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

namespace proc {

SpawnAttr::SpawnAttr(short extraFlags) {
  posix_spawnattr_init(&attr_);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr_, &none);
  posix_spawnattr_setsigdefault(&attr_, &all);
  posix_spawnattr_setflags(&attr_, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                      extraFlags));
}

SpawnAttr::~SpawnAttr() { posix_spawnattr_destroy(&attr_); }

pid_t Wait(pid_t pid, int& status, int options) {
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, options);
    if (r >= 0 || errno != EINTR) return r;
  }
}

}  // namespace proc
