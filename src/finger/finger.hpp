#pragma once
// Finger: one request, the reply unchanged.
#include <chrono>
#include <string>

#include "text/progress.hpp"
#include "text/result.hpp"

namespace finger {

inline constexpr std::chrono::milliseconds ConnectTimeout{3000};
// A server that sends nothing for this long (or takes none of the request)
// ends the request with "read: Connection timed out" instead of holding the
// browser for ever.
inline constexpr std::chrono::milliseconds IdleTimeout{30000};

// Bounds on one request.
struct Limits {
  std::chrono::milliseconds connect = ConnectTimeout;
  std::chrono::milliseconds idle = IdleTimeout;
};

// Connects to host:port, sends resource and CR LF (a bare CR LF asks for the
// list of users) and returns every byte the server sends until it closes.
// Errors are the connection's own texts ("lookup ...", "connect ...",
// "write: ...", "read: ..."). progress hears how much has arrived.
Result<std::string> Finger(const std::string& host, const std::string& port,
                           const std::string& resource, const Limits& limits = {},
                           text::Progress* progress = nullptr);

}  // namespace finger
