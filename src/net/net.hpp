#pragma once
// TCP client connections for the plain-text protocols.
#include <chrono>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "text/progress.hpp"
#include "text/result.hpp"

namespace net {

// Owns one socket; closes it on every way out. A dialled socket is
// non-blocking: use it through WriteAll and ReadAll.
class Conn {
 public:
  Conn() = default;
  explicit Conn(int fd) : fd_(fd) {}
  Conn(Conn&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  // The socket held before closes with o.
  Conn& operator=(Conn&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  ~Conn();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// A peer that takes none of our bytes for this long ends a write with an error.
inline constexpr std::chrono::milliseconds WriteTimeout{30000};

// The largest reply kept in memory; a longer one ends the read with an error
// instead of exhausting memory.
inline constexpr std::size_t MaxReplyBytes = std::size_t{256} << 20;

// An IPv6 literal without the brackets an address writes it in; any other
// host as it is.
std::string Unbracketed(const std::string& host);

// An IPv4 or IPv6 address written out (an IPv6 one with or without its
// brackets), rather than a host name.
bool IsIpLiteral(const std::string& host);

// How a wait for a socket ended.
enum class Waited { Ready, TimedOut, Failed, Interrupted };

// Waits until fd is ready for events (poll's), until deadline, or until
// interrupt (unless -1) becomes readable, which goes first. A signal only
// restarts the wait; Failed leaves errno set.
Waited WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline,
               int interrupt = -1);

// Resolves host (names, IPv4 and IPv6 results) and connects to the first
// address that answers. The time-out bounds the whole attempt; each address
// gets an equal share of what is left. While it waits for an address to
// answer, interrupt (unless -1) becoming readable calls interrupted, which
// drains it and may throw to give the attempt up.
// Errors read "lookup HOST: <resolver text>" and "connect ADDR:PORT: <system text>".
Result<Conn> Dial(const std::string& host, const std::string& port,
                  std::chrono::milliseconds connectTimeout, int interrupt = -1,
                  const std::function<void()>& interrupted = {});

// Sends all of data. Never raises SIGPIPE. Errors read "write: <system text>".
Status WriteAll(const Conn& c, std::string_view data,
                std::chrono::milliseconds stallTimeout = WriteTimeout);

// Makes room at the end of buf for the next read of at most chunk bytes and
// returns how many it may take. The buffer grows eightfold but never past
// maxBytes + 1, and a growth never holds more than that in the old buffer and
// the new one together: a reply that reaches the cap costs the cap in memory,
// not twice it. The one byte over the cap tells a reply that is too long.
std::size_t GrowForRead(std::string& buf, std::size_t chunk, std::size_t maxBytes);

// Told of a reply while it arrives, on the reading task.
class Reader {
 public:
  virtual ~Reader() = default;
  // After each read that brought bytes: the whole reply so far, where it lies
  // until the next read.
  virtual void Arrived(std::string_view soFar) = 0;
  // A descriptor another task makes readable to interrupt the wait for the
  // next bytes, or -1: the reader is then told Interrupted, with the reply so
  // far, and it is for the reader to drain the descriptor.
  virtual int Interrupt() const { return -1; }
  virtual void Interrupted(std::string_view soFar) { (void)soFar; }
};

// Where ReadEach puts a reply as it arrives.
class Sink {
 public:
  virtual ~Sink() = default;
  // Room for the next read: at least one byte and at most `most` (which is
  // 64 KiB or less).
  virtual std::span<char> Room(std::size_t most) = 0;
  // The read put n bytes at the start of the room Room gave last; 0 when the
  // peer has closed.
  virtual void Took(std::size_t n) = 0;
  // As Reader's: the wait for the next read interrupted, before Room again.
  virtual int Interrupt() const { return -1; }
  virtual void Interrupted() {}
};

// Reads until the peer closes, into sink. Fails with "read: Connection timed
// out" when nothing arrives for idleTimeout, and when the reply grows past
// maxBytes in all (sink is not told of that read). progress, when given, is
// told of the bytes so far after each read that brought some.
Status ReadEach(const Conn& c, std::chrono::milliseconds idleTimeout, Sink& sink,
                std::size_t maxBytes = MaxReplyBytes, text::Progress* progress = nullptr);

// Reads until the peer closes, with large reads into one growing buffer. Fails
// with "read: Connection timed out" when nothing arrives for idleTimeout, and
// when the reply grows past maxBytes. reader, when given, hears of every read
// that brought bytes (the one past the cap excepted), before the next.
// progress as for ReadEach.
Result<std::string> ReadAll(const Conn& c, std::chrono::milliseconds idleTimeout,
                            std::size_t maxBytes = MaxReplyBytes, Reader* reader = nullptr,
                            text::Progress* progress = nullptr);

}  // namespace net
