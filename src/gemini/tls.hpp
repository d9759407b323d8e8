#pragma once
// The module's own TLS side: the certificate types of the TLS library, which
// no header outside src/gemini names.
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>
#include <string_view>
#include <vector>

#include "gemini/gemini.hpp"

namespace gemini {

// Opens the TLS library the first time it is called (once a run, from any
// thread); the error is why it could not be opened. Nothing in the module may
// call the library before this has succeeded.
Status OpenTls();

// The server's certificate chain exactly as it was sent; the first one is the
// server's own, the one the handshake proved.
struct PeerChain : std::vector<const X509*> {
  using std::vector<const X509*>::vector;
};

// Puts td's loaded client certificate, its chain and key on a TLS context, so
// that the handshake offers it when a server asks. False when none is loaded
// (the context is then left as it was).
bool InstallClientCert(const TofuDigest& td, SSL_CTX* ctx);

// The fingerprint of one DER-encoded certificate: SHA-1 as "AB:CD:…".
std::string hashCert(std::string_view der);

}  // namespace gemini
