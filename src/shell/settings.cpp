// Loading, saving and validating the configuration file.
#include "shell/settings.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "cui/cui.hpp"
#include "local/local.hpp"
#include "text/text.hpp"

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

// The settings whose value is one of a few words.
const Choice* choiceFor(std::string_view key) {
  const auto* it = std::ranges::find(choices, key, &Choice::key);
  return it == choices.end() ? nullptr : &*it;
}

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
  if (st) st = local::WriteAll(fd, text);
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
  return std::ranges::all_of(name.substr(prefix.size() + 1), [](char ch) {
    return (ch >= '0' && ch <= '9') || text::IsAsciiLetter(static_cast<unsigned char>(ch));
  });
}

// A save killed between making its temporary file and the rename leaves the
// temporary behind. Only names of that exact pattern are removed, only plain
// files of this user, and only old ones: a save by another copy of the
// program running now holds its temporary for a moment, not for minutes.
// target is where saves go (saveTarget), whose directory holds them.
void removeStaleTemporaries(const std::string& dir, const Result<std::filesystem::path>& target) {
  constexpr time_t staleSeconds = 600;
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

void overlaySettings(OptionMap& options, const std::vector<config::KeyValue>& entries) {
  for (const auto& kv : entries) {
    std::string key = text::ToLower(kv.Key);
    if (key == "configlocation" || !options.contains(key)) continue;
    if (key == "homeurl" && kv.Value == formerHelpLocation) continue;
    if (validateOpt(key, kv.Value)) options[key] = kv.Value;
  }
}

// Settings, bookmarks and pins in the shape a window holds them: what it
// writes, and what it takes from a file.
struct Stored {
  OptionMap options;
  Bookmarks marks;
  gemini::TofuDigest pins;
};

Stored copyOf(const OptionMap& options, const Bookmarks& marks, const gemini::TofuDigest& pins) {
  Stored s{options, marks, gemini::TofuDigest{}};
  for (const auto& [host, hash] : pins.Pins()) s.pins.Add(host, hash);
  return s;
}

// A file's settings are taken over options, so that a setting the file
// lacks keeps its value.
Stored fromFile(const config::Config& conf, OptionMap options) {
  Stored s{std::move(options), Bookmarks{}, gemini::TofuDigest{}};
  overlaySettings(s.options, conf.Settings);
  const auto& marks = conf.Bookmarks;
  for (std::size_t i = 0; i < marks.Links.size() && i < marks.Titles.size(); ++i) {
    (void)s.marks.Add({marks.Links[i], marks.Titles[i]});
  }
  for (const auto& kv : conf.Certs) s.pins.Add(kv.Key, kv.Value);
  return s;
}

std::string textOf(const Stored& s) {
  return settingsSection(s.options) + s.marks.IniDump() + s.pins.IniDump();
}

void apply(Stored& s, const ConfigChange& change) {
  using Kind = ConfigChange::Kind;
  switch (change.kind) {
    case Kind::AddBookmark:
      (void)s.marks.Add({change.value, change.key});
      return;
    case Kind::DeleteBookmark:
      for (std::size_t i = 0; i < static_cast<std::size_t>(s.marks.Length()); ++i) {
        if (s.marks.Title(i) == change.key && s.marks.Link(i) == change.value) {
          (void)s.marks.Delete(static_cast<long long>(i));
          return;
        }
      }
      return;  // deleted by another window already
    case Kind::Set:
      s.options[change.key] = change.value;
      return;
    case Kind::Pin:
      s.pins.Add(change.key, change.value);
      return;
    case Kind::Unpin:
      (void)s.pins.Purge(change.key);
      return;
    case Kind::UnpinAll:
      (void)s.pins.Purge("*");
      return;
  }
}

std::string optionOf(const OptionMap& options, const std::string& key) {
  auto it = options.find(key);
  return it == options.end() ? std::string() : it->second;
}

// This window takes what was written (or read).
void install(OptionMap& options, Bookmarks& marks, gemini::TofuDigest& pins, Stored s) {
  const bool newCertificate =
      optionOf(s.options, "tlscertificate") != optionOf(options, "tlscertificate") ||
      optionOf(s.options, "tlskey") != optionOf(options, "tlskey");
  options = std::move(s.options);
  marks.TakeEntries(std::move(s.marks));
  pins.Replace(s.pins.Pins());
  if (newCertificate) pins.LoadCertificate(options["tlscertificate"], options["tlskey"]);
}

// Whether a and b are one version of the file. Every save renames a new file
// into place (a new inode); an edit in place changes the size or the times,
// and a change of permissions the status-change time.
bool sameFile(const struct stat& a, const struct stat& b) {
  auto same = [](const timespec& x, const timespec& y) {
    return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
  };
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         same(a.st_mtim, b.st_mtim) && same(a.st_ctim, b.st_ctim);
}

Result<std::optional<config::Config>> readConfigAt(const std::string& path, struct stat* id) {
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
  if (id != nullptr) *id = st;
  return std::optional<config::Config>(std::move(*parsed));
}

// Saves of every copy of the program take turns on a lock file beside the
// file. Its holder removes it before letting go, so that no lock file stays
// behind; a copy that opened it meanwhile finds, once it holds the lock, that
// the name is no longer that file, and tries again. The wait is bounded: a
// copy stopped in the middle of a save must not hang this one.
class SaveTurn {
 public:
  SaveTurn() = default;
  SaveTurn(const SaveTurn&) = delete;
  SaveTurn& operator=(const SaveTurn&) = delete;
  ~SaveTurn() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
  }

  Status Take(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0) return Err(path + ": " + systemError(errno));
      while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if ((err != EWOULDBLOCK && err != EINTR) || std::chrono::steady_clock::now() > deadline) {
          ::close(fd);
          return Err(path + ": " + (err == EWOULDBLOCK ? "another copy of the program is still saving"
                                                        : systemError(err)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      struct stat held {}, named {};
      if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
          held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        fd_ = fd;
        path_ = path;
        return Ok();
      }
      ::close(fd);
    }
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// The file as this window last read or wrote it. Its settings, bookmarks and
// pins are then what the window holds, plus what it has queued.
struct Synced {
  std::string path;
  struct stat id;
};

// The file at path as it is now when it is not the one this window last read
// or wrote; std::nullopt when it is, or when there is none.
Result<std::optional<config::Config>> changedOnDisk(const std::string& path,
                                                    const std::optional<Synced>& synced) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<config::Config>();
    return Err("Error reading config file " + path + ": " + systemError(errno));
  }
  if (synced && synced->path == path && sameFile(synced->id, st)) {
    return std::optional<config::Config>();
  }
  return readConfigAt(path, nullptr);
}

