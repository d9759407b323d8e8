#pragma once
// The command line: boolean flags before the address, parsed the way the
// browser's users know from other small tools (-v, --v, -v=true, -h).
#include <map>
#include <string>
#include <vector>

struct Flags {
  bool title = false;    // -t
  bool version = false;  // -v
  std::vector<std::string> rest;  // arguments after the last flag
};

struct FlagOutcome {
  enum Kind { Ok, Help, Error } kind = Ok;
  std::string diagnostic;  // one line for stderr when kind is Error
  Flags flags;
};

// Parses the arguments after the program name. Parsing stops at the first
// argument that is not a flag (or after "--").
FlagOutcome ParseFlags(const std::vector<std::string>& args);

// The help text: the lines for standard output and the flag list for
// standard error.
std::string HelpText();
std::string FlagList();
