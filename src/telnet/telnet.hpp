#pragma once
// Telnet hand-off: the outside program takes the terminal until it ends.
#include <string>

#include "text/result.hpp"

namespace telnet {

// Runs program (looked up on PATH) with exactly the arguments host and port,
// never through a shell, on the browser's own terminal: the screen is cleared
// first, the program gets default signal handling and, when the browser owns
// the terminal, a foreground process group of its own (so that keyboard
// signals reach it and not the browser). Afterwards the terminal is reset and
// put back into the browser's mode, on every way out.
//
// Returns "Telnet session terminated", or the error "Telnet error response: "
// followed by why: "PROGRAM: <system error>" when it cannot start, "exit status
// N" or "signal: <name>" when it ends badly. A host or port beginning with "-"
// runs nothing and touches nothing.
Result<std::string> StartSession(const std::string& host, const std::string& port,
                                 const std::string& program = "telnet");

}  // namespace telnet
