#include "sys/sys.hpp"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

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
