#include "net/net.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "fixtures/gopher_server.hpp"

namespace {

using namespace std::chrono_literals;
using fixture::GopherServer;
using fixture::Mode;

// A bound, listening socket on a loopback address, for cases the fixture
// server cannot play (refusal, a full accept queue, IPv6).
struct RawListener {
  int fd = -1;
  std::string port;
  // The zeroed address asks for port 0, so the kernel picks a free one. On failure fd is -1 and
  // port stays empty, so callers test fd first.
  RawListener(int family, int backlog) {
    fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage ss{};
    socklen_t len;
    if (family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      // INADDR_LOOPBACK is in host byte order and needs htonl; in6addr_loopback above is already
      // in network order.
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    }
    auto* sa = reinterpret_cast<sockaddr*>(&ss);
    // The chain stops at the first failure. getsockname must follow bind, since it overwrites the
    // zero port in ss with the chosen one.
    if (fd < 0 || bind(fd, sa, len) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, sa, &len) != 0) {
      close();
      return;
    }
    port = std::to_string(ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(sa)->sin6_port
                                                   : reinterpret_cast<sockaddr_in*>(sa)->sin_port));
  }
  // Resetting fd makes a second call harmless: after an explicit close, the destructor must not
  // close a number the system may have given to another file.
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ~RawListener() { close(); }
};

// The seed is fixed, so two calls with the same n give equal strings; a table below builds a reply
// and its expected copy that way.
std::string randomBytes(std::size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// idle and maxBytes govern the read alone; the connect has its own two seconds and the write uses
// its default limit.
Result<std::string> exchange(const std::string& host, const std::string& port,
                             std::string_view request, std::chrono::milliseconds idle = 2s,
                             std::size_t maxBytes = net::MaxReplyBytes) {
  auto c = net::Dial(host, port, 2s);
  if (!c) return Err(c.error());
  if (auto w = net::WriteAll(*c, request); !w) return Err(w.error());
  return net::ReadAll(*c, idle, maxBytes);
}

TEST(Dial, ExchangesBytesWithAServer) {
  std::string reply = randomBytes(5 << 20);
  GopherServer srv(reply);
  auto got = exchange("127.0.0.1", srv.port(), "sel\n");
  ASSERT_TRUE(got) << got.error();
  // Comparing inside EXPECT_TRUE makes a mismatch print the size rather than 5 MiB of binary.
  EXPECT_TRUE(*got == reply) << "reply of " << got->size() << " bytes differs";
  EXPECT_EQ(srv.requests(), std::vector<std::string>{"sel\n"});
}

TEST(Dial, ResolvesAHostName) {
  // Where localhost also resolves to ::1, the IPv4 listener is found after it.
  GopherServer srv("ok");
  auto got = exchange("localhost", srv.port(), "\n");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, "ok");
}

// As written in an address or bare.
TEST(Dial, ReachesAnIpv6Address) {
  RawListener l(AF_INET6, 2);
  if (l.fd < 0) GTEST_SKIP() << "no IPv6 loopback here";
  for (const char* host : {"::1", "[::1]"}) {
    auto c = net::Dial(host, l.port, 1s);
    ASSERT_TRUE(c) << host << ": " << c.error();
  }
  EXPECT_TRUE(net::IsIpLiteral("[::1]"));
  EXPECT_TRUE(net::IsIpLiteral("::1"));
  EXPECT_FALSE(net::IsIpLiteral("[h.example]"));
}

TEST(Dial, ReportsFailuresInPlainWords) {
  // Opening and closing a listener yields a port number that was free a moment ago, so a connect
  // to it is refused.
  RawListener closed(AF_INET, 1);
  std::string refusedPort = closed.port;
  closed.close();
  // The NUL row's host is 9 + 1 + 4 = 14 bytes, and the explicit length keeps what follows the
  // NUL. A name cut there would be a valid address and give no lookup error.
  struct Case {
    const char* name;
    std::string host, port, error;
  } cases[] = {
      {"refused", "127.0.0.1", refusedPort,
       "connect 127.0.0.1:" + refusedPort + ": Connection refused"},
      {"unknown service", "127.0.0.1", "no-such-service",
       std::string("lookup 127.0.0.1: ") + gai_strerror(EAI_SERVICE)},
      {"NUL cuts no name short", std::string("127.0.0.1\0evil", 14), "70",
       std::string("lookup 127.0.0.1: ") + gai_strerror(EAI_NONAME)},
  };
  for (const auto& c : cases) {
    auto got = net::Dial(c.host, c.port, 1s);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.error) << c.name;
  }
}