struct Written {
  Stored stored;        // what the window holds now
  bool refused = false;
  std::string error;    // empty when written
  Synced file;          // what was written
};

// Applies changes to the file as it is now (to window, the window's own
// state, when the file is the one it last read or wrote, or there is none)
// and writes the result. The caller holds the save mutex.
Written writeChanges(Stored window, const std::vector<ConfigChange>& changes,
                     const std::optional<Synced>& synced) {
  Written out{std::move(window), false, "", {}};
  Result<std::filesystem::path> target = saveTarget(optionOf(out.stored.options, "configlocation"));
  SaveTurn turn;
  Status st = target ? turn.Take(target->string() + ".lock") : Status(Err(target.error()));
  if (st) {
    auto onDisk = changedOnDisk(target->string(), synced);
    if (!onDisk) return Written{std::move(out.stored), true, onDisk.error(), {}};
    if (onDisk->has_value()) out.stored = fromFile(**onDisk, std::move(out.stored.options));
  }
  for (const auto& change : changes) apply(out.stored, change);
  if (!st) {
    out.error = st.error();
    return out;
  }
  const std::string text = textOf(out.stored);
  // Last line of defence: a file this program cannot read back would cost
  // the user every bookmark and pin at the next start.
  if (auto parsed = config::Parse(text); !parsed) {
    out.error = "the configuration would not read back: " + parsed.error();
    return out;
  }
  if (st = replaceFile(*target, text); !st) {
    out.error = st.error();
    return out;
  }
  struct stat now {};
  if (::stat(target->c_str(), &now) == 0) out.file = {target->string(), now};
  return out;
}

}  // namespace

