// Loading, saving and validating the configuration file.
#include "shell/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "shell/client.hpp"
#include "cui/cui.hpp"
#include "text/text.hpp"

config::Config settings;

namespace {

struct Choice {
  std::string_view key;
  std::array<std::string_view, 5> values;  // unused slots are empty
};

constexpr std::array<Choice, 3> choices = {{
    {"webmode", {"none", "gui", "lynx", "w3m", "elinks"}},
    {"theme", {"normal", "inverse", "color"}},
    {"defaultscheme", {"gopher", "gemini", "http", "https"}},
}};

// A larger file is no configuration this program wrote.
constexpr std::size_t maxConfigBytes = 16u << 20;

std::string systemError(int err) { return std::generic_category().message(err); }

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// mkdir -p: every missing directory is made with rwxr-xr-x.
Status makeDirectories(const std::string& dir) {
  if (dir.empty()) return Err("no directory: XDG_CONFIG_HOME is not set and the home directory is unknown");
  for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos < dir.size() && dir[pos] != '/') continue;
    std::string prefix = dir.substr(0, pos);
    if (::mkdir(prefix.c_str(), 0755) == 0) continue;
    int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      err = ENOTDIR;
    }
    return Err("mkdir " + prefix + ": " + systemError(err));
  }
  return Ok();
}

Result<std::string> readWhole(int fd) {
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err(systemError(errno));
    if (n == 0) return data;
    data.append(buf, static_cast<std::size_t>(n));
    if (data.size() > maxConfigBytes) return Err("the file is too large");
  }
}

// Renaming over a symbolic link would replace the link by a plain file; the
// file it points to is the one to replace. The link may point to a file that
// does not exist yet (dotfile managers make the link first): the save creates
// it, provided its directory exists.
Result<std::filesystem::path> saveTarget(const std::string& dir) {
  namespace fs = std::filesystem;
  constexpr int maxLinks = 40;  // the kernel's own limit for one path
  const fs::path link = joinPath(dir, configFileName);
  fs::path path = link;
  std::error_code ec;
  for (int n = 0; fs::is_symlink(path, ec); ++n) {
    if (n == maxLinks) return Err(link.string() + ": " + systemError(ELOOP));
    fs::path next = fs::read_symlink(path, ec);
    if (ec) return Err(path.string() + ": " + ec.message());
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  if (path == link) return path;
  const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  if (!fs::is_directory(parent, ec)) {
    return Err(link.string() + " links to " + path.string() + ", whose directory does not exist");
  }
  return path;
}

Status writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err(systemError(errno));
    s.remove_prefix(static_cast<std::size_t>(n));
  }
  return Ok();
}

Status syncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Err(systemError(errno));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL) return Err(systemError(err));
  return Ok();
}

// The new text goes to a fresh file next to the old one and replaces it in
// one rename, so a crash or a full disk at any moment leaves the old file
// whole.
Status replaceFile(const std::filesystem::path& target, std::string_view text) {
  std::string dir = target.parent_path().string();
  if (dir.empty()) dir = ".";
  std::string tmp = joinPath(dir, std::string(configFileName) + ".XXXXXX");
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return Err(systemError(errno));

  mode_t mode = 0644;
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0) mode = old.st_mode & 07777;

  Status st = Ok();
  if (::fchmod(fd, mode) != 0) st = Err(systemError(errno));
  if (st) st = writeAll(fd, text);
  if (st && ::fsync(fd) != 0) st = Err(systemError(errno));
  if (::close(fd) != 0 && st) st = Err(systemError(errno));
  if (st && ::rename(tmp.c_str(), target.c_str()) != 0) st = Err(systemError(errno));
  if (!st) {
    ::unlink(tmp.c_str());
    return st;
  }
  return syncDirectory(dir);
}

bool isTemporaryName(std::string_view name) {
  const std::string_view prefix = configFileName;
  if (name.size() != prefix.size() + 7 || !name.starts_with(prefix) || name[prefix.size()] != '.')
    return false;
  for (char ch : name.substr(prefix.size() + 1)) {
    const bool alnum = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    if (!alnum) return false;
  }
  return true;
}

// A save killed between making its temporary file and the rename leaves the
// temporary behind. Only names of that exact pattern are removed, only plain
// files of this user, and only old ones: a save by another copy of the
// program running now holds its temporary for a moment, not for minutes.
void removeStaleTemporaries(const std::string& dir) {
  constexpr time_t staleSeconds = 600;
  Result<std::filesystem::path> target = saveTarget(dir);
  const std::filesystem::path where = target ? target->parent_path() : std::filesystem::path(dir);
  std::error_code ec;
  std::filesystem::directory_iterator it(where.empty() ? "." : where, ec), end;
  const time_t now = ::time(nullptr);
  for (; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    if (!isTemporaryName(path.filename().string())) continue;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (now - st.st_mtime < staleSeconds) continue;
    ::unlink(path.c_str());
  }
}

std::string settingsSection(const OptionMap& options) {
  std::string out = "\n[SETTINGS]\n";
  for (const auto& [key, value] : options) {
    // Only a derived default can be unstorable (a home directory with a
    // bracket in its name); leaving it out brings the same default back.
    if (unstorableReason("", value, false).empty()) out += key + "=" + value + "\n";
  }
  return out;
}

