#pragma once
// The command line: flags before the address, parsed the way the browser's
// users know from other small tools (-v, --v, -v=true, -h, -width 72,
// -width=72).
#include <map>
#include <string>
#include <vector>

struct Flags {
  bool title = false;    // -t
  bool version = false;  // -v
  bool dump = false;     // -dump: the laid-out document on standard output
  bool source = false;   // -source: the document's bytes on standard output
  int widthCols = 80;    // -width: the terminal width -dump lays out for
  std::vector<std::string> rest;  // arguments after the last flag
};

struct FlagOutcome {
  enum Kind { Ok, Help, Error } kind = Ok;
  std::string diagnostic;  // one line for stderr when kind is Error
  Flags flags;
};

// Parses the arguments after the program name. Parsing stops at the first
// argument that is not a flag (or after "--"). A number flag takes its value
// after "=" or as the next argument.
FlagOutcome ParseFlags(const std::vector<std::string>& args);

// The help text: the lines for standard output and the flag list for
// standard error.
std::string HelpText();
std::string FlagList();
