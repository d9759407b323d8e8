#include "proc/elsewhere.hpp"

#include <pthread.h>
#include <sched.h>

#include <exception>
#include <memory>
#include <thread>

namespace proc {

namespace {

struct job {
  std::function<void()> f;
  cpu_set_t own;
  bool away = false;
};

void* runJob(void* arg) {
  std::unique_ptr<job> j(static_cast<job*>(arg));
  if (j->away) (void)sched_setaffinity(0, sizeof j->own, &j->own);
  try {
    j->f();
  } catch (...) {
    std::terminate();  // as an exception leaving a std::thread does
  }
  return nullptr;
}

}  // namespace

void StartElsewhere(std::function<void()> f) {
  auto j = std::make_unique<job>();
  j->f = std::move(f);
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    std::thread(std::move(j->f)).detach();
    return;
  }
  (void)pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  const int cpu = sched_getcpu();
  if (cpu >= 0 && cpu < CPU_SETSIZE && sched_getaffinity(0, sizeof j->own, &j->own) == 0 &&
      CPU_ISSET(cpu, &j->own) && CPU_COUNT(&j->own) > 1) {
    cpu_set_t others = j->own;
    CPU_CLR(cpu, &others);
    j->away = pthread_attr_setaffinity_np(&attr, sizeof others, &others) == 0;
  }
  pthread_t thread;
  if (pthread_create(&thread, &attr, runJob, j.get()) == 0) {
    (void)j.release();
  } else {
    std::thread(std::move(j->f)).detach();
  }
  (void)pthread_attr_destroy(&attr);
}

}  // namespace proc