void applySettings(client& c, const std::vector<config::KeyValue>& entries) {
  for (const auto& kv : entries) {
    std::string key = text::ToLower(kv.Key);
    if (key == "configlocation" || !c.Options.contains(key)) continue;
    if (validateOpt(key, kv.Value)) c.Options[key] = kv.Value;
  }
}

void applyConfig(client& c, const config::Config& conf) {
  applySettings(c, conf.Settings);
  const auto& marks = conf.Bookmarks;
  for (std::size_t i = 0; i < marks.Links.size() && i < marks.Titles.size(); ++i) {
    (void)c.BookMarks.Add({marks.Links[i], marks.Titles[i]});
  }
  for (const auto& kv : conf.Certs) c.Certs.Add(kv.Key, kv.Value);
}

std::mutex saveMu;
std::atomic<unsigned long long> lastTaken{0};
unsigned long long lastWritten = 0;  // guarded by saveMu

}  // namespace

bool validateOpt(const std::string& opt, const std::string& val) {
  std::string key = text::ToLower(opt);
  std::string value = text::ToLower(val);
  for (const Choice& choice : choices) {
    if (choice.key != key) continue;
    for (std::string_view allowed : choice.values) {
      if (!allowed.empty() && allowed == value) return true;
    }
    return false;
  }
  return true;
}

std::string lowerCaseOpt(const std::string& opt, const std::string& val) {
  for (const Choice& choice : choices) {
    if (choice.key == opt) return text::ToLower(val);
  }
  return val;
}

std::string unstorableReason(const std::string& what, const std::string& value, bool isTitle) {
  if (value.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos) {
    return what + " cannot contain a line break or a NUL character";
  }
  if (value.find_first_of("[]") != std::string::npos) return what + " cannot contain '[' or ']'";
  if (isTitle && value.find('=') != std::string::npos) return what + " cannot contain '='";
  if (text::TrimSpace(value).size() != value.size()) {
    return what + " cannot begin or end with white space";
  }
  if (isTitle && value.empty()) return what + " cannot be empty";
  if (isTitle && !config::IsStorableKey(value)) {
    return what + " must begin with an ASCII letter, digit or punctuation mark";
  }
  return "";
}

Result<std::optional<config::Config>> readConfigFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<config::Config>();
    return Err("Error reading config file " + path + ": " + systemError(errno));
  }
  struct stat st {};
  Result<std::string> data = Err("not a regular file");
  if (::fstat(fd, &st) != 0) {
    data = Err(systemError(errno));
  } else if (S_ISREG(st.st_mode)) {
    data = readWhole(fd);
  }
  ::close(fd);
  if (!data) return Err("Error reading config file " + path + ": " + data.error());
  // The reader stops at a NUL, and what follows would be lost at the next save.
  if (data->find('\0') != std::string::npos) {
    return Err("Error in config file " + path + ": it contains a NUL character");
  }
  auto parsed = config::Parse(*data);
  if (!parsed) return Err("Error in config file " + path + ": " + parsed.error());
  return std::optional<config::Config>(std::move(*parsed));
}

void loadConfig(client& c) {
  const std::string dir = c.Options["configlocation"];
  if (Status made = makeDirectories(dir); !made) {
    cui::Exit(3, "Error creating 'configlocation' directory: " + made.error());
  }
  auto read = readConfigFile(joinPath(dir, configFileName));
  if (!read) cui::Exit(4, read.error());
  removeStaleTemporaries(dir);
  if (!read->has_value()) {
    if (Status saved = saveConfig(c); !saved) {
      cui::Exit(4, "Error writing config file during bootup: " + saved.error());
    }
    settings = config::Config{};
    return;
  }
  settings = std::move(**read);
  applyConfig(c, settings);
}

ConfigSnapshot snapshotConfig(client& c) {
  ConfigSnapshot snap;
  snap.dir = c.Options["configlocation"];
  snap.text = settingsSection(c.Options) + c.BookMarks.IniDump() + c.Certs.IniDump();
  snap.generation = ++lastTaken;
  return snap;
}

Status writeConfig(const ConfigSnapshot& snap) {
  // Last line of defence: a file this program cannot read back would cost
  // the user every bookmark and pin at the next start.
  if (auto parsed = config::Parse(snap.text); !parsed) {
    return Err("the configuration would not read back: " + parsed.error());
  }
  std::lock_guard<std::mutex> hold(saveMu);
  if (snap.generation != 0 && snap.generation < lastWritten) return Ok();
  Result<std::filesystem::path> target = saveTarget(snap.dir);
  if (!target) return Err(target.error());
  Status st = replaceFile(*target, snap.text);
  if (st && snap.generation > lastWritten) lastWritten = snap.generation;
  return st;
}

Status saveConfig(client& c) { return writeConfig(snapshotConfig(c)); }

std::unique_lock<std::mutex> FinishSaving() { return std::unique_lock<std::mutex>(saveMu); }

void ExitAfterSaving(int status) {
  // Held until the process ends; only an exit hook that throws (a test) lets go.
  auto hold = FinishSaving();
  cui::Exit(status, "");
}
