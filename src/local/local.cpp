#include "local/local.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ranges>
#include <utility>
#include <vector>

#include "sys/sys.hpp"
#include "text/text.hpp"

namespace local {
namespace {

// Closes its descriptor when it goes.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

struct Entry {
  std::string name;
  unsigned mode = 0;
};

std::string systemError(int err) { return std::strerror(err); }

std::string absolute(const std::string& p) {
  if (p.starts_with('/')) return p;
  const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), std::free);
  return cwd ? std::string(cwd.get()) + "/" + p : p;
}

// One listing line: "[n]" in five columns and a blank, the mode text in twelve
// columns and three blanks, then the name. Names are shown through Visible so
// that a control character in a name cannot break the line or reach the
// terminal; the link keeps the real bytes.
std::string listingLine(std::size_t number, unsigned mode, const std::string& name) {
  std::string line = text::Fit("[" + std::to_string(number) + "]", -5) + " " +
                     text::Fit(ModeText(mode), -12) + "   " + text::Visible(name);
  if (S_ISDIR(mode)) line += "/";
  return line + "\n";
}

Result<std::vector<Entry>> readEntries(DIR* d) {
  std::vector<Entry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
    // the two apart.
    errno = 0;
    const dirent* de = ::readdir(d);
    if (de == nullptr) {
      if (errno != 0) return Err(systemError(errno));
      break;
    }
    std::string name = de->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // Links are not followed, so a dangling one is still listed, and one to a directory shows L
    // without a closing slash.
    if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed while we were listing
      return Err(systemError(errno));
    }
    entries.push_back({std::move(name), st.st_mode});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

Result<Document> listDirectory(const std::string& address, Fd& fd) {
  const std::unique_ptr<DIR, int (*)(DIR*)> d(::fdopendir(fd.fd), ::closedir);
  if (!d) return Err(systemError(errno));
  fd.fd = -1;  // the directory stream closes it now
  auto entries = readEntries(d.get());
  if (!entries) return Err(entries.error());

  Document doc;
  doc.Text = "Current directory: " + text::Visible(address) + "\n\n";
  const std::string parent = CleanPath(absolute(address) + "/..");
  struct stat st {};
  if (::stat(parent.c_str(), &st) == 0) {
    doc.Links.push_back(parent);
    doc.Text += listingLine(doc.Links.size(), st.st_mode, "..");
  }
  for (const Entry& e : *entries) {
    doc.Links.push_back(CleanPath(address + "/" + e.name));
    doc.Text += listingLine(doc.Links.size(), e.mode, e.name);
  }
  return doc;
}

// The size is "256 MiB", or the bytes when that is not a whole number of MiB.
std::string tooLarge(const std::string& path, std::size_t maxBytes) {
  constexpr std::size_t mib = std::size_t{1} << 20;
  const std::string size = maxBytes % mib == 0 ? std::to_string(maxBytes / mib) + " MiB"
                                               : std::to_string(maxBytes) + " bytes";
  return "The file is larger than " + size + ": " + path;
}

// Non-blocking so that opening a named pipe without a writer cannot hang.
Result<Fd> openForReading(const std::string& path, struct stat& st) {
  if (!pathExists(path)) return Err("Invalid system path: " + path);
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.fd < 0) return Err(systemError(errno));
  if (::fstat(fd.fd, &st) != 0) return Err(systemError(errno));
  return fd;
}

// Devices, pipes and sockets may never end (or block); only files are read.
// The size a file reports is only a hint: files under /proc report 0 and
// read on for ever, so the cap is kept by what is read.
Result<std::string> readRegular(const Fd& fd, const struct stat& st, std::size_t maxBytes,
                                const std::string& path) {
  if (!S_ISREG(st.st_mode)) return Err("Not a file or directory: " + path);
  if (st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > maxBytes)
    return Err(tooLarge(path, maxBytes));
  constexpr std::size_t chunkBytes = 64 * 1024;
  std::string bytes;
  bytes.reserve(std::min(static_cast<std::size_t>(st.st_size), maxBytes));
  for (;;) {
    if (bytes.size() >= maxBytes) {
      // One more read tells a file that ends at the cap from a longer one;
      // a multiple of 8 bytes, which is all /proc/*/pagemap will read.
      char probe[64];
      const ssize_t n = sys::ReadSome(fd.fd, probe, sizeof probe);
      if (n < 0) return Err(systemError(errno));
      if (n > 0) return Err(tooLarge(path, maxBytes));
      return bytes;
    }
    const std::size_t old = bytes.size();
    const std::size_t room = net::GrowForRead(bytes, std::min(chunkBytes, maxBytes - old), maxBytes);
    const ssize_t n = sys::ReadSome(fd.fd, bytes.data() + old, room);
    if (n < 0) return Err(systemError(errno));
    bytes.resize(old + static_cast<std::size_t>(n));
    if (n == 0) return bytes;
  }
}

}  // namespace

