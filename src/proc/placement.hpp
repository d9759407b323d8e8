#pragma once
// Where the calling thread runs: the processor it is on and those it may use.
#include <sched.h>

#include <optional>

namespace proc {

struct Placement {
  int cpu;            // the processor it runs on now
  cpu_set_t allowed;  // every processor it may use, cpu among them
};

// Empty when either cannot be read.
std::optional<Placement> CallerPlacement();

}  // namespace proc
