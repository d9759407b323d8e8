/*
 * Checks the certificate hash, the pin store and the loading of a client certificate, without a
 * network connection. The store tests work on a TofuDigest in memory and look at its pins and its
 * INI text after adding, purging and replacing. The client certificate tests take their PEM files
 * from a fixture that makes new keys and a new directory for each test. There LoadCertificate
 * reads a pair of files into the store, and InstallClientCert then hands the result to an SSL_CTX,
 * which OpenSSL's own getters inspect.
 */
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/test_util.hpp"
#include "gemini/gemini.hpp"
#include "gemini/tls.hpp"

namespace fs = std::filesystem;
using gemini::TofuDigest;

namespace {

TEST(HashCert, IsUpperCaseSha1PairsJoinedByColons) {
  // SHA-1("abc") is a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d.
  EXPECT_EQ(gemini::hashCert("abc"),
            "A9:99:3E:36:47:06:81:6A:BA:3E:25:71:78:50:C2:6C:9C:D0:D8:9D");
  // Twenty digest bytes make 40 hex digits and 19 colons, 59 characters for any input, the empty
  // one included.
  EXPECT_EQ(gemini::hashCert("").size(), 59u);
}

TEST(TofuStore, HostNamesDifferingInCaseShareOnePin) {
  TofuDigest td;
  td.Add("Example.ORG", "AA");
  EXPECT_TRUE(td.Exists("example.org"));
  EXPECT_TRUE(td.Exists("EXAMPLE.org"));
  // The later Add overwrites the value under the lower-case key instead of adding a second entry.
  td.Add("example.org", "BB");
  ASSERT_EQ(td.Pins().size(), 1u);
  EXPECT_EQ(td.Pins().at("example.org"), "BB");
}

TEST(TofuStore, PurgeForgetsOneHostOrAll) {
  TofuDigest td;
  td.Add("a.example", "AA");
  td.Add("b.example", "BB");
  ASSERT_TRUE(td.Purge("A.Example"));
  EXPECT_FALSE(td.Exists("a.example"));
  EXPECT_TRUE(td.Exists("b.example"));

  // The error quotes the host in lower case, so the name is folded before it is looked up.
  auto missing = td.Purge("Nowhere.Example");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Invalid host \"nowhere.example\"");

  // The star stands for every host. An emptied store dumps as an empty text, without even the
  // section header.
  ASSERT_TRUE(td.Purge("*"));
  EXPECT_TRUE(td.Pins().empty());
  EXPECT_EQ(td.IniDump(), "");
}

TEST(TofuStore, IniDumpWritesTheCertsSection) {
  TofuDigest td;
  EXPECT_EQ(td.IniDump(), "");
  td.Add("b.example", "BB");
  // Added last but written first, and in lower case: the dump follows the order of the folded host
  // names.
  td.Add("A.example", "AA");
  EXPECT_EQ(td.IniDump(), "[CERTS]\na.example=AA\nb.example=BB\n");
}

TEST(TofuStore, IniDumpLeavesOutPinsTheFileCouldNotReadBack) {
  TofuDigest td;
  td.Add("good.example", "AA");
  td.Add("\xC3\xA9t\xC3\xA9.example", "BB");  // a non-ASCII first character
  td.Add("[::1]", "CC");
  td.Add("=odd", "DD");
  td.Add("line\nbreak", "EE");
  // Here the host is fine and the value alone keeps the pin out of the dump.
  td.Add("ok.example", "with]bracket");
  EXPECT_EQ(td.IniDump(), "[CERTS]\ngood.example=AA\n");
  EXPECT_TRUE(td.Exists("[::1]"));  // still trusted for this run
}

TEST(TofuStore, ReplaceTakesTheFilesPinsAndKeepsThoseItCannotHold) {
  TofuDigest td;
  td.Add("gone.example", "AA");       // purged in the file meanwhile
  td.Add("kept.example", "OLD");      // re-pinned in the file meanwhile
  td.Add("[::1]", "CC");              // never written, so never read back
  // A missing host is dropped only if the file could have held it: gone.example goes, [::1] stays.
  // Incoming names are folded too, so New.Example arrives as new.example.
  td.Replace({{"kept.example", "NEW"}, {"New.Example", "DD"}});
  EXPECT_EQ(td.Pins(), (std::map<std::string, std::string>{
                           {"[::1]", "CC"}, {"kept.example", "NEW"}, {"new.example", "DD"}}));
}

