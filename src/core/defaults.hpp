#pragma once
// The settings map with its built-in defaults, and the two directory defaults.
#include <map>
#include <string>

using OptionMap = std::map<std::string, std::string>;

// The live settings map: the client's settings store holds this very map.
OptionMap& defaultOptions();

std::string homePath();       // from the user database; "" when unknown
std::string xdgConfigPath();  // $XDG_CONFIG_HOME when set and not empty, else home/.config

// Address of the user guide that help opens (also the homeurl default): the
// guide's map in the files that came with the program.
extern const std::string helplocation;
// The guide's address before it came with the program, where no server
// answers; a configuration file that holds it means the default.
extern const std::string formerHelpLocation;
// The default search engine address.
extern const std::string searchlocation;

// Build-time texts printed by -v.
extern const std::string version;
extern const std::string build;
