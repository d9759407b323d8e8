#pragma once
// Gemini: the certificate store (trust on first use), the TLS transport, the
// reading of replies and the rendering of gemtext.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/net.hpp"
#include "text/document.hpp"
#include "text/progress.hpp"
#include "text/result.hpp"

namespace gemini {

struct PeerChain;          // the certificates a server sent (gemini/tls.hpp)
struct ClientCertificate;  // a loaded certificate chain with its private key

class TofuDigest {
 public:
  void Add(const std::string& host, const std::string& hash);
  bool Exists(const std::string& host) const;
  Status Purge(const std::string& host);
  std::string IniDump() const;
  // The pins read from the configuration file take the place of every pin the
  // file can hold; one it cannot hold (kept for this run only) stays.
  void Replace(const std::map<std::string, std::string>& stored);
  void LoadCertificate(const std::string& cert, const std::string& key);
  const ClientCertificate* clientCert() const { return ClientCert.get(); }

  // Whether the server's chain is trusted for host: a pinned host's own
  // certificate must be the pinned one, valid now and for that host; an
  // unknown host's, or one whose pin has expired, is pinned when it is valid
  // now and for that host.
  Status Trust(const std::string& host, const PeerChain& chain);
  const std::map<std::string, std::string>& Pins() const { return certs; }

 private:
  std::map<std::string, std::string> certs;
  std::shared_ptr<const ClientCertificate> ClientCert;
};

// ---- requests and replies --------------------------------------------------

// One gemini reply as the browser uses it.
struct Capsule {
  std::string MimeMaj;
  std::string MimeMin;
  int Status = 0;
  // 1: the question; 2: the document; 3: the redirect target, resolved
  // against the address that was requested.
  std::string Content;
  LinkList Links;
  // 1: the answer is a secret (status 11), not to be shown as it is typed.
  bool Sensitive = false;
  // 2: what the user should know about how the document is shown (its
  // character set could not be read); empty when nothing.
  std::string Notice;
  // Where a rendered gemtext document's lines break.
  LineBreaks Breaks;
};

// The longest address a request line may hold (the line without its CR LF).
inline constexpr std::size_t MaxRequestBytes = 1024;

// The request line for resource (path and query, without the leading "/") on
// host and port, CR LF included. Control characters in resource go out
// percent-encoded. An address longer than MaxRequestBytes is an error:
// no server takes it.
Result<std::string> RequestLine(std::string_view host, std::string_view port,
                                std::string_view resource);

// The answer to an input request, or a search, as a query: every byte but
// the letters, digits and "-._~" percent-encoded ("a b" is "a%20b").
std::string EncodeQuery(std::string_view answer);
// address with its query, if any, and its fragment replaced by the encoded
// answer: "gemini://h/s?old" answered "new" is "gemini://h/s?new".
std::string WithQuery(std::string_view address, std::string_view answer);

// Bounds on one request: the TCP connect, the TLS handshake, the wait for
// each further byte of the request and the reply, and the reply's size.
struct Limits {
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds handshake{10000};
  std::chrono::milliseconds idle{30000};
  std::size_t maxBytes = net::MaxReplyBytes;
};

// Opens the TLS library now and lets it set itself up, so that a first
// request need not wait for either; safe on any thread. A failure shows on
// the request.
void LoadTls();

// One complete request over TLS, checked against (and pinning into) td: the
// whole raw reply, header and body. progress hears how much of the reply has
// arrived, header included, and reader sees it after each read (and is
// interrupted as net::ReadAll's is). reader is never told of a move: it looks
// at the reply only while told of it.
Result<std::string> Retrieve(const std::string& host, const std::string& port,
                             const std::string& resource, TofuDigest& td, const Limits& limits = {},
                             text::Progress* progress = nullptr, net::Reader* reader = nullptr);

// A raw reply read for display, its memory reused for the content; host, port
// and resource are those of the request (the base of relative links).
Result<Capsule> ReadCapsule(std::string raw, const std::string& host, const std::string& port,
                            const std::string& resource);

// The start of a reply still arriving, up to its last complete line, read
// as ReadCapsule reads a whole reply: for a success reply of a text in UTF-8
// (or ASCII). Nothing while the header is incomplete, or for any other
// reply, whose start cannot be shown apart from its end.
std::optional<Capsule> ReadCapsuleStart(std::string_view soFar, const std::string& host,
                                        const std::string& port, const std::string& resource);

// A raw reply read for saving: the body of a success reply.
Result<std::string> ReadBody(std::string raw);

// A request for display: the reply read by its status.
Result<Capsule> Visit(const std::string& host, const std::string& port,
                      const std::string& resource, TofuDigest& td,
                      text::Progress* progress = nullptr, net::Reader* reader = nullptr);

// A request for saving: the body bytes of a success reply.
Result<std::string> Fetch(const std::string& host, const std::string& port,
                          const std::string& resource, TofuDigest& td,
                          text::Progress* progress = nullptr);

// A link line's target as the address its entry links to.
using LinkResolver = std::function<std::string(std::string_view target)>;

// Gemtext with its link lines numbered, and the link targets, made absolute
// against baseUrl, the address of the page.
Document parseGemini(std::string_view b, std::string_view baseUrl);
// The same for the gemtext from offset bodyAt of reply on, laid out in the
// reply's own memory where it fits, so a long document is held once.
Document parseGemini(std::string&& reply, std::size_t bodyAt, std::string_view baseUrl);
// The same with the targets made addresses by resolve (a local page's rule).
Document parseGemini(std::string&& reply, std::size_t bodyAt, const LinkResolver& resolve);

}  // namespace gemini
