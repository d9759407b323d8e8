#pragma once
// Loading, saving and validating the settings, bookmarks and certificate pins.
#include <mutex>
#include <optional>
#include <string>

#include "config/config.hpp"
#include "text/result.hpp"

struct client;

bool validateOpt(const std::string& opt, const std::string& val);
std::string lowerCaseOpt(const std::string& opt, const std::string& val);

// Text a value may not carry because the file could not read it back unchanged.
// Returns the reason, or "" when the value is safe to store. what names the
// value in the reason ("The title"); isTitle for a bookmark title, which is
// written as a key.
std::string unstorableReason(const std::string& what, const std::string& value, bool isTitle);

// The file's name inside the configlocation directory.
inline constexpr const char* configFileName = ".marrowfern.ini";

// Called once at start-up; ends the program through cui::Exit when it cannot go
// on: status 3 when the directory cannot be made, status 4 when a missing file
// cannot be written or an existing one cannot be read or parsed (that file is
// left untouched).
void loadConfig(client& c);

// Reads and parses the file at path. An absent file is std::nullopt; a file
// that cannot be read, holds a NUL or does not parse is an error naming it.
Result<std::optional<config::Config>> readConfigFile(const std::string& path);

// What one save writes, taken under the client lock so that writing needs no
// lock. Saves are numbered as they are taken: a snapshot older than the one
// last written is dropped, so a slow background save never puts back state
// that a later save has replaced.
struct ConfigSnapshot {
  std::string dir;
  std::string text;
  unsigned long long generation = 0;
};
ConfigSnapshot snapshotConfig(client& c);
// Writes a snapshot: temporary file in the same directory, fsync, rename over
// the file, fsync of the directory. Writes never interleave.
Status writeConfig(const ConfigSnapshot& snap);

// snapshotConfig and writeConfig in one; the caller holds the client lock.
Status saveConfig(client& c);

// Before the program ends: waits for a save in progress to finish and keeps
// any other from beginning while the lock returned is held, so nothing is
// left half written.
std::unique_lock<std::mutex> FinishSaving();
// Quitting: FinishSaving, then the terminal restored through cui::Exit.
[[noreturn]] void ExitAfterSaving(int status);

// The result of the last parse of the file.
extern config::Config settings;
