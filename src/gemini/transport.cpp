// One gemini request: TCP, a TLS handshake whose trust the pins decide, the
// request line, and the reply read to the close.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

#include "gemini/tls.hpp"
#include "net/net.hpp"

namespace gemini {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int readChunkBytes = 64 * 1024;

using CtxPtr = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;

// The library's text for the failure of the last call, or the system's.
std::string failureText(int sslError, int savedErrno) {
  unsigned long code = ERR_peek_last_error();
  if (code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return buf;
  }
  if (sslError == SSL_ERROR_SYSCALL && savedErrno != 0) return std::strerror(savedErrno);
  if (sslError == SSL_ERROR_SYSCALL || sslError == SSL_ERROR_ZERO_RETURN) {
    return "connection closed by peer";
  }
  return "TLS error " + std::to_string(sslError);
}

// The socket under TLS. The library's own socket layer writes with write(2),
// which raises SIGPIPE when the server has gone; this one sends with
// MSG_NOSIGNAL instead.
struct SocketState {
  int fd = -1;
  bool eof = false;
};

int bioWrite(BIO* b, const char* data, int len) {
  auto* st = static_cast<SocketState*>(BIO_get_data(b));
  BIO_clear_retry_flags(b);
  ssize_t n = send(st->fd, data, static_cast<std::size_t>(len), MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(b);
  return static_cast<int>(n);
}

int bioRead(BIO* b, char* data, int len) {
  auto* st = static_cast<SocketState*>(BIO_get_data(b));
  BIO_clear_retry_flags(b);
  ssize_t n = recv(st->fd, data, static_cast<std::size_t>(len), 0);
  if (n == 0) st->eof = true;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(b);
  return static_cast<int>(n);
}

long bioCtrl(BIO* b, int cmd, long, void*) {
  auto* st = static_cast<SocketState*>(BIO_get_data(b));
  if (cmd == BIO_CTRL_FLUSH) return 1;
  if (cmd == BIO_CTRL_EOF) return st != nullptr && st->eof ? 1 : 0;
  return 0;
}

// Hands the socket to ssl; st must outlive ssl.
bool attachSocket(SSL* ssl, SocketState& st) {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "gemini socket");
    if (m != nullptr) {
      BIO_meth_set_write(m, bioWrite);
      BIO_meth_set_read(m, bioRead);
      BIO_meth_set_ctrl(m, bioCtrl);
    }
    return m;
  }();
  BIO* b = method == nullptr ? nullptr : BIO_new(method);
  if (b == nullptr) return false;
  BIO_set_data(b, &st);
  BIO_set_init(b, 1);
  SSL_set_bio(ssl, b, b);
  return true;
}

using net::Waited;

// After a call that returned ret: wait for the socket as the library asks, up
// to the deadline, or until interrupt (unless -1) becomes readable.
Waited waitFor(SSL* ssl, int fd, int ret, Clock::time_point deadline, int& sslError,
               int interrupt = -1) {
  sslError = SSL_get_error(ssl, ret);
  if (sslError == SSL_ERROR_WANT_READ) return net::WaitFor(fd, POLLIN, deadline, interrupt);
  if (sslError == SSL_ERROR_WANT_WRITE) return net::WaitFor(fd, POLLOUT, deadline, interrupt);
  return Waited::Failed;
}

// The check of the server's certificate made inside the handshake, as soon
// as the certificate has arrived: a server that fails it gets an alert
// instead of the client certificate, which goes out later in both TLS 1.2
// and 1.3.
struct HandshakeTrust {
  const std::string& host;
  TofuDigest& td;
  std::optional<Status> verdict;  // none until the check was made
  std::exception_ptr failure;  // thrown inside the library's call, rethrown after it
};

// The chain as the server sent it; the library hands it over as the
// untrusted certificates, the server's own first.
PeerChain sentChain(X509_STORE_CTX* store) {
  PeerChain chain;
  const X509* own = X509_STORE_CTX_get0_cert(store);
  if (own == nullptr) return chain;
  chain.push_back(own);
  if (STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(store)) {
    for (int i = 1; i < sk_X509_num(sent); ++i) chain.push_back(sk_X509_value(sent, i));
  }
  return chain;
}

int checkInHandshake(X509_STORE_CTX* store, void* arg) {
  auto* trust = static_cast<HandshakeTrust*>(arg);
  try {
    trust->verdict = trust->td.Trust(trust->host, sentChain(store));
  } catch (...) {
    trust->failure = std::current_exception();
    trust->verdict = Err("certificate check failed");
  }
  if (*trust->verdict) return 1;
  X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
  return 0;
}

CtxPtr newContext(HandshakeTrust& trust) {
  CtxPtr ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (!ctx) return ctx;
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  // The library's own chain and name checks are replaced by the pins; a
  // refusal ends the handshake.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(ctx.get(), checkInHandshake, &trust);
  // Many servers close without a close_notify; their reply is complete.
  SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
  // Offered only when a server asks, and only once its certificate has
  // passed; with nothing loaded the handshake answers with an empty
  // certificate list.
  InstallClientCert(trust.td, ctx.get());
  return ctx;
}

