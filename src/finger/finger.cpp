/*
 * Dials, writes and reads in turn, returning the first failure; idle bounds the write and the
 * read, while the dial has its own ConnectTimeout.
 */
#include "finger/finger.hpp"

#include "net/net.hpp"

namespace finger {

Result<std::string> Finger(const std::string& host, const std::string& port,
                           const std::string& resource, std::chrono::milliseconds idle) {
  auto conn = net::Dial(host, port, ConnectTimeout);
  if (!conn) return Err(conn.error());
  if (auto sent = net::WriteAll(*conn, resource + "\r\n", idle); !sent) return Err(sent.error());
  return net::ReadAll(*conn, idle);
}

}  // namespace finger
