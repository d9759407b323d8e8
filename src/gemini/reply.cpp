// Reading a gemini reply: the header line "SS META" and the body after it.
#include <array>
#include <utility>

#include "gemini/gemini.hpp"
#include "text/text.hpp"

namespace gemini {

namespace {

struct Header {
  int status = 0;
  std::string_view meta;
  std::string_view body;
};

std::pair<std::string_view, std::string_view> splitAt(std::string_view s, char sep) {
  std::size_t i = s.find(sep);
  if (i == std::string_view::npos) return {s, {}};
  return {s.substr(0, i), s.substr(i + 1)};
}

// A header without a meta part reads as one with an empty meta.
Result<Header> readHeader(std::string_view raw) {
  std::size_t end = raw.find("\r\n");
  if (end == std::string_view::npos) return Err("Invalid response format from server");
  std::string_view line = raw.substr(0, end);
  auto [status, meta] = splitAt(line, ' ');
  if (text::CountRunes(status) != 2) {
    std::tie(status, meta) = splitAt(line, '\t');
    if (text::CountRunes(status) != 2) return Err("Invalid response format from server");
  }
  if (status[0] < '0' || status[0] > '9') return Err("Invalid status response from server");
  return Header{status[0] - '0', meta, raw.substr(end + 2)};
}

// The base of relative references in a reply: the request's root address and
// its address with the path.
struct Base {
  std::string root, current;
};

Base requestBase(const std::string& host, const std::string& port, const std::string& resource) {
  std::string path = resource.empty() ? "/" : resource.front() == '/' ? resource : "/" + resource;
  std::string root = "gemini://" + host + ":" + port;
  return {root, root + path};
}

// What each status means for a visit and for a save. A new status goes here.
struct statusRule {
  int status;
  // Meta: the meta is what the page holds (a prompt); Redirect: the meta is
  // the target, resolved against the request.
  enum { Meta, Redirect, Body, Failure } visit;
  std::string_view failure;  // the error of a save, and of a visit that fails
  bool metaFollows;          // a failed visit adds the server's meta to it
};

constexpr std::array<statusRule, 6> statusRules = {{
    {1, statusRule::Meta, "[1] Queries cannot be saved.", false},
    {2, statusRule::Body, "", false},
    {3, statusRule::Redirect, "[3] Redirects cannot be saved.", false},
    {4, statusRule::Failure, "[4] Temporary Failure.", true},
    {5, statusRule::Failure, "[5] Permanent Failure.", true},
    {6, statusRule::Failure, "[6] Client Certificate Required", false},
}};

const statusRule* ruleFor(int status) {
  for (const statusRule& r : statusRules)
    if (r.status == status) return &r;
  return nullptr;
}

constexpr std::string_view invalidStatus = "Invalid response status from server";

// The body of raw as a text of its own: taken from owned, the text raw views,
// when there is one, so a long body is not held twice.
std::string bodyText(std::string_view raw, std::string_view body, std::string* owned) {
  if (owned == nullptr) return std::string(body);
  owned->erase(0, static_cast<std::size_t>(body.data() - raw.data()));
  return std::move(*owned);
}

// ReadCapsule, on raw or on owned (which raw then views).
Result<Capsule> readCapsule(std::string_view raw, std::string* owned, const std::string& host,
                            const std::string& port, const std::string& resource) {
  Result<Header> h = readHeader(raw);
  if (!h) return Err(h.error());
  Capsule c = MakeCapsule();
  c.Status = h->status;
  const statusRule* rule = ruleFor(h->status);
  if (rule == nullptr) return Err(std::string(invalidStatus));
  if (rule->visit == statusRule::Meta) {
    c.Content = std::string(h->meta);
    return c;
  }
  if (rule->visit == statusRule::Redirect) {
    // A relative target (a capsule may send "30 other.gmi") is on the
    // server that sent it, never a local path or another protocol.
    Base base = requestBase(host, port, resource);
    c.Content = ResolveReference(h->meta, base.root, base.current);
    return c;
  }
  if (rule->visit == statusRule::Failure) {
    std::string failure(rule->failure);
    if (rule->metaFollows) failure += " " + std::string(h->meta);
    return Err(std::move(failure));
  }
  std::string_view mime = h->meta.substr(0, h->meta.find(';'));
  std::size_t slash = mime.find('/');
  if (slash == std::string_view::npos) return Err("Improperly formatted mimetype received from server");
  c.MimeMaj = std::string(mime.substr(0, slash));
  std::string_view minor = mime.substr(slash + 1);
  c.MimeMin = std::string(minor.substr(0, minor.find('/')));
  if (c.MimeMaj == "text" && c.MimeMin == "gemini") {
    Base base = requestBase(host, port, resource);
    const std::size_t bodyAt = static_cast<std::size_t>(h->body.data() - raw.data());
    Document d = owned ? parseGemini(std::move(*owned), bodyAt, base.root, base.current)
                       : parseGemini(h->body, base.root, base.current);
    c.Content = std::move(d.Text);
    c.Links = std::move(d.Links);
  } else {
    c.Content = bodyText(raw, h->body, owned);
  }
  return c;
}

Result<std::string> readBody(std::string_view raw, std::string* owned) {
  Result<Header> h = readHeader(raw);
  if (!h) return Err(h.error());
  const statusRule* rule = ruleFor(h->status);
  if (rule == nullptr) return Err(std::string(invalidStatus));
  if (rule->visit != statusRule::Body) return Err(std::string(rule->failure));
  return bodyText(raw, h->body, owned);
}

}  // namespace

Capsule MakeCapsule() { return Capsule{}; }

Result<Capsule> ReadCapsule(std::string_view raw, const std::string& host,
                            const std::string& port, const std::string& resource) {
  return readCapsule(raw, nullptr, host, port, resource);
}

Result<Capsule> ReadCapsule(std::string&& raw, const std::string& host, const std::string& port,
                            const std::string& resource) {
  return readCapsule(raw, &raw, host, port, resource);
}

Result<std::string> ReadBody(std::string_view raw) { return readBody(raw, nullptr); }

Result<std::string> ReadBody(std::string&& raw) { return readBody(raw, &raw); }

Result<Capsule> Visit(const std::string& host, const std::string& port,
                      const std::string& resource, TofuDigest& td) {
  Result<std::string> raw = Retrieve(host, port, resource, td);
  if (!raw) return Err(raw.error());
  return ReadCapsule(std::move(*raw), host, port, resource);
}

Result<std::string> Fetch(const std::string& host, const std::string& port,
                          const std::string& resource, TofuDigest& td) {
  Result<std::string> raw = Retrieve(host, port, resource, td);
  if (!raw) return Err(raw.error());
  return ReadBody(std::move(*raw));
}

}  // namespace gemini
