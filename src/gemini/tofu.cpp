// The certificate store: one pinned fingerprint per host, and the user's own
// client certificate. A pinned host must present its pinned certificate, and
// an unknown host is pinned when its certificate is valid now and for it. Only
// the server's own certificate counts; the rest of the chain is never read.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <vector>

#include "config/config.hpp"
#include "gemini/tls.hpp"
#include "net/net.hpp"
#include "sys/sys.hpp"
#include "text/text.hpp"

namespace gemini {

struct ClientCertificate {
  X509* leaf = nullptr;
  EVP_PKEY* key = nullptr;
  std::vector<X509*> chain;  // the certificates after the leaf

  ClientCertificate() = default;
  ClientCertificate(const ClientCertificate&) = delete;
  ClientCertificate& operator=(const ClientCertificate&) = delete;
  ~ClientCertificate() {
    X509_free(leaf);
    EVP_PKEY_free(key);
    std::ranges::for_each(chain, X509_free);
  }
};

namespace {

// Certificate and key files are small; the bound keeps a path that names a
// device or a huge file from swallowing memory.
constexpr std::size_t maxPemBytes = 1 << 20;

// Reads a regular file whole. A FIFO or device is refused without blocking.
std::optional<std::string> readSmallFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::size_t>(st.st_size) <= maxPemBytes) {
    std::string data;
    char buf[8192];
    ssize_t n = 0;
    while (data.size() <= maxPemBytes && (n = sys::ReadSome(fd, buf, sizeof buf)) > 0) {
      data.append(buf, static_cast<std::size_t>(n));
    }
    if (n == 0) out = std::move(data);
  }
  ::close(fd);
  return out;
}

// A key protected by a passphrase is refused: the default callback would ask
// for the passphrase on the terminal, in the middle of the screen.
int noPassphrase(char*, int, int, void*) { return 0; }

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

BioPtr memoryBio(const std::string& data) {
  return BioPtr(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())), BIO_free);
}

std::unique_ptr<ClientCertificate> readPair(const std::string& certPath,
                                            const std::string& keyPath) {
  auto certPem = readSmallFile(certPath);
  auto keyPem = readSmallFile(keyPath);
  if (!certPem || !keyPem || !OpenTls()) return nullptr;

  auto pair = std::make_unique<ClientCertificate>();
  BioPtr certBio = memoryBio(*certPem);
  if (!certBio) return nullptr;
  pair->leaf = PEM_read_bio_X509(certBio.get(), nullptr, noPassphrase, nullptr);
  if (pair->leaf == nullptr) return nullptr;
  while (X509* extra = PEM_read_bio_X509(certBio.get(), nullptr, noPassphrase, nullptr)) {
    pair->chain.push_back(extra);
  }

  BioPtr keyBio = memoryBio(*keyPem);
  if (!keyBio) return nullptr;
  pair->key = PEM_read_bio_PrivateKey(keyBio.get(), nullptr, noPassphrase, nullptr);
  if (pair->key == nullptr || X509_check_private_key(pair->leaf, pair->key) != 1) return nullptr;
  return pair;
}

// Whether the CERTS line "host=hash" reads back as the same pair. A host that
// does not begin like a key (an internationalised name in UTF-8, say) would
// make the whole file unreadable, so such a pin is kept for this run only.
bool storable(const std::string& host, const std::string& hash) {
  return config::IsStorableKey(host) && config::IsStorableValue(hash);
}

// The one place a host name becomes a key of certs.
std::string hostKey(std::string_view host) { return text::ToLower(host); }

enum class Validity { Valid, NotYet, Expired };

// A date the library cannot read counts as outside the window.
Validity validity(const X509* cert) {
  std::time_t now = std::time(nullptr);
  if (X509_cmp_time(X509_get0_notBefore(cert), &now) >= 0) return Validity::NotYet;
  if (X509_cmp_time(X509_get0_notAfter(cert), &now) <= 0) return Validity::Expired;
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

void TofuDigest::Add(const std::string& host, const std::string& hash) {
  certs[hostKey(host)] = hash;
}

bool TofuDigest::Exists(const std::string& host) const { return certs.count(hostKey(host)) > 0; }

Status TofuDigest::Purge(const std::string& host) {
  std::string key = hostKey(host);
  if (key == "*") {
    certs.clear();
    return Ok();
  }
  if (certs.erase(key) == 0) return Err("Invalid host " + text::Quote(key));
  return Ok();
}

std::string TofuDigest::IniDump() const {
  std::string body;
  for (const auto& [host, hash] : certs) {
    if (storable(host, hash)) body += host + "=" + hash + "\n";
  }
  return body.empty() ? "" : "[CERTS]\n" + body;
}

void TofuDigest::Replace(const std::map<std::string, std::string>& stored) {
  std::erase_if(certs, [](const auto& pin) { return storable(pin.first, pin.second); });
  for (const auto& [host, hash] : stored) Add(host, hash);
}

void TofuDigest::LoadCertificate(const std::string& cert, const std::string& key) {
  ClientCert = readPair(cert, key);
}

bool InstallClientCert(const TofuDigest& td, SSL_CTX* ctx) {
  const ClientCertificate* cert = td.clientCert();
  if (cert == nullptr || ctx == nullptr) return false;
  return SSL_CTX_use_certificate(ctx, cert->leaf) == 1 &&
         SSL_CTX_use_PrivateKey(ctx, cert->key) == 1 &&
         std::ranges::all_of(cert->chain,
                             [ctx](X509* x) { return SSL_CTX_add1_chain_cert(ctx, x) == 1; });
}

std::string hashCert(std::string_view der) {
  if (!OpenTls()) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(der.data(), der.size(), digest, &len, EVP_sha1(), nullptr) != 1) return "";
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    if (i > 0) out += ':';
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0x0F];
  }
  return out;
}

Status TofuDigest::Trust(const std::string& host, const PeerChain& chain) {
  if (chain.empty()) return Err("Insecure, no certificates offered by server");
  const std::string key = hostKey(host);
  const X509* own = chain.front();
  const Validity v = validity(own);
  // A pinned host must match; an expired pin makes way for a fresh check of
  // the certificate now presented.
  if (auto pin = certs.find(key); pin != certs.end()) {
    if (fingerprint(own) != pin->second) {
      return Err("No matching certificate was found for host " + text::Quote(key));
    }
    if (v == Validity::NotYet) return Err("Certificate is not valid yet");
    if (v == Validity::Valid) {
      Status named = checkHostName(own, key);
      if (!named) return Err("Certificate error: " + named.error());
      return named;
    }
  }
  if (v == Validity::NotYet) return Err("Cert [1] is not valid yet");
  if (v == Validity::Expired) return Err("Cert [1] is expired");
  if (!checkHostName(own, key)) return Err("Cert [1] hostname does not match");
  std::string hash = fingerprint(own);
  if (hash.empty()) return Err("Cert [1] could not be read");
  certs[key] = std::move(hash);
  return Ok();
}

}  // namespace gemini
