#include "sys/sys.hpp"

#include <malloc.h>

namespace sys {

void GiveBackLargeBlocks() {
#ifdef M_MMAP_THRESHOLD
  (void)mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

}  // namespace sys
