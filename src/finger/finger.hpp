#pragma once
// Finger: one request, the reply unchanged.
#include <chrono>
#include <string>

#include "text/progress.hpp"
#include "text/result.hpp"

namespace finger {

// Bounds on one request. A server that sends nothing for idle (or takes none
// of the request) ends it with "read: Connection timed out" instead of holding
// the browser for ever.
struct Limits {
  std::chrono::milliseconds connect{3000};
  std::chrono::milliseconds idle{30000};
};

// Connects to host:port, sends resource and CR LF (a bare CR LF asks for the
// list of users) and returns every byte the server sends until it closes.
// Errors are the connection's own texts ("lookup ...", "connect ...",
// "write: ...", "read: ..."). progress hears how much has arrived.
Result<std::string> Finger(const std::string& host, const std::string& port,
                           const std::string& resource, const Limits& limits = {},
                           text::Progress* progress = nullptr);

}  // namespace finger
