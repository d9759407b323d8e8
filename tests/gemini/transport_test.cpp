/*
 * Runs the gemini client over real loopback sockets, against a TLS server with generated
 * certificates and against a listener that never speaks. Retrieve connects, has the server's
 * certificate judged by the TofuDigest during the handshake, sends the request line and reads
 * until the server closes. The tests then compare the reply or the error text, the pins left in
 * the store and what the server recorded. A refused certificate must leave the pins as they were
 * and the server without a request. Certificates are shared within a suite, while each test starts
 * its own server or listener and pin store.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/gemini_tls_server.hpp"
#include "gemini/gemini.hpp"
#include "gemini/tls.hpp"

namespace fs = std::filesystem;
using fixture::GeminiTlsServer;
using gemini::TofuDigest;

namespace {

// Lets a unique_ptr release a certificate through OpenSSL, so the early returns of the ASSERT
// macros do not leak it.
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using CertPtr = std::unique_ptr<X509, X509Free>;

// The certificates that gemini_certs.sh makes, once for all the tests here.
class Certs : public ::testing::Test {
 protected:
  // Runs once per suite, so again for TrustDecision, which inherits it. The process id in the
  // directory name keeps test processes that run side by side apart.
  static void SetUpTestSuite() {
    dir() = fs::temp_directory_path() / ("mf-gemini-" + std::to_string(getpid()));
    // MF_FIXTURES must be a string literal, as it is joined to its neighbours at compile time. The
    // single quotes keep a path with spaces in one shell argument.
    std::string command = "sh '" MF_FIXTURES "/gemini_certs.sh' '" + dir().string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  static void TearDownTestSuite() { fs::remove_all(dir()); }

  // Returns a reference so that SetUpTestSuite can assign the path. The local static is built on
  // first use, which avoids any question of initialisation order.
  static fs::path& dir() {
    static fs::path d;
    return d;
  }
  static std::string pem(const std::string& name) { return (dir() / (name + ".pem")).string(); }
  static std::string key(const std::string& name) { return (dir() / (name + ".key")).string(); }

  // Gives null if the file cannot be opened or holds no readable certificate.
  static CertPtr load(const std::string& name) {
    FILE* f = std::fopen(pem(name).c_str(), "r");
    if (f == nullptr) return nullptr;
    CertPtr c(PEM_read_X509(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    return c;
  }
  static std::string der(const std::string& name) {
    CertPtr c = load(name);
    // Given a null pointer, i2d_X509 allocates the buffer itself, which then has to go back
    // through OPENSSL_free. A failed encoding becomes an empty string.
    unsigned char* out = nullptr;
    int n = i2d_X509(c.get(), &out);
    std::string d(reinterpret_cast<char*>(out), static_cast<std::size_t>(n > 0 ? n : 0));
    OPENSSL_free(out);
    return d;
  }
  // The pin expected for a certificate, taken over its DER bytes and not over the PEM text.
  static std::string hash(const std::string& name) { return gemini::hashCert(der(name)); }

  // Returns a value, so it can only use EXPECT: a server that did not start is reported here, but
  // the test goes on.
  std::unique_ptr<GeminiTlsServer> serve(const std::string& name, std::string reply = "20 text/plain\r\nhi",
                                         fixture::GeminiServerOptions options = {}) {
    auto s = std::make_unique<GeminiTlsServer>(pem(name), key(name), std::move(reply), options);
    EXPECT_FALSE(s->port().empty()) << "the TLS server did not start";
    return s;
  }
};

TEST_F(Certs, FirstVisitPinsTheCertificateAndSendsTheRequestLine) {
  auto server = serve("good", "20 text/plain\r\nhello");
  TofuDigest td;
  auto reply = gemini::Retrieve("127.0.0.1", server->port(), "a/b.gmi?x y", td);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "20 text/plain\r\nhello");
  ASSERT_EQ(server->requests().size(), 1u);
  EXPECT_EQ(server->requests()[0].line, "gemini://127.0.0.1:" + server->port() + "/a/b.gmi?x y\r\n");
  ASSERT_EQ(td.Pins().size(), 1u);
  // The pin is stored under the host alone, without the port.
  EXPECT_EQ(td.Pins().at("127.0.0.1"), hash("good"));
}

TEST_F(Certs, ReplyEndedByAPlainCloseIsComplete) {
  // A TLS record carries at most 16384 bytes of data, so this body needs at least 13 records and
  // the client has to join many reads.
  std::string body(200000, 'x');
  auto server = serve("good", "20 text/plain\r\n" + body, {.closeNotify = false});
  TofuDigest td;
  auto reply = gemini::Retrieve("localhost", server->port(), "", td);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "20 text/plain\r\n" + body);
}

TEST_F(Certs, QuietServerEndsTheReadWithinTheIdleTimeOut) {
  // The server sends a beginning and then keeps the connection open, so only the idle limit can
  // end the read. The part already received is not returned as a reply.
  auto server = serve("good", "20 text/plain\r\npart", {.hold = true});
  TofuDigest td;
  gemini::Limits limits;
  limits.idle = std::chrono::milliseconds(300);
  auto start = std::chrono::steady_clock::now();
  auto reply = gemini::Retrieve("localhost", server->port(), "", td, limits);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "read: Connection timed out");
  // Far above the 300 ms limit, so a slow machine does not fail the test.
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(Certs, ReplyPastTheCapIsRefused) {
  auto server = serve("good", "20 text/plain\r\n" + std::string(100000, 'x'));
  TofuDigest td;
  gemini::Limits limits;
  // The reply has 100015 bytes, 15 of them in the header line. It is refused as a whole instead of
  // being cut at the cap.
  limits.maxBytes = 50000;
  auto reply = gemini::Retrieve("localhost", server->port(), "", td, limits);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "read: reply larger than 50000 bytes");
}

TEST_F(Certs, HostsDifferingInCaseShareOnePinAndTheRequestKeepsTheCase) {
  auto server = serve("good");
  TofuDigest td;
  ASSERT_TRUE(gemini::Retrieve("LocalHost", server->port(), "", td));
  ASSERT_TRUE(gemini::Retrieve("localhost", server->port(), "", td));
  ASSERT_EQ(td.Pins().size(), 1u);
  EXPECT_EQ(td.Pins().at("localhost"), hash("good"));
  auto requests = server->requests();
  ASSERT_EQ(requests.size(), 2u);
  // Only the pin's key is folded to lower case; the server sees the host as the caller wrote it.
  EXPECT_EQ(requests[0].line, "gemini://LocalHost:" + server->port() + "/\r\n");
}

TEST_F(Certs, ChangedCertificateIsRefusedAndThePinKept) {
  auto server = serve("other");
  TofuDigest td;
  // Pinned in upper case and visited in mixed case: both fold to localhost, so the visit is held
  // against this pin and is not taken for a first one.
  td.Add("LOCALHOST", hash("good"));
  auto reply = gemini::Retrieve("LocalHost", server->port(), "", td);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "No matching certificate was found for host \"localhost\"");
  EXPECT_EQ(td.Pins().at("localhost"), hash("good"));
  EXPECT_TRUE(server->requests().empty()) << "no request goes to an untrusted server";
}

// One certificate that must be refused. The name becomes part of the gtest test name, so it may
// hold only letters and digits.
struct TrustCase {
  const char* name;
  const char* served;
  const char* pinned;  // nullptr: a first visit
  // Compared as a prefix, so a case may leave out the variable end of a message.
  std::string error;
};

// gtest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.name; }

// Certs already derives from Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class TrustDecision : public Certs, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(TrustDecision, RefusesTheServerAndLeavesThePins) {
  const TrustCase& c = GetParam();
  auto server = serve(c.served);
  TofuDigest td;
  if (c.pinned != nullptr) td.Add("localhost", hash(c.pinned));
  // A copy, so it keeps the old state whatever Retrieve does to the store.
  auto before = td.Pins();
  auto reply = gemini::Retrieve("localhost", server->port(), "", td);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().substr(0, c.error.size()), c.error) << reply.error();
  EXPECT_EQ(td.Pins(), before);
  EXPECT_TRUE(server->requests().empty());
}

// The wording shows which check refused: "Cert [1]" comes from the check of a first visit,
// "Certificate" from the check of a pinned one.
INSTANTIATE_TEST_SUITE_P(
    Certificates, TrustDecision,
    ::testing::Values(
        TrustCase{"NewWrongHost", "wronghost", nullptr, "Cert [1] hostname does not match"},
        TrustCase{"NewExpired", "expired", nullptr, "Cert [1] is expired"},
        TrustCase{"NewNotYetValid", "notyet", nullptr, "Cert [1] is not valid yet"},
        TrustCase{"NewExpiredIsReportedBeforeTheHostName", "expiredwrong", nullptr, "Cert [1] is expired"},
        TrustCase{"PinnedNotYetValid", "notyet", "notyet", "Certificate is not valid yet"},
        TrustCase{"PinnedWrongHost", "wronghost", "wronghost", "Certificate error: "},
        // An expired pin gives way to a fresh check, which the same expired
        // certificate fails.
        TrustCase{"PinnedExpired", "expired", "expired", "Cert [1] is expired"}),
    [](const auto& p) { return std::string(p.param.name); });

// The list given to Trust starts with the server's own certificate, and the decision rests on that
// entry alone.
TEST_F(Certs, OnlyTheServersOwnCertificateCounts) {
  CertPtr good = load("good");
  CertPtr wrong = load("wronghost");
  CertPtr expired = load("expired");
  TofuDigest td;
  td.Add("localhost", hash("good"));
  // The pinned certificate further down the chain does not help.
  auto m = td.Trust("localhost", {wrong.get(), good.get()});
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), "No matching certificate was found for host \"localhost\"");
  // Nor does an expired one further down hurt.
  EXPECT_TRUE(td.Trust("localhost", {good.get(), expired.get()}));
  // Without a pin the rule is the same: the first entry fails on its host name, although the
  // second would pass, and nothing gets pinned.
  TofuDigest fresh;
  auto n = fresh.Trust("localhost", {wrong.get(), good.get()});
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), "Cert [1] hostname does not match");
  EXPECT_TRUE(fresh.Pins().empty());
}

TEST_F(Certs, AddressesAreCheckedAgainstTheAddressEntries) {
  CertPtr good = load("good");
  CertPtr wrong = load("wronghost");
  TofuDigest td;
  EXPECT_TRUE(td.Trust("127.0.0.1", {good.get()}));
  EXPECT_FALSE(td.Trust("127.0.0.2", {good.get()}));
  // Pins the very certificate that is offered next, so its hash matches and only the address check
  // is left to refuse it.
  td.Add("127.0.0.1", hash("wronghost"));
  auto m = td.Trust("127.0.0.1", {wrong.get()});
  ASSERT_FALSE(m);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(m.error().rfind("Certificate error: ", 0), 0u) << m.error();
}

// A server may ask for a certificate without insisting on one; the client then answers with none
// and the request still goes through.
TEST_F(Certs, NoClientCertificateLoadedHandshakeStillCompletes) {
  auto server = serve("good", "20 text/plain\r\nok", {.askClientCert = true});
  TofuDigest td;
  auto reply = gemini::Retrieve("localhost", server->port(), "", td);
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(server->requests().size(), 1u);
  EXPECT_TRUE(server->requests()[0].clientCertDer.empty());
}

TEST_F(Certs, LoadedClientCertificateIsOfferedWhenAsked) {
  auto server = serve("good", "20 text/plain\r\nok", {.askClientCert = true});
  TofuDigest td;
  td.LoadCertificate(pem("client"), key("client"));
  ASSERT_NE(td.clientCert(), nullptr);
  auto reply = gemini::Retrieve("localhost", server->port(), "", td);
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(server->requests().size(), 1u);
  // Comparing the DER bytes shows that the server got exactly the loaded certificate.
  EXPECT_EQ(server->requests()[0].clientCertDer, der("client"));
}

// The identity goes only to a server whose certificate passed: the check is
// made inside the handshake, before the client's certificate is sent, which
// TLS 1.3 does after the server's Finished and TLS 1.2 before its own.
TEST_F(Certs, ClientCertificateIsOfferedOnlyToAServerThatPassedTheChecks) {
  struct Case {
    const char* name;
    const char* served;
    const char* pinned;  // nullptr: a first visit
    std::string error;   // empty: the request goes through
  } cases[] = {
      {"pinned certificate", "good", "good", ""},
      {"another certificate than the pinned one", "other", "good",
       "No matching certificate was found for host \"localhost\""},
      {"first visit, certificate for another host", "wronghost", nullptr, "Cert [1] hostname does not match"},
      {"first visit, expired certificate", "expired", nullptr, "Cert [1] is expired"},
  };
  // Both versions are run because they send the client's certificate at different points of the
  // handshake.
  for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    for (const Case& c : cases) {
      // Adds the case and the TLS version to each failure message from this round of the loop.
      SCOPED_TRACE(std::string(c.name) + (version == TLS1_2_VERSION ? ", TLS 1.2" : ", TLS 1.3"));
      auto server = serve(c.served, "20 text/plain\r\nok", {.askClientCert = true, .maxVersion = version});
      TofuDigest td;
      td.LoadCertificate(pem("client"), key("client"));
      ASSERT_NE(td.clientCert(), nullptr);
      // Pins c.pinned, which may differ from what is served: in the second case "good" is pinned
      // and "other" served, which looks like a changed certificate.
      if (c.pinned != nullptr) td.Add("localhost", hash(c.pinned));
      auto reply = gemini::Retrieve("localhost", server->port(), "", td);
      // The server has read all the client sent before it closed.
      ASSERT_TRUE(server->waitAnswered(1));
      if (c.error.empty()) {
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(server->offered(), std::vector<std::string>{der("client")});
        continue;
      }
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error(), c.error);
      // Means something only after the wait above; before it, an empty list could just be a server
      // that has not read yet.
      EXPECT_TRUE(server->offered().empty()) << "the identity went to a server that failed";
      EXPECT_TRUE(server->requests().empty());
    }
  }
}

TEST_F(Certs, VisitReadsTheReplyWithLinksFromTheRequest) {
  auto server = serve("good", "20 text/gemini\r\n=> sub.gmi Sub\n");
  TofuDigest td;
  auto capsule = gemini::Visit("localhost", server->port(), "dir/index.gmi", td);
  ASSERT_TRUE(capsule) << capsule.error();
  // The link line is shown as its number and label, while its address moves to Links.
  EXPECT_EQ(capsule->Content, "[1]   Sub\n");
  // The relative link replaces the last part of the request's path: sub.gmi seen from
  // dir/index.gmi becomes dir/sub.gmi, on the same host and port.
  EXPECT_EQ(capsule->Links,
            std::vector<std::string>{"gemini://localhost:" + server->port() + "/dir/sub.gmi"});
  // Fetch drops the header line but leaves the gemtext as it was sent. The store already holds the
  // pin from the visit before.
  auto body = gemini::Fetch("localhost", server->port(), "", td);
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(*body, "=> sub.gmi Sub\n");
}

// No server runs here, and both cases give the same message, whichever part is empty.
TEST(Retrieve, MissingHostOrPortIsAnIncompleteRequest) {
  TofuDigest td;
  for (auto [host, port] : {std::pair{"", "1965"}, std::pair{"localhost", ""}}) {
    auto r = gemini::Retrieve(host, port, "", td);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Incomplete request url");
  }
}

// A listening socket that accepts (through its backlog) but never answers.
struct QuietListener {
  // Opened by the member initialiser, so the descriptor is there before the constructor's body
  // binds it.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::string port;
  QuietListener() {
    // The port stays zero, so the kernel picks a free one and getsockname reads it back. If a step
    // fails, port stays empty, which tests check before they connect.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 && listen(fd, 4) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port = std::to_string(ntohs(a.sin_port));
    }
  }
  ~QuietListener() { close(fd); }
};

TEST(Retrieve, RefusedConnectionIsADialError) {
  std::string port;
  {
    QuietListener closed;  // a port that was free a moment ago
    port = closed.port;
  }
  TofuDigest td;
  auto r = gemini::Retrieve("127.0.0.1", port, "", td);
  ASSERT_FALSE(r);
  // After this prefix comes the reason for the failure, which the test leaves open.
  EXPECT_EQ(r.error().rfind("TLS Dial Error: connect 127.0.0.1:" + port + ": ", 0), 0u) << r.error();
}

// A request given up while its handshake waits for a silent server leaves
// at once, however long the handshake may take: the wait ends when the
// reader's interrupt rings, and the reader's answer (a throw) gives it up.
TEST(Retrieve, AHandshakeGivenUpLeavesAtOnce) {
  QuietListener quiet;
  ASSERT_FALSE(quiet.port.empty());
  // A type of its own, so no other exception can be taken for the reader's answer.
  struct givenUp {};
  struct quitting : net::Reader {
    // An eventfd turns readable once a number above zero is written to it, which is how the test
    // wakes the waiting client.
    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~quitting() override { close(wake); }
    void Arrived(std::string_view) override {}
    int Interrupt() const override { return wake; }
    void Interrupted(std::string_view) override { throw givenUp{}; }
  } reader;
  TofuDigest td;
  gemini::Limits limits;
  // With limits of an hour, a time-out cannot end the wait in place of the interrupt.
  limits.connect = std::chrono::hours(1);
  limits.handshake = std::chrono::hours(1);
  // Retrieve blocks, so it runs on its own thread. The lambda borrows the reader, the store and
  // the limits, which must outlive it; the future is declared after them and waits for the thread
  // when destroyed.
  auto request = std::async(std::launch::async, [&] {
    try {
      (void)gemini::Retrieve("127.0.0.1", quiet.port, "", td, limits, nullptr, &reader);
    } catch (const givenUp&) {
      return true;
    }
    return false;
  });
  // Accepted: the client has connected and waits in its handshake.
  const int conn = accept(quiet.fd, nullptr, nullptr);
  ASSERT_GE(conn, 0);
  // A write to an eventfd must be eight bytes long, hence the 64-bit type.
  const std::uint64_t one = 1;
  ASSERT_EQ(write(reader.wake, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  // True only if the throw from Interrupted travelled out through Retrieve. Waiting here also
  // makes it safe to read the pins next.
  EXPECT_TRUE(request.get());
  EXPECT_TRUE(td.Pins().empty());
  // Kept open until now, so the client could not leave because its peer had closed.
  close(conn);
}

TEST(Retrieve, SilentServerEndsTheHandshakeWithinItsTimeOut) {
  QuietListener quiet;
  ASSERT_FALSE(quiet.port.empty());
  TofuDigest td;
  gemini::Limits limits;
  // Only the handshake limit is shortened. The connection itself succeeds through the listener's
  // backlog without an accept, so the handshake is the step that runs out of time.
  limits.handshake = std::chrono::milliseconds(300);
  auto start = std::chrono::steady_clock::now();
  auto r = gemini::Retrieve("127.0.0.1", quiet.port, "", td, limits);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "TLS Dial Error: handshake: Connection timed out");
  EXPECT_LT(took, std::chrono::seconds(5));
  // The server never showed a certificate, so there was nothing to pin.
  EXPECT_TRUE(td.Pins().empty());
}

}  // namespace
