// The TLS library, opened the first time the module needs it (a request, a
// client certificate, a fingerprint) instead of at start-up: linked directly,
// libssl and libcrypto would cost every start their loading and relocation,
// gemini or not.
//
// Each library function the module calls is defined here, with the header's
// own signature, and forwards to the library's function found when it was
// opened. The definitions are hidden: the program does not export them, so
// the library's calls among its own functions never come back here.
#include <string>
#include <type_traits>
#include <utility>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "gemini/gemini.hpp"
#include "gemini/tls.hpp"
#include "sys/sys.hpp"

// The calls: result type, name, parameters, arguments.
#define MF_TLS_CALLS(X)                                                                        \
  X(void, BIO_clear_flags, (BIO * b, int flags), (b, flags))                                   \
  X(int, BIO_free, (BIO * a), (a))                                                             \
  X(void*, BIO_get_data, (BIO * a), (a))                                                       \
  X(int, BIO_get_new_index, (void), ())                                                        \
  X(BIO_METHOD*, BIO_meth_new, (int type, const char* name), (type, name))                     \
  X(int, BIO_meth_set_ctrl, (BIO_METHOD * m, long (*f)(BIO*, int, long, void*)), (m, f))       \
  X(int, BIO_meth_set_read, (BIO_METHOD * m, int (*f)(BIO*, char*, int)), (m, f))              \
  X(int, BIO_meth_set_write, (BIO_METHOD * m, int (*f)(BIO*, const char*, int)), (m, f))       \
  X(BIO*, BIO_new, (const BIO_METHOD* type), (type))                                           \
  X(BIO*, BIO_new_mem_buf, (const void* buf, int len), (buf, len))                             \
  X(void, BIO_set_data, (BIO * a, void* ptr), (a, ptr))                                        \
  X(void, BIO_set_flags, (BIO * b, int flags), (b, flags))                                     \
  X(void, BIO_set_init, (BIO * a, int init), (a, init))                                        \
  X(void, CRYPTO_free, (void* p, const char* file, int line), (p, file, line))                 \
  X(void, ERR_clear_error, (void), ())                                                         \
  X(void, ERR_error_string_n, (unsigned long e, char* buf, size_t len), (e, buf, len))         \
  X(unsigned long, ERR_peek_last_error, (void), ())                                            \
  X(int, EVP_Digest,                                                                           \
    (const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type, \
     ENGINE* impl),                                                                            \
    (data, count, md, size, type, impl))                                                       \
  X(void, EVP_PKEY_free, (EVP_PKEY * pkey), (pkey))                                            \
  X(const EVP_MD*, EVP_sha1, (void), ())                                                       \
  X(int, OPENSSL_init_crypto, (uint64_t opts, const OPENSSL_INIT_SETTINGS* settings),          \
    (opts, settings))                                                                          \
  X(int, OPENSSL_sk_num, (const OPENSSL_STACK* st), (st))                                      \
  X(void*, OPENSSL_sk_value, (const OPENSSL_STACK* st, int i), (st, i))                        \
  X(EVP_PKEY*, PEM_read_bio_PrivateKey, (BIO * bp, EVP_PKEY** x, pem_password_cb* cb, void* u), \
    (bp, x, cb, u))                                                                            \
  X(X509*, PEM_read_bio_X509, (BIO * bp, X509** x, pem_password_cb* cb, void* u), (bp, x, cb, u)) \
  X(long, SSL_CTX_ctrl, (SSL_CTX * ctx, int cmd, long larg, void* parg), (ctx, cmd, larg, parg)) \
  X(void, SSL_CTX_free, (SSL_CTX * ctx), (ctx))                                                \
  X(SSL_CTX*, SSL_CTX_new, (const SSL_METHOD* meth), (meth))                                   \
  X(void, SSL_CTX_set_cert_verify_callback,                                                   \
    (SSL_CTX * ctx, int (*cb)(X509_STORE_CTX*, void*), void* arg), (ctx, cb, arg))             \
  X(uint64_t, SSL_CTX_set_options, (SSL_CTX * ctx, uint64_t op), (ctx, op))                    \
  X(void, SSL_CTX_set_verify, (SSL_CTX * ctx, int mode, SSL_verify_cb cb), (ctx, mode, cb))    \
  X(int, SSL_CTX_use_PrivateKey, (SSL_CTX * ctx, EVP_PKEY* pkey), (ctx, pkey))                 \
  X(int, SSL_CTX_use_certificate, (SSL_CTX * ctx, X509* x), (ctx, x))                          \
  X(int, SSL_connect, (SSL * ssl), (ssl))                                                      \
  X(long, SSL_ctrl, (SSL * ssl, int cmd, long larg, void* parg), (ssl, cmd, larg, parg))       \
  X(void, SSL_free, (SSL * ssl), (ssl))                                                        \
  X(int, SSL_get_error, (const SSL* s, int ret), (s, ret))                                     \
  X(SSL*, SSL_new, (SSL_CTX * ctx), (ctx))                                                     \
  X(int, SSL_read, (SSL * ssl, void* buf, int num), (ssl, buf, num))                           \
  X(void, SSL_set_bio, (SSL * s, BIO* rbio, BIO* wbio), (s, rbio, wbio))                       \
  X(int, SSL_write, (SSL * ssl, const void* buf, int num), (ssl, buf, num))                    \
  X(const SSL_METHOD*, TLS_client_method, (void), ())                                          \
  X(int, X509_check_host,                                                                      \
    (X509 * x, const char* chk, size_t chklen, unsigned int flags, char** peername),           \
    (x, chk, chklen, flags, peername))                                                         \
  X(int, X509_check_ip_asc, (X509 * x, const char* ip, unsigned int flags), (x, ip, flags))    \
  X(int, X509_check_private_key, (const X509* x, const EVP_PKEY* pkey), (x, pkey))             \
  X(int, X509_cmp_time, (const ASN1_TIME* s, time_t* t), (s, t))                               \
  X(X509*, X509_STORE_CTX_get0_cert, (const X509_STORE_CTX* ctx), (ctx))                      \
  X(STACK_OF(X509)*, X509_STORE_CTX_get0_untrusted, (const X509_STORE_CTX* ctx), (ctx))        \
  X(void, X509_STORE_CTX_set_error, (X509_STORE_CTX * ctx, int s), (ctx, s))                   \
  X(void, X509_free, (X509 * x), (x))                                                          \
  X(const ASN1_TIME*, X509_get0_notAfter, (const X509* x), (x))                                \
  X(const ASN1_TIME*, X509_get0_notBefore, (const X509* x), (x))                               \
  X(int, i2d_X509, (const X509* a, unsigned char** out), (a, out))

