#pragma once
// Finger: one request, the reply unchanged.
#include <chrono>
#include <string>

#include "text/result.hpp"

namespace finger {

inline constexpr std::chrono::milliseconds ConnectTimeout{3000};
inline constexpr std::chrono::milliseconds IdleTimeout{30000};

Result<std::string> Finger(const std::string& host, const std::string& port,
                           const std::string& resource,
                           std::chrono::milliseconds idle = IdleTimeout);

}  // namespace finger
