/*
 * Supplies the built-in settings and finds the directories they start from. The settings map is
 * built on the first defaultOptions() call and then shared by reference, so a change made by one
 * caller is seen by the others.
 */
#include "core/defaults.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

const std::string helplocation = std::string("gopher://") + MF_HELP_HOST + ":70/1/user-guide.map";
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