namespace gemini {
namespace {

// A call made although the library could not be opened fails the way the
// library's own calls fail: a null pointer or zero. The module checks OpenTls
// first, so this only keeps a missed check from crashing.
template <class R, class... A>
R unavailable(A...) {
  if constexpr (!std::is_void_v<R>) return R{};
}

template <class R, class... A>
void setUnavailable(R (*&fn)(A...)) {
  fn = unavailable<R, A...>;
}

struct Library {
#define MF_TLS_SLOT(ret, name, params, args) decltype(&::name) name = nullptr;
  MF_TLS_CALLS(MF_TLS_SLOT)
#undef MF_TLS_SLOT
  std::string error;  // why it could not be opened; empty when it was
};

Library openLibrary() {
  Library l;
  // libssl needs libcrypto; both are named so that a missing one is reported
  // by its own name. libssl's handle finds libcrypto's functions too, through
  // its dependency.
  sys::Library lib = sys::OpenLibrary({"libcrypto.so.3", "libssl.so.3"});
#define MF_TLS_RESOLVE(ret, name, params, args) sys::FindFunction(lib, #name, l.name);
  MF_TLS_CALLS(MF_TLS_RESOLVE)
#undef MF_TLS_RESOLVE
  l.error = std::move(lib.error);
  // Without a clean-up when the process exits: the library may be setting
  // itself up on a task of its own (LoadTls) at that moment, and a clean-up
  // then would free what that task is writing. The system takes the memory
  // back anyway.
  if (l.error.empty()) l.OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  if (!l.error.empty()) {
#define MF_TLS_UNAVAILABLE(ret, name, params, args) setUnavailable(l.name);
    MF_TLS_CALLS(MF_TLS_UNAVAILABLE)
#undef MF_TLS_UNAVAILABLE
  }
  return l;
}

// Opened once, by whichever task needs it first; never destroyed, since a
// task may still be using it while the program exits.
const Library& tls() {
  static const Library* const library = new Library(openLibrary());
  return *library;
}

}  // namespace

Status OpenTls() {
  if (!tls().error.empty()) return Err(tls().error);
  return Ok();
}

void LoadTls() {
  if (!OpenTls()) return;
  // The library sets itself up with its first context (its configuration,
  // its algorithms), which takes longer than the handshake that follows on
  // loopback: made and dropped here, that is off the first request's way.
  SSL_CTX_free(SSL_CTX_new(TLS_client_method()));
}

}  // namespace gemini

#define MF_TLS_FORWARD(ret, name, params, args) \
  extern "C" __attribute__((visibility("hidden"))) ret name params { return gemini::tls().name args; }
MF_TLS_CALLS(MF_TLS_FORWARD)
#undef MF_TLS_FORWARD