struct SettingsStore::Files {
  std::mutex saveMu;  // one save at a time
  std::optional<Synced> synced;  // guarded by saveMu

  // Changes made while a page was shown, not yet written, and the window's
  // state when the last of them was made.
  std::mutex queueMu;
  std::vector<ConfigChange> queued;    // guarded by queueMu
  std::optional<Stored> queuedWindow;  // guarded by queueMu

  // Save threads still running, which use this record.
  std::mutex saversMu;
  std::condition_variable saversDone;
  int savers = 0;

  // Reads the file in dir into the window; false when there is none. dir is
  // a copy: the window's settings it may come from are replaced.
  Result<bool> readInto(std::string dir, OptionMap& options, Bookmarks& marks,
                        gemini::TofuDigest& pins) {
    struct stat id {};
    auto got = readConfigAt(joinPath(dir, configFileName), &id);
    if (!got) return Err(got.error());
    if (!got->has_value()) return false;
    install(options, marks, pins, fromFile(**got, options));
    const Result<std::filesystem::path> target = saveTarget(dir);
    std::lock_guard<std::mutex> hold(saveMu);
    if (target) synced = Synced{target->string(), id};
    return true;
  }

  std::vector<ConfigChange> takeQueued(std::optional<Stored>* window) {
    std::lock_guard<std::mutex> hold(queueMu);
    if (window != nullptr) *window = std::move(queuedWindow);
    queuedWindow.reset();
    return std::exchange(queued, {});
  }

  // Puts changes that could not be written back in front of any queued since.
  void requeue(std::vector<ConfigChange> changes, Stored window) {
    std::lock_guard<std::mutex> hold(queueMu);
    changes.insert(changes.end(), queued.begin(), queued.end());
    queued = std::move(changes);
    if (!queuedWindow) queuedWindow = std::move(window);
  }

  // The caller holds saveMu.
  void writeQueuedLocked() {
    std::optional<Stored> window;
    std::vector<ConfigChange> changes = takeQueued(&window);
    if (changes.empty() || !window) return;
    Stored before = copyOf(window->options, window->marks, window->pins);
    Written w = writeChanges(std::move(*window), changes, synced);
    if (!w.error.empty()) return requeue(std::move(changes), std::move(before));
    // What the window holds may now lack what another window saved: the next
    // save reads the file again.
    synced.reset();
  }
};

SettingsStore::SettingsStore(OptionMap& options, Bookmarks& marks, gemini::TofuDigest& pins)
    : options_(options), marks_(marks), pins_(pins), files_(std::make_unique<Files>()) {}

SettingsStore::~SettingsStore() {
  std::unique_lock<std::mutex> count(files_->saversMu);
  files_->saversDone.wait(count, [this] { return files_->savers == 0; });
}

bool validateOpt(const std::string& opt, const std::string& val) {
  const Choice* choice = choiceFor(text::ToLower(opt));
  const std::string value = text::ToLower(val);
  return choice == nullptr ||
         (!value.empty() && std::ranges::find(choice->values, value) != choice->values.end());
}

std::string lowerCaseOpt(const std::string& opt, const std::string& val) {
  return choiceFor(opt) == nullptr ? val : text::ToLower(val);
}

std::string unstorableReason(const std::string& what, const std::string& value, bool isTitle) {
  // A carriage return is refused as a line break too, though the file would
  // keep one inside a value.
  if (value.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos) {
    return what + " cannot contain a line break or a NUL character";
  }
  if (isTitle ? config::IsStorableKey(value) : config::IsStorableValue(value)) return "";
  if (value.find_first_of("[]") != std::string::npos) return what + " cannot contain '[' or ']'";
  if (isTitle && value.find('=') != std::string::npos) return what + " cannot contain '='";
  if (text::TrimSpace(value).size() != value.size()) {
    return what + " cannot begin or end with white space";
  }
  if (isTitle && value.empty()) return what + " cannot be empty";
  return what + " must begin with an ASCII letter, digit or punctuation mark";
}