bool pathExists(const std::string& p) {
  struct stat st {};
  // Other errors, such as EACCES, count as existing, so Open goes on and can report the system's
  // reason.
  return ::stat(p.c_str(), &st) == 0 || errno != ENOENT;
}

bool pathIsDir(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<Document> Open(const std::string& address, std::size_t maxBytes) {
  struct stat st {};
  Result<Fd> fd = openForReading(address, st);
  if (!fd) return Err(fd.error());
  if (S_ISDIR(st.st_mode)) return listDirectory(address, *fd);
  Result<std::string> bytes = readRegular(*fd, st, maxBytes, address);
  if (!bytes) return Err(bytes.error());
  switch (LayoutOf(address)) {
    case Layout::Gemtext:
      return LayOutGemtext(std::move(*bytes), address);
    case Layout::Gophermap:
      return LayOutGophermap(std::move(*bytes), address);
    case Layout::Text:
      break;
  }
  Document doc;
  doc.Text = std::move(*bytes);
  return doc;
}

Result<std::string> ReadFile(const std::string& path, std::size_t maxBytes) {
  struct stat st {};
  Result<Fd> fd = openForReading(path, st);
  if (!fd) return Err(fd.error());
  return readRegular(*fd, st, maxBytes, path);
}

std::string CleanPath(std::string_view p) {
  const bool rooted = p.starts_with('/');
  std::vector<std::string_view> parts;
  for (const auto piece : std::views::split(p, '/')) {
    const std::string_view part(piece.begin(), piece.end());
    if (part.empty() || part == ".") continue;
    if (part != "..")
      parts.push_back(part);
    else if (!parts.empty() && parts.back() != "..")
      parts.pop_back();
    else if (!rooted)
      parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += "/";
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string ModeText(unsigned mode) {
  // The type is a number, not separate flags, so it is compared whole: a block device, 060000,
  // contains the directory's bit 040000.
  const unsigned type = mode & S_IFMT;
  std::string out;
  if (type == S_IFDIR) out += 'd';
  if (type == S_IFLNK) out += 'L';
  if (type == S_IFBLK || type == S_IFCHR) out += 'D';
  if (type == S_IFIFO) out += 'p';
  if (type == S_IFSOCK) out += 'S';
  if (mode & S_ISUID) out += 'u';
  if (mode & S_ISGID) out += 'g';
  if (type == S_IFCHR) out += 'c';
  if (mode & S_ISVTX) out += 't';
  if (out.empty()) out = "-";
  static constexpr char rwx[] = "rwxrwxrwx";
  // The mask moves from 0400, owner read, down to 0001, execute for others: a directory with 0755
  // gives "drwxr-xr-x".
  for (int bit = 0; bit < 9; ++bit)
    out += (mode & (0400u >> bit)) ? rwx[bit] : '-';
  return out;
}

std::string_view LastPiece(std::string_view p) {
  std::size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

std::string SafeFileName(std::string_view wanted) {
  // NAME_MAX less "." and the digits of the largest number a taken name gets.
  constexpr std::size_t maxNameBytes = NAME_MAX - 21;
  constexpr std::size_t maxExtensionBytes = 16;
  const std::string_view piece = LastPiece(wanted);
  if (piece.empty()) return "marrowfern.download";
  std::string name;
  name.reserve(piece.size());
  bool leading = true;
  for (std::size_t i = 0; i < piece.size();) {
    std::size_t len = 0;
    const char32_t r = text::DecodeRune(piece, i, len);
    const bool control = r < 0x20 || (r >= 0x7F && r <= 0x9F);
    const bool malformed = r == 0xFFFD && len == 1;
    leading = leading && r == '.';
    if (leading || control || malformed || text::IsHiddenFormat(r))
      name += '_';
    else
      name.append(piece.substr(i, len));
    i += len;
  }
  if (name.size() <= maxNameBytes) return name;
  std::string_view extension;
  if (std::size_t dot = name.rfind('.'); dot != std::string::npos && name.size() - dot <= maxExtensionBytes)
    extension = std::string_view(name).substr(dot);
  std::size_t cut = maxNameBytes - extension.size();
  // Back to the start of the character the cut would split.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut) + std::string(extension);
}

Status WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      // Whether poll reports readiness, a time-out or a signal, control returns to write, whose
      // own result decides what follows.
      if (::poll(&p, 1, 1000) >= 0 || errno == EINTR) continue;
    }
    return Err(n == 0 ? "nothing written" : systemError(errno));
  }
  return Ok();
}

}  // namespace local
