#pragma once
// Loading, saving and validating the settings, bookmarks and certificate pins.
#include <string>

#include "config/config.hpp"
#include "text/result.hpp"

struct client;

bool validateOpt(const std::string& opt, const std::string& val);
std::string lowerCaseOpt(const std::string& opt, const std::string& val);

// Text a value may not carry because the file could not read it back unchanged.
// Returns the reason, or "" when the value is safe to store.
std::string unstorableReason(const std::string& what, const std::string& value, bool isTitle);

// Called once at start-up; ends the program through cui::Exit when it cannot go on.
void loadConfig(client& c);
// Writes the whole file atomically (temporary file, fsync, rename). The caller
// holds the client lock.
Status saveConfig(client& c);

// The result of the last parse of the file.
extern config::Config settings;
