#pragma once
// What every outside program needs from the browser that starts it: a clean
// signal state, and a wait that a signal does not cut short.
#include <spawn.h>
#include <sys/types.h>

namespace proc {

// Spawn attributes whose child starts with an empty signal mask and every
// signal at its default action: the browser blocks its watched signals in all
// threads, and a program that inherited that mask could not be interrupted or
// stopped. extraFlags are further POSIX_SPAWN_* flags of the caller's own.
class SpawnAttr {
 public:
  explicit SpawnAttr(short extraFlags = 0);
  ~SpawnAttr();
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;

  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// waitpid, begun again whenever a signal interrupts it; the result and errno
// are those of the last call.
pid_t Wait(pid_t pid, int& status, int options = 0);

}  // namespace proc