TEST(Dial, GivesUpAfterTheConnectTimeout) {
  // With backlog 0 and one connection already queued, further handshakes are
  // not answered, so the next connect can only time out.
  RawListener l(AF_INET, 0);
  ASSERT_GE(l.fd, 0);
  std::vector<net::Conn> queued;
  auto start = std::chrono::steady_clock::now();
  Result<net::Conn> c;
  // Accepted connections stay in queued so that their places remain taken. start is reset for each
  // attempt, so took covers only the one that failed.
  for (int i = 0; i < 4; ++i) {
    start = std::chrono::steady_clock::now();
    c = net::Dial("127.0.0.1", l.port, 300ms);
    if (!c) break;
    queued.push_back(std::move(*c));
  }
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(c) << "the accept queue never filled";
  EXPECT_EQ(c.error(), "connect 127.0.0.1:" + l.port + ": Connection timed out");
  EXPECT_GE(took, 290ms);
  EXPECT_LT(took, 2s);
}

// A connect that waits on a full accept queue is given up as soon as its
// interrupt rings and the call told of it throws, however long it may wait;
// it is told once per ring.
TEST(Dial, AWaitForAConnectionLeavesWhenItsInterruptRings) {
  RawListener l(AF_INET, 0);
  ASSERT_GE(l.fd, 0);
  std::vector<net::Conn> queued;
  for (Result<net::Conn> c; queued.size() < 4 && (c = net::Dial("127.0.0.1", l.port, 300ms));) {
    queued.push_back(std::move(*c));
  }
  ASSERT_LT(queued.size(), 4u) << "the accept queue never filled";
  struct givenUp {};
  const int wake = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
  ASSERT_GE(wake, 0);
  int told = 0;
  EXPECT_THROW((void)net::Dial("127.0.0.1", l.port, 1h, wake,
                               [&] {
                                 ++told;
                                 throw givenUp{};
                               }),
               givenUp);
  EXPECT_EQ(told, 1);
  close(wake);
}

TEST(ReadAll, EndsOnCloseOrFailsCleanly) {
  struct Case {
    const char* name;
    Mode mode;
    std::string reply;
    std::chrono::milliseconds idle;
    std::size_t maxBytes;
    Result<std::string> want;
  } cases[] = {
      {"empty reply", Mode::Close, "", 1s, net::MaxReplyBytes, std::string()},
      {"slow pieces within the idle time-out", Mode::Drip, "abcdefgh", 300ms, net::MaxReplyBytes,
       std::string("abcdefgh")},
      {"silent server", Mode::Silent, "", 100ms, net::MaxReplyBytes,
       Err("read: Connection timed out")},
      {"reply without close", Mode::Hold, "partial", 100ms, net::MaxReplyBytes,
       Err("read: Connection timed out")},
      {"endless reply", Mode::Endless, std::string(4096, 'x'), 1s, 1 << 20,
       Err("read: reply larger than 1048576 bytes")},
      {"reply of exactly the cap", Mode::Close, std::string(100000, 'x'), 1s, 100000,
       std::string(100000, 'x')},
      {"one byte over the cap", Mode::Close, std::string(100001, 'x'), 1s, 100000,
       Err("read: reply larger than 100000 bytes")},
  };
  // idle limits the wait for more bytes, not the whole reply. The cap is inclusive: with maxBytes
  // 100000, a reply of 100000 bytes is returned and one of 100001 is an error.
  for (const auto& c : cases) {
    GopherServer srv(c.reply, c.mode);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange("127.0.0.1", srv.port(), "x\n", c.idle, c.maxBytes), c.want) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << c.name;
  }
}

// Each arrival is told with all that came before it, as the buffer grows past
// several sizes, and a move of the buffer is told before it happens; the read
// that passes the cap is not told, and ends the read with the error. The
// server sends each piece once the last one has been told in full, so the
// pieces arrive in reads of their own.
TEST(ReadAll, TellsEachArrivalWithTheReplySoFar) {
  struct Case {
    const char* name;
    std::string reply;
    std::size_t pieceBytes, maxBytes;
    Result<std::string> want;
  } cases[] = {
      {"pieces across growths", randomBytes(700000), 70000, net::MaxReplyBytes,
       randomBytes(700000)},
      {"past the cap", std::string(5000, 'x'), 3000, 4000,
       Err("read: reply larger than 4000 bytes")},
  };
  struct Recorder : net::Reader {
    GopherServer* server = nullptr;
    std::size_t pieceBytes = 0;
    std::string_view reply;
    std::vector<std::size_t> sizes;
    void Arrived(std::string_view soFar) override {
      EXPECT_TRUE(reply.starts_with(soFar));
      const bool grown = sizes.empty() || soFar.size() > sizes.back();
      sizes.push_back(soFar.size());
      if (grown && soFar.size() % pieceBytes == 0) server->Release();
    }
  };
  for (const auto& c : cases) {
    GopherServer srv(c.reply, Mode::Step, 0ms, c.pieceBytes);
    auto conn = net::Dial("127.0.0.1", srv.port(), 2s);
    ASSERT_TRUE(conn) << conn.error();
    ASSERT_TRUE(net::WriteAll(*conn, "x\n"));
    Recorder r;
    r.server = &srv;
    r.pieceBytes = c.pieceBytes;
    r.reply = c.reply;
    auto got = net::ReadAll(*conn, 2s, c.maxBytes, &r);
    EXPECT_EQ(got, c.want) << c.name;
    ASSERT_GE(r.sizes.size(), got ? 2u : 1u) << c.name;
    EXPECT_TRUE(std::is_sorted(r.sizes.begin(), r.sizes.end())) << c.name;
    if (got) {
      EXPECT_EQ(r.sizes.back(), got->size()) << c.name;
    } else {
      EXPECT_LE(r.sizes.back(), c.maxBytes) << c.name;
    }
  }
}

