// The certificate store: one pinned fingerprint per host, and the user's own
// client certificate.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "config/config.hpp"
#include "gemini/tls.hpp"
#include "text/text.hpp"

namespace gemini {

struct ClientCertificate {
  X509* leaf = nullptr;
  EVP_PKEY* key = nullptr;
  STACK_OF(X509)* chain = nullptr;  // the certificates after the leaf

  ClientCertificate() = default;
  ClientCertificate(const ClientCertificate&) = delete;
  ClientCertificate& operator=(const ClientCertificate&) = delete;
  ~ClientCertificate() {
    X509_free(leaf);
    EVP_PKEY_free(key);
    sk_X509_pop_free(chain, X509_free);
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
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0) data.append(buf, static_cast<std::size_t>(n));
      if (data.size() > maxPemBytes) break;
    }
    if (n == 0 && data.size() <= maxPemBytes) out = std::move(data);
  }
  ::close(fd);
  return out;
}

// A key protected by a passphrase is refused: the default callback would ask
// for the passphrase on the terminal, in the middle of the screen.
int noPassphrase(char*, int, int, void*) { return 0; }

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

BioPtr memoryBio(const std::string& data) {
  return BioPtr(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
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
  pair->chain = sk_X509_new_null();
  if (pair->chain == nullptr) return nullptr;
  while (X509* extra = PEM_read_bio_X509(certBio.get(), nullptr, noPassphrase, nullptr)) {
    if (sk_X509_push(pair->chain, extra) == 0) {
      X509_free(extra);
      return nullptr;
    }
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

}  // namespace

TofuDigest::TofuDigest() = default;
TofuDigest::~TofuDigest() = default;
TofuDigest::TofuDigest(TofuDigest&&) noexcept = default;
TofuDigest& TofuDigest::operator=(TofuDigest&&) noexcept = default;

std::string TofuDigest::hostKey(std::string_view host) { return text::ToLower(host); }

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

bool TofuDigest::HasClientCert() const { return ClientCert != nullptr; }

bool InstallClientCert(const TofuDigest& td, SSL_CTX* ctx) {
  const ClientCertificate* cert = td.clientCert();
  if (cert == nullptr || ctx == nullptr) return false;
  return SSL_CTX_use_certificate(ctx, cert->leaf) == 1 &&
         SSL_CTX_use_PrivateKey(ctx, cert->key) == 1 && SSL_CTX_set1_chain(ctx, cert->chain) == 1;
}

TofuDigest MakeTofuDigest() { return TofuDigest(); }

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

}  // namespace gemini
