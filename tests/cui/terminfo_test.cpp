/*
 * Checks how the program decides whether a terminal can show it. Entries built by hand go into a
 * temporary tree, and cui::TerminalProblem's message is compared for each name, an empty message
 * meaning the terminal will do. The same check then runs on the descriptions installed on the
 * machine, and a last test sets environment variables to pin the order of the directories
 * searched.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cui/cui.hpp"

namespace {

namespace fs = std::filesystem;

// Appends the low byte first, as terminfo stores its shorts, whatever the machine's own byte
// order. An absent capability, -1, becomes 0xFF 0xFF.
void putShort(std::string& b, int v) {
  const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
  b += static_cast<char>(u & 0xFF);
  b += static_cast<char>(u >> 8);
}

// A compiled description as the terminal library writes it: the names, the
// booleans (an odd count, so the numbers need their padding byte), the
// numbers in 16 or 32 bits, and string capabilities up to cup, which is
// present or absent (-1).
std::string entry(bool wide, bool cup, int stringCount = 20) {
  const std::string names = "fake|a terminal for tests";
  const int bools = 3, numbers = 2;
  std::string b;
  putShort(b, wide ? 01036 : 0432);
  putShort(b, static_cast<int>(names.size()) + 1);
  putShort(b, bools);
  putShort(b, numbers);
  putShort(b, stringCount);
  putShort(b, 8);
  b += names;
  b += '\0';
  b.append(bools, '\1');
  // The header is 12 bytes, so 12 + 26 for the names with their NUL + 3 booleans makes 41, and one
  // zero byte moves the numbers to the even offset 42.
  if (b.size() % 2 != 0) b += '\0';
  for (int i = 0; i < numbers; ++i) {
    putShort(b, 80);
    if (wide) putShort(b, 0);
  }
  // Index 10 is cup, and its 0 is an offset into the strings that follow. With stringCount 10 the
  // loop stops at index 9, so the entry has no cup even when the caller passes true.
  for (int i = 0; i < stringCount; ++i) putShort(b, i == 10 && cup ? 0 : -1);
  b += "\033[%i%p1%d;%p2%dH";
  return b;
}

class TerminfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("mf-terminfo-" + std::to_string(::getpid()));
    fs::remove_all(root);
    put("first/p/plain", entry(false, true));
    put("first/w/wide", entry(true, true));
    put("first/h/hardcopy", entry(false, false));
    // Thirty bytes end inside the names, which run from offset 12 to 38, so the header promises
    // tables that are not there.
    put("first/t/truncated", entry(false, true).substr(0, 30));
    put("first/s/short", entry(false, true, 10));  // ends before cup
    put("second/p/plain-later", entry(false, true));
    put("second/6d/mac", entry(false, true));  // under the hexadecimal code of 'm'
  }
  void TearDown() override { fs::remove_all(root); }

  void put(const std::string& name, const std::string& data) {
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name, std::ios::binary) << data;
  }
  std::vector<std::string> dirs() const { return {(root / "first").string(), (root / "second").string()}; }

  fs::path root;
};

TEST_F(TerminfoTest, SaysWhyATerminalCannotShowTheProgram) {
  struct Case {
    const char* term;
    std::string problem;
  };
  // No entry is written for 'dumb', so its message cannot come from reading one.
  // '../first/p/plain' leads to a real entry when resolved from first, so it must be refused as a
  // name, not for a missing file.
  const Case cases[] = {
      {"plain", ""},
      {"wide", ""},
      {"plain-later", ""},
      {"mac", ""},
      {"", "TERM is not set, so the type of the terminal is unknown"},
      {"dumb", "the terminal type 'dumb' cannot show a full-screen program"},
      {"hardcopy", "the terminal type 'hardcopy' cannot move its cursor"},
      {"truncated", "the terminal type 'truncated' cannot move its cursor"},
      {"short", "the terminal type 'short' cannot move its cursor"},
      {"missing", "the terminal type 'missing' is not in the terminfo database"},
      {"../first/p/plain", "the terminal type '../first/p/plain' is not a terminal name"},
      {"p/plain", "the terminal type 'p/plain' is not a terminal name"},
  };
  for (const Case& c : cases) EXPECT_EQ(cui::TerminalProblem(c.term, dirs()), c.problem) << c.term;
}

// The system's own descriptions, in both formats: the parser must read what
// the terminal library wrote, not only what these tests write.
TEST(TerminfoSystem, ReadsTheInstalledDescriptions) {
  const std::vector<std::string> dirs = cui::TerminfoDirs();
  EXPECT_EQ(cui::TerminalProblem("xterm", dirs), "");
  EXPECT_EQ(cui::TerminalProblem("xterm-256color", dirs), "");
  EXPECT_EQ(cui::TerminalProblem("vt100", dirs), "");
  for (const char* path : {"/lib/terminfo/d/dumb", "/usr/share/terminfo/d/dumb"}) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    // The extra parentheses around the first argument keep this from being read as a function
    // declaration.
    std::string dumb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(cui::CanAddressCursor(dumb)) << path;
  }
}

TEST(TerminfoDirs, FollowTheLibrarysOrder) {
  const char* home = std::getenv("HOME");
  const std::string savedHome = home == nullptr ? "" : home;
  ::setenv("TERMINFO", "/own", 1);
  ::setenv("HOME", "/home/x", 1);
  ::setenv("TERMINFO_DIRS", "/a::/b", 1);
  // The empty element in "/a::/b" stands for the four system directories, so they land between /a
  // and /b.
  EXPECT_EQ(cui::TerminfoDirs(),
            (std::vector<std::string>{"/own", "/home/x/.terminfo", "/a", "/etc/terminfo", "/lib/terminfo",
                                      "/usr/share/terminfo", "/usr/lib/terminfo", "/b"}));
  ::unsetenv("TERMINFO");
  ::setenv("TERMINFO_DIRS", "/a", 1);
  EXPECT_EQ(cui::TerminfoDirs(),
            (std::vector<std::string>{"/home/x/.terminfo", "/a", "/etc/terminfo", "/lib/terminfo",
                                      "/usr/share/terminfo", "/usr/lib/terminfo"}));
  ::unsetenv("TERMINFO_DIRS");
  ::setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