// Makes call (the handshake or a write on ssl) until it returns more than 0,
// again each time the library asks to wait for the socket, for up to timeout.
// A wait cut short by the reader's interrupt tells the reader, which may
// throw to give the request up, and goes on.
template <class Call>
Status complete(SSL* ssl, int fd, Call call, std::chrono::milliseconds timeout,
                const std::string& failed, const std::string& timedOut, net::Reader* reader) {
  const int interrupt = reader != nullptr ? reader->Interrupt() : -1;
  auto deadline = Clock::now() + timeout;
  for (;;) {
    ERR_clear_error();
    errno = 0;
    int ret = call();
    int saved = errno;
    if (ret > 0) return Ok();
    int sslError = 0;
    Waited w = waitFor(ssl, fd, ret, deadline, sslError, interrupt);
    if (w == Waited::Interrupted) reader->Interrupted({});
    if (w == Waited::TimedOut) return Err(timedOut + std::strerror(ETIMEDOUT));
    if (w == Waited::Failed) return Err(failed + failureText(sslError, saved));
  }
}

Result<std::string> readAll(SSL* ssl, int fd, const Limits& limits, text::Progress* progress,
                            net::Reader* reader) {
  std::string buf;
  const int interrupt = reader != nullptr ? reader->Interrupt() : -1;
  auto deadline = Clock::now() + limits.idle;
  for (;;) {
    std::size_t old = buf.size();
    std::size_t room = net::GrowForRead(buf, readChunkBytes, limits.maxBytes);
    ERR_clear_error();
    errno = 0;
    int ret = SSL_read(ssl, buf.data() + old, static_cast<int>(room));
    int saved = errno;
    buf.resize(old + static_cast<std::size_t>(ret > 0 ? ret : 0));
    if (buf.size() > limits.maxBytes) {
      return Err("read: reply larger than " + std::to_string(limits.maxBytes) + " bytes");
    }
    if (ret > 0) {
      deadline = Clock::now() + limits.idle;
      if (reader != nullptr) reader->Arrived(buf);
      if (progress != nullptr) progress->Reached(buf.size(), 0);
      continue;
    }
    if (SSL_get_error(ssl, ret) == SSL_ERROR_ZERO_RETURN) return buf;
    int sslError = 0;
    Waited w = waitFor(ssl, fd, ret, deadline, sslError, interrupt);
    if (w == Waited::Interrupted) reader->Interrupted(buf);
    if (w == Waited::TimedOut) return Err("read: " + std::string(std::strerror(ETIMEDOUT)));
    if (w == Waited::Failed) return Err("read: " + failureText(sslError, saved));
  }
}

}  // namespace

Result<std::string> Retrieve(const std::string& host, const std::string& port,
                             const std::string& resource, TofuDigest& td, const Limits& limits,
                             text::Progress* progress, net::Reader* reader) {
  if (host.empty() || port.empty()) return Err("Incomplete request url");
  Result<std::string> request = RequestLine(host, port, resource);
  if (!request) return Err(request.error());
  if (Status tls = OpenTls(); !tls) return Err("TLS Dial Error: " + tls.error());
  const int interrupt = reader != nullptr ? reader->Interrupt() : -1;
  Result<net::Conn> conn =
      net::Dial(host, port, limits.connect, interrupt, [reader] { reader->Interrupted({}); });
  if (!conn) return Err("TLS Dial Error: " + conn.error());

  SocketState socketState{conn->fd(), false};
  HandshakeTrust trust{host, td, std::nullopt, nullptr};
  CtxPtr ctx = newContext(trust);
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(ctx ? SSL_new(ctx.get()) : nullptr, SSL_free);
  if (!ssl || !attachSocket(ssl.get(), socketState)) {
    return Err("TLS Dial Error: " + failureText(SSL_ERROR_SSL, 0));
  }
  // Addresses are not names: a server name carries only host names.
  if (!net::IsIpLiteral(host)) SSL_set_tlsext_host_name(ssl.get(), host.c_str());
  Status hs = complete(ssl.get(), conn->fd(), [&] { return SSL_connect(ssl.get()); },
                       limits.handshake, "TLS Dial Error: ", "TLS Dial Error: handshake: ", reader);
  if (trust.failure) std::rethrow_exception(trust.failure);
  if (trust.verdict && !*trust.verdict) return Err(trust.verdict->error());
  if (!hs) return Err(hs.error());

  // A handshake that never showed its certificate to the check is not trusted.
  if (!trust.verdict) return Err("TLS Dial Error: the server's certificate was not checked");

  Status sent = complete(
      ssl.get(), conn->fd(),
      [&] { return SSL_write(ssl.get(), request->data(), static_cast<int>(request->size())); },
      limits.idle, "write: ", "write: ", reader);
  if (!sent) return Err(sent.error());
  return readAll(ssl.get(), conn->fd(), limits, progress, reader);
}

}  // namespace gemini
