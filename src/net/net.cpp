#include "net/net.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>

namespace net {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t readChunkBytes = 64 * 1024;
constexpr std::size_t growthFactor = 8;

std::string systemText(int err) { return std::strerror(err); }

std::string addressText(const addrinfo& ai) {
  char host[NI_MAXHOST];
  char serv[NI_MAXSERV];
  if (getnameinfo(ai.ai_addr, ai.ai_addrlen, host, sizeof host, serv, sizeof serv,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  if (ai.ai_family == AF_INET6) return std::string("[") + host + "]:" + serv;
  return std::string(host) + ":" + serv;
}

// One non-blocking connect: the connection, or the system's error number.
std::expected<Conn, int> connectOne(const addrinfo& ai, Clock::time_point deadline,
                                    int interrupt, const std::function<void()>& interrupted) {
  Conn c(socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol));
  if (c.fd() < 0) return std::unexpected(errno);
  if (connect(c.fd(), ai.ai_addr, ai.ai_addrlen) == 0) return c;
  if (errno != EINPROGRESS && errno != EINTR) return std::unexpected(errno);
  Waited w = Waited::Interrupted;
  while ((w = WaitFor(c.fd(), POLLOUT, deadline, interrupt)) == Waited::Interrupted) interrupted();
  if (w != Waited::Ready) return std::unexpected(w == Waited::TimedOut ? ETIMEDOUT : errno);
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(c.fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0) return std::unexpected(err);
  return c;
}

}  // namespace

Waited WaitFor(int fd, short events, Clock::time_point deadline, int interrupt) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p[2] = {{fd, events, 0}, {interrupt, POLLIN, 0}};
    const auto wait = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
    const int r = poll(p, interrupt < 0 ? 1 : 2, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Waited::Failed;
    if (r > 0 && (p[1].revents & POLLIN) != 0) return Waited::Interrupted;
    return r > 0 ? Waited::Ready : Waited::TimedOut;
  }
}

Conn::~Conn() {
  if (fd_ >= 0) close(fd_);
}

std::string Unbracketed(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

bool IsIpLiteral(const std::string& host) {
  unsigned char buf[16];
  const std::string h = Unbracketed(host);
  return inet_pton(AF_INET, h.c_str(), buf) == 1 || inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

Result<Conn> Dial(const std::string& written, const std::string& port,
                  std::chrono::milliseconds connectTimeout, int interrupt,
                  const std::function<void()>& interrupted) {
  const auto deadline = Clock::now() + connectTimeout;
  const std::string host = Unbracketed(written);
  // A NUL would silently cut the name short and reach a different host.
  if (host.find('\0') != std::string::npos || port.find('\0') != std::string::npos) {
    return Err("lookup " + host.substr(0, host.find('\0')) + ": " + gai_strerror(EAI_NONAME));
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    return Err("lookup " + host + ": " + (rc == EAI_SYSTEM ? systemText(errno) : gai_strerror(rc)));
  }
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
  int count = 0;
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) ++count;

  std::string firstError;
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next, --count) {
    auto now = Clock::now();
    auto share = deadline > now ? (deadline - now) / count : Clock::duration::zero();
    std::expected<Conn, int> c = connectOne(*ai, now + share, interrupt, interrupted);
    if (c) return std::move(*c);
    if (firstError.empty()) {
      firstError = "connect " + addressText(*ai) + ": " + systemText(c.error());
    }
  }
  return Err(firstError);
}