// A self-signed certificate and its key, written as PEM files.
class ClientCertFiles : public ::testing::Test {
 protected:
  // A fatal failure in here, also one inside writePem, makes gtest skip the test body, so no test
  // runs on half-written files.
  void SetUp() override {
    dir = fixture::makeTempDir("mf-tofu");
    EVP_PKEY* key = EVP_EC_gen("P-256");
    EVP_PKEY* other = EVP_EC_gen("P-256");
    ASSERT_NE(key, nullptr);
    ASSERT_NE(other, nullptr);
    X509* cert = selfSigned(key);
    writePem(certPath(), [&](FILE* f) { return PEM_write_X509(f, cert); });
    writePem(keyPath(), [&](FILE* f) {
      return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    });
    // A sound key that belongs to no certificate here, so only a comparison of key and certificate
    // can reject it.
    writePem(otherKeyPath(), [&](FILE* f) {
      return PEM_write_PrivateKey(f, other, nullptr, nullptr, 0, nullptr, nullptr);
    });
    writePem(lockedKeyPath(), [&](FILE* f) {
      // With no callback given, OpenSSL takes the last argument as a null-terminated passphrase.
      // It is a void pointer, hence the array that is not const.
      static char pass[] = "secret";
      return PEM_write_PrivateKey(f, key, EVP_aes_128_cbc(), nullptr, 0, nullptr, pass);
    });
    X509_free(cert);
    EVP_PKEY_free(key);
    EVP_PKEY_free(other);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Subject and issuer are the same name and the key signs its own certificate. The caller owns
  // the result and still owns the key, since X509_set_pubkey takes its own reference.
  static X509* selfSigned(EVP_PKEY* key) {
    X509* cert = X509_new();
    // X.509 versions are stored counting from zero, so 2 means version 3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Both offsets are seconds from now: the certificate is valid at once and for one hour.
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("client"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    // Signing comes last because the signature covers all the fields set above.
    X509_sign(cert, key, EVP_sha256());
    return cert;
  }

  // The PEM writers return 1 on success. The function returns void because the ASSERT macros need
  // that.
  template <class F>
  static void writePem(const fs::path& p, F write) {
    FILE* f = std::fopen(p.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(write(f), 1);
    std::fclose(f);
  }

  fs::path certPath() const { return dir / "cert.pem"; }
  fs::path keyPath() const { return dir / "key.pem"; }
  fs::path otherKeyPath() const { return dir / "other.pem"; }
  fs::path lockedKeyPath() const { return dir / "locked.pem"; }
  fs::path dir;
};

TEST_F(ClientCertFiles, MatchingPairIsLoadedAndCanBeOffered) {
  TofuDigest td;
  td.LoadCertificate(certPath(), keyPath());
  ASSERT_NE(td.clientCert(), nullptr);

  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  ASSERT_TRUE(gemini::InstallClientCert(td, ctx));
  // The get0 getter only lends the certificate, which goes away with the context.
  EXPECT_NE(SSL_CTX_get0_certificate(ctx), nullptr);
  SSL_CTX_free(ctx);
}

TEST_F(ClientCertFiles, CertificatesAfterTheFirstAreOfferedAsItsChain) {
  EVP_PKEY* issuerKey = EVP_EC_gen("P-256");
  ASSERT_NE(issuerKey, nullptr);
  // This certificate did not sign the first one; the test only needs a second, different one to
  // follow it in the file.
  X509* issuer = selfSigned(issuerKey);
  const fs::path chained = dir / "chained.pem";
  fs::copy_file(certPath(), chained);
  FILE* f = std::fopen(chained.c_str(), "a");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(PEM_write_X509(f, issuer), 1);
  std::fclose(f);

  TofuDigest td;
  td.LoadCertificate(chained, keyPath());
  ASSERT_NE(td.clientCert(), nullptr);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  ASSERT_TRUE(gemini::InstallClientCert(td, ctx));
  STACK_OF(X509)* chain = nullptr;
  ASSERT_EQ(SSL_CTX_get0_chain_certs(ctx, &chain), 1);
  // The chain leaves out the client's own certificate, so two certificates in the file give a
  // count of one.
  ASSERT_EQ(sk_X509_num(chain), 1);
  EXPECT_EQ(X509_cmp(sk_X509_value(chain, 0), issuer), 0);
  SSL_CTX_free(ctx);
  X509_free(issuer);
  EVP_PKEY_free(issuerKey);
}

TEST_F(ClientCertFiles, AnyFailureLeavesNoClientCertificate) {
  struct Case {
    const char* why;
    fs::path cert, key;
  } cases[] = {
      {"key of another certificate", certPath(), otherKeyPath()},
      {"key behind a passphrase", certPath(), lockedKeyPath()},
      {"missing certificate file", dir / "absent.pem", keyPath()},
      {"empty key path", certPath(), ""},
      {"key and certificate swapped", keyPath(), certPath()},
      {"a directory", dir, keyPath()},
  };
  for (const Case& c : cases) {
    TofuDigest td;
    // A good pair is loaded first, so a null pointer afterwards shows that the failed load also
    // cleared the earlier identity.
    td.LoadCertificate(certPath(), keyPath());
    ASSERT_NE(td.clientCert(), nullptr);
    td.LoadCertificate(c.cert, c.key);
    EXPECT_EQ(td.clientCert(), nullptr) << c.why;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    EXPECT_FALSE(gemini::InstallClientCert(td, ctx)) << c.why;
    SSL_CTX_free(ctx);
  }
}

TEST_F(ClientCertFiles, AFifoIsRefusedWithoutWaitingForAWriter) {
  fs::path fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  TofuDigest td;
  td.LoadCertificate(fifo, keyPath());  // would block for ever on a plain open
  EXPECT_EQ(td.clientCert(), nullptr);
}

}  // namespace
