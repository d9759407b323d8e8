#pragma once
// Gemini: the certificate store (trust on first use) and, later, the transport.
#include <map>
#include <memory>
#include <string>
#include <string_view>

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

}  // namespace gemini
