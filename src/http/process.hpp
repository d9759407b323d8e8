#pragma once
// Outside programs of the web module: started from an argument vector, never
// through a shell, in a session of their own, so they can neither read the
// browser's terminal nor receive its keyboard signals.
#include <sys/types.h>

#include <string>
#include <vector>

#include "text/result.hpp"

namespace http {

// Standard input and standard error are /dev/null; standard output is outFd,
// or /dev/null when outFd is negative. The child starts with no blocked
// signals and default signal actions. Its process group id is its pid.
Result<pid_t> spawnProgram(const std::string& program, const std::vector<std::string>& args, int outFd);

}  // namespace http
