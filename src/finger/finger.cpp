/*
 * Makes one exchange over a fresh connection: dial, write the request line, then read until the
 * server closes; the first step to fail returns its error and ends the exchange.
 */
#include "finger/finger.hpp"

#include "net/net.hpp"

namespace finger {

Result<std::string> Finger(const std::string& host, const std::string& port,
                           const std::string& resource, const Limits& limits,
                           text::Progress* progress) {
  auto conn = net::Dial(host, port, limits.connect);
  if (!conn) return Err(conn.error());
  if (auto sent = net::WriteAll(*conn, resource + "\r\n", limits.idle); !sent) return Err(sent.error());
  return net::ReadAll(*conn, limits.idle, net::MaxReplyBytes, nullptr, progress);
}

}  // namespace finger