TEST(GrowForRead, NeverHoldsMoreThanTheCapPlusOne) {
  // Filled up to the cap: the capacity grows eightfold, so the copies stay few, but
  // it never passes the cap plus one, and at each growth the old buffer and
  // its copy in the new one together fit in that too.
  for (std::size_t cap : {std::size_t{0}, std::size_t{1000}, std::size_t{262144},
                          std::size_t{300000}, std::size_t{4} << 20}) {
    const std::size_t limit = cap + 1;
    std::string buf;
    int growths = 0;
    for (;;) {
      const std::size_t before = buf.capacity();
      const std::size_t old = buf.size();
      // The next call takes the whole new size as filled, as if each read used all the room
      // offered. The extra byte over the cap lets a reader tell a full reply from one too large.
      const std::size_t room = net::GrowForRead(buf, 64 * 1024, cap);
      ASSERT_EQ(buf.size(), old + room) << cap;
      ASSERT_LE(buf.capacity(), std::max<std::size_t>(limit, 15)) << cap;  // 15: the string's own room
      if (buf.capacity() != before) {
        ++growths;
        // With cap 1000 the limit is 1001, so a buffer holding 500 bytes may still grow but one
        // holding 501 may not.
        ASSERT_LE(2 * old, limit) << cap << " growing from " << old;
      }
      if (room == 0) break;
    }
    EXPECT_EQ(buf.size(), limit) << cap;
    EXPECT_LE(growths, 8) << cap;
  }
}

// An empty handler is needed: SIG_IGN would interrupt nothing, and the default action would end
// the process.
void ignoreSignal(int) {}

TEST(ReadAll, KeepsWaitingThroughSignals) {
  struct sigaction sa {};
  sa.sa_handler = ignoreSignal;  // no SA_RESTART: poll and recv see EINTR
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
  itimerval every2ms{{0, 2000}, {0, 2000}};
  setitimer(ITIMER_REAL, &every2ms, nullptr);

  GopherServer srv("abcd", Mode::Drip, 60ms);
  auto got = exchange("127.0.0.1", srv.port(), "x\n", 1s);

  // The timer stops before the old action returns, or a late SIGALRM could kill the test run. The
  // assertions wait until after this, since a failed ASSERT leaves the function at once.
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, "abcd");
}

TEST(WriteAll, PeerThatClosedGivesAnErrorNotSigpipe) {
  GopherServer srv("");
  auto c = net::Dial("127.0.0.1", srv.port(), 1s);
  ASSERT_TRUE(c) << c.error();
  ASSERT_TRUE(net::WriteAll(*c, "x\n"));
  ASSERT_EQ(net::ReadAll(*c, 1s), std::string());
  Status w = Ok();
  std::string block(64 * 1024, 'y');
  // The first writes may succeed into the socket buffer before the peer's reset arrives, hence up
  // to 100 blocks. Which error ends them depends on timing, so only the prefix is compared.
  for (int i = 0; i < 100 && w; ++i) w = net::WriteAll(*c, block, 1s);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().rfind("write: ", 0), 0u) << w.error();
}

TEST(WriteAll, PeerThatReadsNothingTimesOut) {
  GopherServer srv("", Mode::Deaf);
  auto c = net::Dial("127.0.0.1", srv.port(), 1s);
  ASSERT_TRUE(c) << c.error();
  // 64 MiB is meant to exceed what the socket buffers at both ends take, so the write has to wait.
  EXPECT_EQ(net::WriteAll(*c, std::string(64 << 20, 'z'), 200ms),
            Err("write: Connection timed out"));
}

}  // namespace