std::vector<ConfigChange> pinChanges(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after) {
  std::vector<ConfigChange> pinned;
  for (const auto& [host, hash] : after) {
    auto was = before.find(host);
    if (was == before.end() || was->second != hash) pinned.push_back({ConfigChange::Kind::Pin, host, hash});
  }
  return pinned;
}

void SettingsStore::Load() {
  const std::string dir = options_["configlocation"];
  if (Status made = makeDirectories(dir); !made) {
    cui::Exit(3, "Error creating 'configlocation' directory: " + made.error());
  }
  const Result<bool> read = files_->readInto(dir, options_, marks_, pins_);
  if (!read) cui::Exit(4, read.error());
  removeStaleTemporaries(dir, saveTarget(dir));
  if (*read) return;
  // Another copy starting at the same moment may write it first; then its
  // file is taken, as if it had been there.
  SaveOutcome saved = Commit({});
  if (saved.refused) cui::Exit(4, saved.error);
  if (!saved.error.empty()) {
    cui::Exit(4, "Error writing config file during bootup: " + saved.error);
  }
}

Status SettingsStore::Read() {
  const Result<bool> read = files_->readInto(options_["configlocation"], options_, marks_, pins_);
  if (!read) return Err(read.error());
  return Ok();
}

Status SettingsStore::SaveNow(const std::vector<ConfigChange>& changes) {
  if (Status made = makeDirectories(options_["configlocation"]); !made) return made;
  SaveOutcome saved = Commit(changes);
  if (!saved.error.empty()) return Err(saved.error);
  return Ok();
}

SaveOutcome SettingsStore::Commit(const std::vector<ConfigChange>& changes) {
  std::lock_guard<std::mutex> hold(files_->saveMu);
  // What is queued is already in this window's state, which is newer.
  std::vector<ConfigChange> all = files_->takeQueued(nullptr);
  const std::size_t queuedCount = all.size();
  all.insert(all.end(), changes.begin(), changes.end());
  Written w = writeChanges(copyOf(options_, marks_, pins_), all, files_->synced);
  if (w.refused) {
    all.resize(queuedCount);
    if (!all.empty()) files_->requeue(std::move(all), copyOf(options_, marks_, pins_));
    return {true, w.error};
  }
  if (w.error.empty()) files_->synced = w.file;
  install(options_, marks_, pins_, std::move(w.stored));
  return {false, w.error};
}

void SettingsStore::Queue(std::vector<ConfigChange> changes) {
  std::lock_guard<std::mutex> hold(files_->queueMu);
  files_->queued.insert(files_->queued.end(), changes.begin(), changes.end());
  files_->queuedWindow = copyOf(options_, marks_, pins_);
}

void SettingsStore::SaveInBackground(std::vector<ConfigChange> changes) {
  Queue(std::move(changes));
  {
    std::lock_guard<std::mutex> count(files_->saversMu);
    ++files_->savers;
  }
  std::thread([files = files_.get()] {
    {
      std::lock_guard<std::mutex> hold(files->saveMu);
      files->writeQueuedLocked();
    }
    std::lock_guard<std::mutex> count(files->saversMu);
    --files->savers;
    files->saversDone.notify_all();
  }).detach();
}

std::unique_lock<std::mutex> SettingsStore::FinishSaving() {
  std::unique_lock<std::mutex> hold(files_->saveMu);
  files_->writeQueuedLocked();
  return hold;
}

void SettingsStore::ExitAfterSaving(int status) {
  // Held until the process ends; only an exit hook that throws (a test) lets go.
  auto hold = FinishSaving();
  cui::Exit(status, "");
}
