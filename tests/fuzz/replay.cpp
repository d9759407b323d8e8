// Runs a fuzz target over files instead of fuzzing: each argument is a file
// or a folder of files, and each file is one input. The ordinary test build
// links every target with this, so the checked-in corpora run as tests.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> inputs(const std::filesystem::path& arg) {
  if (!std::filesystem::is_directory(arg)) return {arg};
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(arg))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    for (const auto& file : inputs(argv[i])) {
      std::ifstream f(file, std::ios::binary);
      if (!f) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return 1;
      }
      // A buffer of exactly the input's size, so a read past its end is caught.
      std::vector<char> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
      auto* data = new std::uint8_t[bytes.size()];
      std::copy(bytes.begin(), bytes.end(), data);
      std::printf("%s\n", file.c_str());
      std::fflush(stdout);
      LLVMFuzzerTestOneInput(data, bytes.size());
      delete[] data;
      ++count;
    }
  }
  std::printf("%zu inputs replayed\n", count);
  return count == 0 ? 1 : 0;
}
