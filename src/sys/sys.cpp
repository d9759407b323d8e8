#include "sys/sys.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace sys {

void GiveBackLargeBlocks() {
#ifdef M_MMAP_THRESHOLD
  (void)mallopt(M_MMAP_THRESHOLD, LargeBlockBytes);
#endif
}

namespace {

// The memory page size, or 0 when it is of no use for rounding.
std::uintptr_t pageBytes() {
  static const std::uintptr_t page = [] {
    const auto p = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return p > 0 && (p & (p - 1)) == 0 ? p : 0;
  }();
  return page;
}

}  // namespace

char* GiveBackPages(char* from, char* to) {
#ifdef MADV_DONTNEED
  const std::uintptr_t page = pageBytes();
  if (page == 0) return nullptr;
  const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
  if (end <= start) return nullptr;
  (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
  return from + (end - reinterpret_cast<std::uintptr_t>(from));
#else
  (void)from;
  (void)to;
  return nullptr;
#endif
}

ssize_t ReadSome(int fd, char* buf, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buf, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace sys
