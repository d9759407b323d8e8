// Whether the terminal can run a full-screen program, asked of the terminal
// descriptions on disk before anything is sent to it.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "cui/cui.hpp"
#include "local/local.hpp"

namespace cui {
namespace {

// The system's own directories, where the terminal library looks by default.
const char* const systemDirs[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                                  "/usr/lib/terminfo"};

// Descriptions are larger than this only when they are not descriptions.
constexpr std::size_t maxEntryBytes = 1 << 16;

// The legacy format stores numbers in 16 bits, the extended one in 32.
constexpr int legacyMagic = 0432;
constexpr int wideMagic = 01036;
// cursor_address is string capability 10 of the standard order.
constexpr std::size_t cursorAddress = 10;

int shortAt(std::string_view b, std::size_t at) {
  auto lo = static_cast<unsigned char>(b[at]);
  auto hi = static_cast<unsigned char>(b[at + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
}

// The description of term in dir: its file is under the name's first letter,
// or, on file systems that fold case, under that letter's hexadecimal code.
std::string findEntry(std::string_view term, const std::string& dir) {
  static const char hex[] = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(term[0]);
  const std::string name(term);
  for (std::string sub : {std::string(1, term[0]), std::string{hex[first >> 4], hex[first & 15]}}) {
    std::string entry = local::ReadFile(dir + "/" + sub + "/" + name, maxEntryBytes).value_or("");
    if (!entry.empty()) return entry;
  }
  return {};
}

}  // namespace

std::vector<std::string> TerminfoDirs() {
  std::vector<std::string> dirs;
  if (const char* t = std::getenv("TERMINFO"); t != nullptr && *t != '\0') dirs.emplace_back(t);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    dirs.push_back(std::string(home) + "/.terminfo");
  }
  bool systemListed = false;
  if (const char* list = std::getenv("TERMINFO_DIRS"); list != nullptr && *list != '\0') {
    for (auto piece : std::views::split(std::string_view(list), ':')) {
      const std::string_view dir(piece.begin(), piece.end());
      if (!dir.empty()) {
        dirs.emplace_back(dir);
      } else if (!systemListed) {
        dirs.insert(dirs.end(), std::begin(systemDirs), std::end(systemDirs));
        systemListed = true;
      }
    }
  }
  if (!systemListed) dirs.insert(dirs.end(), std::begin(systemDirs), std::end(systemDirs));
  return dirs;
}

bool CanAddressCursor(std::string_view b) {
  constexpr std::size_t headerBytes = 12;
  if (b.size() < headerBytes) return false;
  const int magic = shortAt(b, 0);
  if (magic != legacyMagic && magic != wideMagic) return false;
  const int namesBytes = shortAt(b, 2), bools = shortAt(b, 4), numbers = shortAt(b, 6),
            strings = shortAt(b, 8);
  if (namesBytes < 0 || bools < 0 || numbers < 0 || strings <= static_cast<int>(cursorAddress)) {
    return false;
  }
  std::size_t at = headerBytes + static_cast<std::size_t>(namesBytes + bools);
  at += at % 2;  // the numbers start on an even byte
  at += static_cast<std::size_t>(numbers) * (magic == wideMagic ? 4 : 2);
  at += 2 * cursorAddress;
  // An absent capability is -1, a cancelled one -2.
  return at + 2 <= b.size() && shortAt(b, at) >= 0;
}

std::string TerminalProblem(std::string_view term, const std::vector<std::string>& dirs) {
  if (term.empty()) return "TERM is not set, so the type of the terminal is unknown";
  const std::string quoted = "'" + std::string(term) + "'";
  if (term == "dumb") return "the terminal type " + quoted + " cannot show a full-screen program";
  // A name is a file name in the database, never a path.
  if (term.find('/') != std::string_view::npos || term[0] == '.') {
    return "the terminal type " + quoted + " is not a terminal name";
  }
  for (const std::string& dir : dirs) {
    std::string entry = findEntry(term, dir);
    if (entry.empty()) continue;
    if (!CanAddressCursor(entry)) return "the terminal type " + quoted + " cannot move its cursor";
    return "";
  }
  return "the terminal type " + quoted + " is not in the terminfo database";
}

}  // namespace cui
