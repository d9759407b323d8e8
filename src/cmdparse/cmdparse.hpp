#pragma once
// The command language typed after ":": one line into one Command.
#include <string>
#include <string_view>
#include <vector>

#include "text/result.hpp"

namespace cmdparse {

enum Comtype { GoURL = 0, GoLink = 1, Simple = 2, DoLink = 3, DoLinkAs = 4, DoAs = 5, Do = 6 };

struct Command {
  std::string Action;
  std::string Target;
  std::vector<std::string> Value;
  Comtype Type = GoURL;
};

// Parses one typed line (untrimmed).
Result<Command> Parse(std::string_view line);

}  // namespace cmdparse
