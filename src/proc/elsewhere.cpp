#include "proc/elsewhere.hpp"

#include <pthread.h>
#include <sched.h>

#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "proc/placement.hpp"

namespace proc {

namespace {

struct job {
  std::function<void()> f;
  std::optional<Placement> away;  // the creator's, when the thread began elsewhere
};

void* runJob(void* arg) {
  std::unique_ptr<job> j(static_cast<job*>(arg));
  if (j->away) (void)sched_setaffinity(0, sizeof j->away->allowed, &j->away->allowed);
  try {
    j->f();
  } catch (...) {
    std::terminate();  // as an exception leaving a std::thread does
  }
  return nullptr;
}

// Starts j on a detached thread that begins away from the creator's
// processor, when it may use another; false when no such thread started.
bool startAway(std::unique_ptr<job>& j) {
  j->away = CallerPlacement();
  if (!j->away || CPU_COUNT(&j->away->allowed) < 2) return false;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  cpu_set_t others = j->away->allowed;
  CPU_CLR(j->away->cpu, &others);
  pthread_t thread;
  const bool started = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
                       pthread_attr_setaffinity_np(&attr, sizeof others, &others) == 0 &&
                       pthread_create(&thread, &attr, runJob, j.get()) == 0;
  (void)pthread_attr_destroy(&attr);
  if (started) (void)j.release();
  return started;
}

}  // namespace

void StartElsewhere(std::function<void()> f) {
  auto j = std::make_unique<job>();
  j->f = std::move(f);
  if (!startAway(j)) std::thread(std::move(j->f)).detach();
}

}  // namespace proc
