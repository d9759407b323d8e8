// The trust decisions: a pinned host must present its pinned certificate, and
// an unknown host is pinned when its certificate is valid now and for it. Only
// the server's own certificate counts; the rest of the chain is never read.
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "gemini/tls.hpp"
#include "net/net.hpp"
#include "text/text.hpp"

namespace gemini {

namespace {

enum class Validity { Valid, NotYet, Expired };

// A date the library cannot read counts as outside the window.
Validity validity(const X509* cert, std::time_t now) {
  int before = X509_cmp_time(X509_get0_notBefore(cert), &now);
  if (before >= 0) return Validity::NotYet;
  int after = X509_cmp_time(X509_get0_notAfter(cert), &now);
  if (after <= 0) return Validity::Expired;
  return Validity::Valid;
}

// The standard X.509 name check: DNS names (and the common name when there
// are none) for a host name, IP address entries for an address.
Status checkHostName(const X509* cert, const std::string& host) {
  X509* x = const_cast<X509*>(cert);
  int r = net::IsIpLiteral(host) ? X509_check_ip_asc(x, net::Unbracketed(host).c_str(), 0)
                            : X509_check_host(x, host.data(), host.size(), 0, nullptr);
  if (r == 1) return Ok();
  return Err("x509: certificate is not valid for " + text::Quote(host));
}

std::string fingerprint(const X509* cert) {
  unsigned char* der = nullptr;
  int len = i2d_X509(cert, &der);
  if (len <= 0) return "";
  std::string hash = hashCert(std::string_view(reinterpret_cast<char*>(der), static_cast<std::size_t>(len)));
  OPENSSL_free(der);
  return hash;
}

}  // namespace

Result<Pinned> TofuDigest::Match(const std::string& host, const PeerChain& state,
                                 std::time_t now) const {
  std::string key = hostKey(host);
  auto pin = certs.find(key);
  const X509* own = state.empty() ? nullptr : state.front();
  if (own == nullptr || pin == certs.end() || fingerprint(own) != pin->second) {
    return Err("No matching certificate was found for host " + text::Quote(key));
  }
  switch (validity(own, now)) {
    case Validity::NotYet:
      return Err("Certificate is not valid yet");
    case Validity::Expired:
      return Pinned::Expired;
    case Validity::Valid:
      break;
  }
  if (Status named = checkHostName(own, key); !named) return Err("Certificate error: " + named.error());
  return Pinned::Valid;
}

Status TofuDigest::newCert(const std::string& host, const PeerChain& state, std::time_t now) {
  std::string key = hostKey(host);
  const X509* own = state.empty() ? nullptr : state.front();
  if (own == nullptr) return Err("Insecure, no certificates offered by server");
  switch (validity(own, now)) {
    case Validity::NotYet:
      return Err("Cert [1] is not valid yet");
    case Validity::Expired:
      return Err("Cert [1] is expired");
    case Validity::Valid:
      break;
  }
  if (!checkHostName(own, key)) return Err("Cert [1] hostname does not match");
  std::string hash = fingerprint(own);
  if (hash.empty()) return Err("Cert [1] could not be read");
  certs[key] = std::move(hash);
  return Ok();
}

}  // namespace gemini
