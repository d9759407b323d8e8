// Loading and saving the configuration (stubs until settings land).
#include "settings.hpp"

#include "client.hpp"

config::Config settings;

bool validateOpt(const std::string&, const std::string&) { return true; }
std::string lowerCaseOpt(const std::string&, const std::string& val) { return val; }
std::string unstorableReason(const std::string&, const std::string&, bool) { return ""; }
void loadConfig(client&) {}
Status saveConfig(client&) { return Ok(); }
