/*
 * Tunes the allocator through mallopt and retries interrupted reads.
 */
#include "sys/sys.hpp"

#include <malloc.h>
#include <unistd.h>

#include <cerrno>

namespace sys {

void GiveBackLargeBlocks() {
#ifdef M_MMAP_THRESHOLD
  (void)mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

ssize_t ReadSome(int fd, char* buf, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buf, size);
    // errno means something only after -1, so n is tested first.
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace sys