Status WriteAll(const Conn& c, std::string_view data, std::chrono::milliseconds stallTimeout) {
  while (!data.empty()) {
    ssize_t n = send(c.fd(), data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Err("write: " + systemText(errno));
    const Waited w = WaitFor(c.fd(), POLLOUT, Clock::now() + stallTimeout);
    if (w != Waited::Ready) {
      return Err("write: " + systemText(w == Waited::TimedOut ? ETIMEDOUT : errno));
    }
  }
  return Ok();
}

std::size_t GrowForRead(std::string& buf, std::size_t chunk, std::size_t maxBytes) {
  const std::size_t limit = maxBytes < buf.max_size() ? maxBytes + 1 : maxBytes;
  const std::size_t old = buf.size();
  const std::size_t want = old < limit ? std::min(chunk, limit - old) : 0;
  if (buf.capacity() < old + want) {
    // Capacity that is never written costs address space, not memory, so the
    // buffer grows eightfold: a long reply is copied and faulted in fewer
    // times. Where that would pass half the limit the buffer takes the whole
    // limit at once: the one it leaves then holds at most half, so the two
    // together never hold more than the limit.
    std::size_t target = std::max(old + want, growthFactor * buf.capacity());
    if (target > limit / 2) target = limit;
    // A fresh string, because reserve on a full one rounds up to double the
    // old capacity, past the limit.
    std::string bigger;
    bigger.reserve(target);
    bigger.append(buf);
    buf.swap(bigger);
  }
  // The room is for recv to fill: filling it with zeros first would only
  // write every page of the reply twice.
  buf.resize_and_overwrite(old + want, [](char*, std::size_t n) { return n; });
  return want;
}

namespace {

// One read: waits until bytes arrive, the peer closes (0) or idleTimeout
// passes without either; nothing when interrupt (unless -1) became readable
// first.
Result<std::optional<std::size_t>> readSome(const Conn& c, std::span<char> room,
                                            std::chrono::milliseconds idleTimeout, int interrupt) {
  const Clock::time_point deadline = Clock::now() + idleTimeout;
  for (;;) {
    const ssize_t n = recv(c.fd(), room.data(), room.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EWOULDBLOCK) return Err("read: " + systemText(err));
    const Waited w = WaitFor(c.fd(), POLLIN, deadline, interrupt);
    if (w == Waited::Interrupted) return std::nullopt;
    if (w != Waited::Ready) {
      return Err("read: " + systemText(w == Waited::TimedOut ? ETIMEDOUT : errno));
    }
  }
}

// The reply kept whole in one growing buffer, telling reader of it.
class wholeReply : public Sink {
 public:
  wholeReply(std::size_t maxBytes, Reader* reader) : maxBytes_(maxBytes), reader_(reader) {}

  std::span<char> Room(std::size_t most) override {
    old_ = buf.size();
    const std::size_t room = GrowForRead(buf, most, maxBytes_);
    return {buf.data() + old_, room};
  }
  void Took(std::size_t n) override {
    buf.resize(old_ + n);
    if (n > 0 && reader_ != nullptr) reader_->Arrived(buf);
  }
  int Interrupt() const override { return reader_ != nullptr ? reader_->Interrupt() : -1; }
  // The room beyond old_ has not been read into.
  void Interrupted() override { reader_->Interrupted({buf.data(), old_}); }

  std::string buf;

 private:
  std::size_t maxBytes_;
  Reader* reader_;
  std::size_t old_ = 0;
};

}  // namespace

Status ReadEach(const Conn& c, std::chrono::milliseconds idleTimeout, Sink& sink,
                std::size_t maxBytes, text::Progress* progress) {
  // One byte over the cap tells a reply that is too long.
  const std::size_t limit = maxBytes < SIZE_MAX ? maxBytes + 1 : maxBytes;
  for (std::size_t total = 0;;) {
    const std::span<char> room = sink.Room(std::min(readChunkBytes, limit - total));
    Result<std::optional<std::size_t>> got;
    while ((got = readSome(c, room, idleTimeout, sink.Interrupt())) && !*got) sink.Interrupted();
    if (!got) return Err(got.error());
    const std::optional<std::size_t>& n = *got;
    if (*n > maxBytes - total) {
      return Err("read: reply larger than " + std::to_string(maxBytes) + " bytes");
    }
    total += *n;
    sink.Took(*n);
    if (*n == 0) return Ok();
    if (progress != nullptr) progress->Reached(total, 0);
  }
}

Result<std::string> ReadAll(const Conn& c, std::chrono::milliseconds idleTimeout,
                            std::size_t maxBytes, Reader* reader, text::Progress* progress) {
  wholeReply reply(maxBytes, reader);
  if (Status read = ReadEach(c, idleTimeout, reply, maxBytes, progress); !read) return Err(read.error());
  return std::move(reply.buf);
}

}  // namespace net
