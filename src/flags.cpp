/*
 * Turns the argument list into Flags through one table, from which the printed flag list is also
 * built, so a new row is both parsed and listed. ParseFlags returns at the first bad argument;
 * rules about combinations of flags are checked only after the scan, so their order on the command
 * line does not matter.
 */
#include "flags.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "core/defaults.hpp"
#include "text/text.hpp"

namespace {

// A row sets either field or number: ParseFlags tests number first and otherwise writes through
// field without a check, so a row with neither would write through a null member pointer.
struct FlagDef {
  const char* name;
  const char* usage;
  bool Flags::*field = nullptr;
  // A number flag instead, with the values it takes.
  int Flags::*number = nullptr;
  int least = 0;
  int most = 0;
};

// Kept in name order: the flag list prints them in this order.
const FlagDef flagDefs[] = {
    {"dump",
     "Write the document at the address as it is laid out, with a list of its links, to standard "
     "output, and exit. Needs no terminal.",
     &Flags::dump},
    {"source", "Write the bytes of the document at the address to standard output, and exit.",
     &Flags::source},
    {"t",
     "Set the window title to 'Marrowfern'. Can be used in a GUI environment, however not all "
     "terminals support this feature.",
     &Flags::title},
    {"v", "Display version information and exit", &Flags::version},
    {"width", "Lay out -dump's document for a terminal N columns wide, 2 to 4096 (default 80)",
     nullptr, &Flags::widthCols, 2, 4096},
};

const FlagDef* lookup(const std::string& name) {
  const FlagDef* f = std::ranges::find(flagDefs, name, &FlagDef::name);
  return f == std::end(flagDefs) ? nullptr : f;
}

bool parseBool(const std::string& s, bool& out) {
  constexpr std::string_view yes[] = {"1", "t", "T", "TRUE", "true", "True"};
  constexpr std::string_view no[] = {"0", "f", "F", "FALSE", "false", "False"};
  out = std::ranges::find(yes, s) != std::end(yes);
  return out || std::ranges::find(no, s) != std::end(no);
}

bool parseNumber(const std::string& s, int least, int most, int& out) {
  // Nine digits reach at most 999999999, which fits a 32-bit int, so the sum below cannot
  // overflow. Leading zeros count towards the nine.
  if (s.empty() || s.size() > 9) return false;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < least || n > most) return false;
  out = n;
  return true;
}

FlagOutcome fail(std::string diagnostic) { return {FlagOutcome::Error, std::move(diagnostic), {}}; }

}  // namespace

FlagOutcome ParseFlags(const std::vector<std::string>& args) {
  FlagOutcome out;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument or a lone "-" is not a flag: it ends the scan and stays in rest.
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--") {  // ends the flags and is consumed
      ++i;
      break;
    }
    // "--width=72" becomes "width=72", split below into "width" and "72"; "---v" leaves "-v" and
    // is refused.
    std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
    if (name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + arg);
    bool hasValue = false;
    std::string value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      hasValue = true;
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const FlagDef* def = lookup(name);
    if (def == nullptr) {
      if (name == "help" || name == "h") return {FlagOutcome::Help, "", {}};
      return fail("flag provided but not defined: -" + name);
    }
    if (def->number != nullptr) {
      if (!hasValue) {
        if (i + 1 == args.size()) return fail("flag needs an argument: -" + name);
        // The next argument is taken whatever it looks like: "-width -v" fails as a bad number and
        // does not set version.
        value = args[++i];
      }
      if (!parseNumber(value, def->least, def->most, out.flags.*(def->number))) {
        return fail("invalid value " + text::Quote(value) + " for -" + name + ": not a number from " +
                    std::to_string(def->least) + " to " + std::to_string(def->most));
      }
      continue;
    }
    // A bare switch means true and takes its value only after "=": in "-v false", "false" ends the
    // scan and becomes the first entry of rest.
    bool v = true;
    if (hasValue && !parseBool(value, v)) {
      return fail("invalid boolean value " + text::Quote(value) + " for -" + name + ": parse error");
    }
    out.flags.*(def->field) = v;
  }
  out.flags.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  if (out.flags.dump && out.flags.source) return fail("-dump and -source cannot be given together");
  if ((out.flags.dump || out.flags.source) && out.flags.rest.empty()) {
    return fail(std::string(out.flags.dump ? "-dump" : "-source") + " needs an address");
  }
  return out;
}

std::string HelpText() {
  const std::string host = searchlocation.substr(9, searchlocation.find(':', 9) - 9);
  return "Marrowfern - a non-web browser\n"
         "\n"
         "Syntax:   marrowfern [options] [url] \n"
         "\n"
         "Examples: marrowfern gopher://" +
         host +
         "\n"
         "          marrowfern -t \n"
         "          marrowfern -v\n"
         "\n"
         "Options: \n";
}

std::string FlagList() {
  std::string out;
  for (const auto& f : flagDefs) {
    out += std::string("  -") + f.name + (f.number != nullptr ? " N" : "") + "\t" + f.usage + "\n";
  }
  return out;
}
