#pragma once
// Gemini: the certificate store (trust on first use) and, later, the transport.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "text/result.hpp"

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
  const std::map<std::string, std::string>& Pins() const { return certs; }

 private:
  std::map<std::string, std::string> certs;
  std::unique_ptr<ClientCertificate> ClientCert;
};

TofuDigest MakeTofuDigest();

// The fingerprint of one DER-encoded certificate: SHA-1 as "AB:CD:…".
std::string hashCert(std::string_view der);

}  // namespace gemini
