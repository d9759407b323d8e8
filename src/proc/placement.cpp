/*
 * Reads the calling thread's processor and affinity mask, and returns them only when the mask
 * contains that processor.
 */
#include "proc/placement.hpp"

namespace proc {

std::optional<Placement> CallerPlacement() {
  Placement p;
  p.cpu = sched_getcpu();
  if (p.cpu < 0 || p.cpu >= CPU_SETSIZE) return std::nullopt;
  if (sched_getaffinity(0, sizeof p.allowed, &p.allowed) != 0 || !CPU_ISSET(p.cpu, &p.allowed))
    return std::nullopt;
  return p;
}

}  // namespace proc
