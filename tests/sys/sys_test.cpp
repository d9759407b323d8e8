#include "sys/sys.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace {

// Only the whole pages between the two ends are given back (they read as
// zeros after); the bytes around them, in the pages cut by either end, stay.
TEST(GiveBackPages, TakesOnlyTheWholePagesBetweenItsEnds) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t size = 4 * page;
  void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(m, MAP_FAILED);
  char* base = static_cast<char*>(m);
  std::memset(base, 'x', size);

  // From inside the first page to inside the last: the two pages between.
  char* end = sys::GiveBackPages(base + 10, base + 3 * page + 10);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end, base + 3 * page);
  for (std::size_t i = 0; i < size; ++i) {
    const char want = i >= page && i < 3 * page ? '\0' : 'x';
    if (base[i] != want) {
      ADD_FAILURE() << "byte " << i << " is " << int{base[i]};
      break;
    }
  }

  // No whole page between the ends: nothing given back.
  std::memset(base, 'x', size);
  EXPECT_EQ(sys::GiveBackPages(base + 10, base + page + 10), nullptr);
  EXPECT_EQ(sys::GiveBackPages(base + page, base + page), nullptr);
  EXPECT_EQ(base[page], 'x');
  EXPECT_EQ(base[10], 'x');
  munmap(m, size);
}

}  // namespace
