/*
 * Runs the finger client against local servers and checks the request it sends, the reply it
 * returns and the error text when it fails. The failures covered are a server that goes quiet, a
 * port where nobody listens and a connect that never completes. The timing checks use a steady
 * clock, with upper bounds well above the limits given so that a slow machine does not fail them.
 */
#include "finger/finger.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/gopher_server.hpp"

namespace {

using namespace std::chrono_literals;
using fixture::GopherServer;
using fixture::Mode;

TEST(Finger, SendsTheUserNameWithCrLfAndReturnsTheReplyUnchanged) {
  static constexpr char raw[] = "Login: alice\r\nPlan:\r\n\033[31mred\033[0m\0\xff\r\n";
  // The length is given because the text holds a NUL, where a string made from the bare pointer
  // would end; the -1 drops the literal's own terminator.
  const std::string reply(raw, sizeof raw - 1);
  struct Case {
    const char* name;
    std::string resource;
    std::string request;
    Mode mode;
  } cases[] = {
      {"one user", "alice", "alice\r\n", Mode::Close},
      {"list of users", "", "\r\n", Mode::Close},
      {"reply in small pieces", "alice", "alice\r\n", Mode::Drip},
  };
  for (const auto& c : cases) {
    GopherServer server(reply, c.mode, 5ms, 7);
    ASSERT_FALSE(server.port().empty());
    auto r = finger::Finger("127.0.0.1", server.port(), c.resource, {.idle = 2s});
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(*r, reply) << c.name;
    // Exactly one request may arrive; an empty resource still sends the bare line end.
    EXPECT_EQ(server.requests(), std::vector<std::string>{c.request}) << c.name;
  }
}

TEST(Finger, EmptyReplyIsAnEmptyText) {
  GopherServer server("");
  auto r = finger::Finger("127.0.0.1", server.port(), "nobody", {.idle = 2s});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "");
}

TEST(Finger, ServerThatKeepsQuietTimesOut) {
  for (Mode mode : {Mode::Silent, Mode::Hold}) {
    GopherServer server("partial reply", mode);
    auto start = std::chrono::steady_clock::now();
    auto r = finger::Finger("127.0.0.1", server.port(), "alice", {.idle = 300ms});
    ASSERT_FALSE(r);
    // The "read: " prefix shows that the connection was made and the idle limit ended the wait.
    // Whatever had arrived by then is not returned as a reply.
    EXPECT_EQ(r.error(), std::string("read: ") + std::strerror(ETIMEDOUT));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  }
}

TEST(Finger, RefusedConnectionIsThePlatformsError) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port lets the kernel pick a free one at bind, and getsockname then tells which.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), len), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const std::string port = std::to_string(ntohs(a.sin_port));
  ::close(fd);  // bound once, now nobody listens there

  auto r = finger::Finger("127.0.0.1", port, "alice", {.idle = 1s});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find(std::strerror(ECONNREFUSED)), std::string::npos) << r.error();
}

// A full accept queue drops the connection attempt, so the connect waits for
// its own time-out: three seconds unless a caller gives another.
TEST(Finger, ConnectGivesUpAtItsTimeOut) {
  EXPECT_EQ(finger::Limits{}.connect, std::chrono::seconds(3));
  fixture::FullListener full;
  ASSERT_FALSE(full.port().empty());
  auto start = std::chrono::steady_clock::now();
  auto r = finger::Finger("127.0.0.1", full.port(), "alice", {.connect = 200ms, .idle = 1s});
  auto took = std::chrono::steady_clock::now() - start;

  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find(std::strerror(ETIMEDOUT)), std::string::npos) << r.error();
  // The lower bound shows that the attempt really waited, with 10 ms of slack for timer rounding.
  // The upper bound is the default limit, so staying below it shows that the caller's 200 ms was
  // used.
  EXPECT_GE(took, 190ms);
  EXPECT_LT(took, 3s);
}

}  // namespace
