#pragma once
// TCP client connections for the plain-text protocols.
#include <chrono>
#include <string>
#include <string_view>

#include "text/result.hpp"

namespace net {

// Owns one socket; closes it on every way out.
class Conn {
 public:
  Conn() = default;
  explicit Conn(int fd) : fd_(fd) {}
  Conn(Conn&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Conn& operator=(Conn&& o) noexcept;
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  ~Conn();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Resolves host (names, IPv4 and IPv6 results) and connects to the first
// address that answers within the time-out.
Result<Conn> Dial(const std::string& host, const std::string& port,
                  std::chrono::milliseconds connectTimeout);

Status WriteAll(const Conn& c, std::string_view data);

// Reads until the peer closes, with large reads into one growing buffer. Fails
// when nothing arrives for idleTimeout.
Result<std::string> ReadAll(const Conn& c, std::chrono::milliseconds idleTimeout);

}  // namespace net
