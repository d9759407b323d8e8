#include "core/defaults.hpp"

#include <pwd.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "local/local.hpp"

namespace {

bool isFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The user guide comes with the program, so that help needs no network: its
// map is installed beside the program (PREFIX/share/marrowfern/guide for
// PREFIX/bin/marrowfern, wherever PREFIX is), else found in the source tree
// the program was built from, for a program run from its build tree.
std::string guideMap() {
  const std::string map = "/gophermap";
  std::string installed;
  std::vector<char> exe(4096);
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
  if (n > 0 && static_cast<std::size_t>(n) < exe.size()) {
    const std::string bin = local::CleanPath(std::string(exe.data(), static_cast<std::size_t>(n)) + "/..");
    installed = local::CleanPath(bin + "/" + MF_GUIDE_FROM_BIN + map);
    if (isFile(installed)) return installed;
  }
  const std::string source = MF_SOURCE_GUIDE;
  if (!source.empty() && isFile(source + map)) return source + map;
  // Not found: the address says where it was looked for first.
  return installed.empty() ? source + map : installed;
}

}  // namespace

const std::string helplocation = "local://" + guideMap();
const std::string formerHelpLocation = "gopher://gopher.marrowfern.net:70/1/user-guide.map";
const std::string searchlocation = std::string("gopher://") + MF_SEARCH_HOST + ":70/7/v2/vs";
const std::string version = MF_VERSION;
const std::string build = MF_BUILD;

std::string homePath() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf() returns -1 when it has no limit to report; 16384 bytes are used then.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && *result->pw_dir != '\0') {
    // pw_dir points into buf, so the text is copied out before buf is destroyed.
    return result->pw_dir;
  }
  // A user missing from the user database (a container's numeric uid, say)
  // still has the home the login set up.
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home == '/') return home;
  return "";
}

std::string xdgConfigPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0') return xdg;
  std::string home = homePath();
  if (home.empty()) return "";
  // A home of "/" gives "/.config", without a doubled slash.
  return home + (home.back() == '/' ? "" : "/") + ".config";
}

OptionMap& defaultOptions() {
  static OptionMap options = {
      {"homeurl", helplocation},
      {"searchengine", searchlocation},
      {"telnetcommand", "telnet"},
      {"defaultscheme", "gopher"},
      {"theme", "normal"},
      {"tlscertificate", ""},
      {"tlskey", ""},
      {"webmode", "none"},
      {"savelocation", homePath()},
      {"configlocation", xdgConfigPath()},
  };
  return options;
}
