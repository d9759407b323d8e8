#pragma once
// Telnet hand-off: the outside program takes the terminal until it ends.
#include <string>

#include "text/result.hpp"

namespace telnet {

// Runs program (looked up on PATH) with the arguments host and port, never
// through a shell; restores the browser's terminal mode afterwards.
Result<std::string> StartSession(const std::string& host, const std::string& port,
                                 const std::string& program = "telnet");

}  // namespace telnet
