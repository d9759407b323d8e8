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

// A library opened by its list of files names the file that is missing, or
// the file and the function.
TEST(OpenLibrary, ErrorsNameTheFileAndWhatIsMissing) {
  sys::Library libc = sys::OpenLibrary({"libc.so.6"});
  std::size_t (*length)(const char*) = nullptr;
  sys::FindFunction(libc, "strlen", length);
  ASSERT_NE(length, nullptr) << libc.error;
  EXPECT_EQ(length("four"), 4u);
  EXPECT_EQ(libc.error, "");
  EXPECT_EQ(sys::FindFunction(libc, "mf_no_such_function"), nullptr);
  EXPECT_EQ(libc.error, "libc.so.6: no mf_no_such_function");

  sys::Library second = sys::OpenLibrary({"libc.so.6", "libmf-missing.so.0"});
  EXPECT_EQ(second.handle, nullptr);
  EXPECT_TRUE(second.error.starts_with("libmf-missing.so.0: ")) << second.error;
  EXPECT_EQ(sys::FindFunction(second, "strlen"), nullptr);
  EXPECT_TRUE(second.error.starts_with("libmf-missing.so.0: ")) << second.error;
}

}  // namespace
