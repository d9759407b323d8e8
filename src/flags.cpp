#include "flags.hpp"

#include "core/defaults.hpp"
#include "text/text.hpp"

namespace {

struct FlagDef {
  const char* name;
  const char* usage;
  bool Flags::*field;
};

// Kept in name order: the flag list prints them in this order.
const FlagDef flagDefs[] = {
    {"t",
     "Set the window title to 'Marrowfern'. Can be used in a GUI environment, however not all "
     "terminals support this feature.",
     &Flags::title},
    {"v", "Display version information and exit", &Flags::version},
};

const FlagDef* lookup(const std::string& name) {
  for (const auto& f : flagDefs) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

bool parseBool(const std::string& s, bool& out) {
  static const char* const yes[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const char* const no[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (const char* y : yes) {
    if (s == y) return out = true, true;
  }
  for (const char* n : no) {
    if (s == n) return out = false, true;
  }
  return false;
}

FlagOutcome fail(std::string diagnostic) {
  FlagOutcome o;
  o.kind = FlagOutcome::Error;
  o.diagnostic = std::move(diagnostic);
  return o;
}

}  // namespace

FlagOutcome ParseFlags(const std::vector<std::string>& args) {
  FlagOutcome out;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {  // "--" ends the flags and is consumed
        ++i;
        break;
      }
    }
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + arg);
    bool hasValue = false;
    std::string value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      hasValue = true;
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const FlagDef* def = lookup(name);
    if (def == nullptr) {
      if (name == "help" || name == "h") {
        out.kind = FlagOutcome::Help;
        return out;
      }
      return fail("flag provided but not defined: -" + name);
    }
    bool v = true;
    if (hasValue && !parseBool(value, v)) {
      return fail("invalid boolean value " + text::Quote(value) + " for -" + name + ": parse error");
    }
    out.flags.*(def->field) = v;
  }
  out.flags.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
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
    out += std::string("  -") + f.name + "\t" + f.usage + "\n";
  }
  return out;
}
