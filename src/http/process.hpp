#pragma once
// Outside programs of the web module: started in a session of their own, so
// they can neither read the browser's terminal nor receive its keyboard
// signals.
#include <sys/types.h>

#include <string>
#include <vector>

#include "proc/proc.hpp"
#include "text/result.hpp"

namespace http {

// Standard input and standard error are /dev/null; standard output is out.
// Its process group id is its pid.
Result<pid_t> spawnProgram(const std::string& program, const std::vector<std::string>& args,
                           proc::Stream out);

}  // namespace http
