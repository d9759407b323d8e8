#pragma once
// Loading, saving and validating the settings, bookmarks and certificate pins.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "core/bookmarks.hpp"
#include "core/defaults.hpp"
#include "gemini/gemini.hpp"
#include "text/result.hpp"

bool validateOpt(const std::string& opt, const std::string& val);
std::string lowerCaseOpt(const std::string& opt, const std::string& val);

// Text a value may not carry because the file could not read it back unchanged.
// Returns the reason, or "" when the value is safe to store. what names the
// value in the reason ("The title"); isTitle for a bookmark title, which is
// written as a key.
std::string unstorableReason(const std::string& what, const std::string& value, bool isTitle);

// The file's name inside the configlocation directory.
inline constexpr const char* configFileName = ".marrowfern.ini";

// One change this window makes to the file. Another copy of the program may
// have saved since this one last read or wrote the file, so a save takes the
// file as it is then, applies this window's changes to it and writes the
// result: nothing the other one saved is lost.
struct ConfigChange {
  enum class Kind {
    AddBookmark,     // key: title, value: address
    DeleteBookmark,  // the entry with this title and address, wherever it is now
    Set,             // key: setting, value: its new value
    Pin,             // key: host, value: fingerprint
    Unpin,           // key: host
    UnpinAll,
  };
  Kind kind;
  std::string key;
  std::string value;
};

// The pins in after that are new or changed since before, as changes to save.
std::vector<ConfigChange> pinChanges(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after);

struct SaveOutcome {
  // The file changed and can no longer be read or parsed: it is left as it
  // is, the change is not made, and error says why as at start-up.
  bool refused = false;
  // Empty when the change was made and written; otherwise the change was
  // made in this window but not written (refused, or the write failed).
  std::string error;
};

// The settings map and the configuration file behind it, which holds the
// window's bookmarks and certificate pins beside the settings: reading it,
// saving changes to it (merged with what another copy of the program saved
// meanwhile) and the saves that run on a thread of their own.
class SettingsStore {
 public:
  // options is the live settings map; marks and pins are the window's.
  SettingsStore(OptionMap& options, Bookmarks& marks, gemini::TofuDigest& pins);
  ~SettingsStore();  // waits for saves running in the background
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // The value of a known setting (std::out_of_range for an unknown one).
  const std::string& Get(const std::string& key) const { return options_.at(key); }
  bool Has(const std::string& key) const { return options_.contains(key); }
  // Changes the value in this window only; Commit writes it.
  void Set(const std::string& key, std::string value) { options_[key] = std::move(value); }

  // Both read the file into this window's settings, bookmarks and pins, and
  // load the client certificate its settings name.
  //
  // Called once at start-up; ends the program through cui::Exit when it
  // cannot go on: status 3 when the directory cannot be made, status 4 when
  // a missing file cannot be written or an existing one cannot be read or
  // parsed (that file is left untouched).
  void Load();
  // For a run without a terminal: reads the file as Load does, but makes
  // nothing; a missing directory or file leaves the defaults. The error
  // names the file and the fault.
  Status Read();

  // Saves changes (none: what this window holds) and then sets this window's
  // settings, bookmarks and pins to what was written, so that what another
  // window saved shows here too. The caller holds the client lock. Saves of
  // all windows take turns through a lock file beside the file, and are
  // atomic: temporary file in the same directory, fsync, rename over the
  // file, fsync of the directory.
  SaveOutcome Commit(const std::vector<ConfigChange>& changes);
  // Commit for a run without a terminal, which read the file with Read: the
  // directory is made first when it is missing.
  Status SaveNow(const std::vector<ConfigChange>& changes);

  // For a change made while a page is shown (a new pin): queued under the
  // client lock, written by a thread of its own. Queued changes are written
  // in the order they were made, by that thread or by any save that comes
  // first, so a late one never undoes a later change.
  void SaveInBackground(std::vector<ConfigChange> changes);
  // SaveInBackground's first half: queued, written by the next save or by
  // FinishSaving.
  void Queue(std::vector<ConfigChange> changes);

  // Before the program ends: waits for a save in progress to finish, writes
  // what is still queued, and keeps any other save from beginning while the
  // lock returned is held, so nothing is left half written.
  std::unique_lock<std::mutex> FinishSaving();
  // Quitting: FinishSaving, then the terminal restored through cui::Exit.
  [[noreturn]] void ExitAfterSaving(int status);

 private:
  struct Files;  // the file as last read or written, the queue, the save threads
  OptionMap& options_;
  Bookmarks& marks_;
  gemini::TofuDigest& pins_;
  std::unique_ptr<Files> files_;
};
