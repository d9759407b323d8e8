#pragma once
// Gemini: the certificate store (trust on first use) and, later, the transport.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/result.hpp"

struct ssl_ctx_st;  // OpenSSL's SSL_CTX; TLS headers stay inside this module

namespace gemini {

struct ClientCertificate;  // a loaded certificate chain with its private key

class TofuDigest {
 public:
  TofuDigest();
  ~TofuDigest();
  TofuDigest(TofuDigest&&) noexcept;
  TofuDigest& operator=(TofuDigest&&) noexcept;

  void Add(const std::string& host, const std::string& hash);
  bool Exists(const std::string& host) const;
  Status Purge(const std::string& host);
  std::string IniDump() const;
  void LoadCertificate(const std::string& cert, const std::string& key);
  bool HasClientCert() const;
  // Puts the loaded client certificate, its chain and key on a TLS context,
  // so that the handshake offers it when a server asks. False when none is
  // loaded (the context is then left as it was).
  bool InstallClientCert(ssl_ctx_st* ctx) const;
  const std::map<std::string, std::string>& Pins() const { return certs; }

 private:
  // The one place a host name becomes a key of certs.
  static std::string hostKey(std::string_view host);

  std::map<std::string, std::string> certs;
  std::unique_ptr<ClientCertificate> ClientCert;
};

TofuDigest MakeTofuDigest();

// The fingerprint of one DER-encoded certificate: SHA-1 as "AB:CD:…".
std::string hashCert(std::string_view der);

// ---- requests and replies --------------------------------------------------

// One gemini reply as the browser uses it.
struct Capsule {
  std::string MimeMaj;
  std::string MimeMin;
  int Status = 0;
  std::string Content;
  std::vector<std::string> Links;
};

Capsule MakeCapsule();

// One complete request over TLS, checked against (and pinning into) td: the
// whole raw reply, header and body.
Result<std::string> Retrieve(const std::string& host, const std::string& port,
                             const std::string& resource, TofuDigest& td);

// A request for display: the reply read by its status.
Result<Capsule> Visit(const std::string& host, const std::string& port,
                      const std::string& resource, TofuDigest& td);

// A request for saving: the body bytes of a success reply.
Result<std::string> Fetch(const std::string& host, const std::string& port,
                          const std::string& resource, TofuDigest& td);

// Gemtext with its link lines numbered, and the link targets.
Document parseGemini(std::string_view b, std::string_view rootUrl, std::string_view currentUrl);
std::string handleRelativeUrl(std::string_view u, std::string_view root, std::string_view current);

}  // namespace gemini
