// Reading a gemini reply: the header line "SS META" and the body after it.
#include <algorithm>
#include <array>
#include <utility>

#include "gemini/gemini.hpp"
#include "text/charset.hpp"
#include "text/text.hpp"
#include "uri/uri.hpp"

namespace gemini {

namespace {

// What each status means for a visit and for a save. A new status goes here.
struct statusRule {
  int status;
  // Meta: the meta is what the page holds (a prompt); Redirect: the meta is
  // the target, resolved against the request.
  enum { Meta, Redirect, Body, Failure } visit;
  std::string_view failure;  // the error of a save, and of a visit that fails
  // What comes between the failure and the server's meta in a failed visit.
  std::string_view beforeMeta;
};

constexpr std::array<statusRule, 6> statusRules = {{
    {1, statusRule::Meta, "[1] Queries cannot be saved.", ""},
    {2, statusRule::Body, "", ""},
    {3, statusRule::Redirect, "[3] Redirects cannot be saved.", ""},
    {4, statusRule::Failure, "[4] Temporary Failure.", " "},
    {5, statusRule::Failure, "[5] Permanent Failure.", " "},
    // The meta says why a certificate is wanted, or which one.
    {6, statusRule::Failure, "[6] Client Certificate Required", ": "},
}};

struct Header {
  const statusRule* rule = nullptr;
  char detail = 0;  // the status's second character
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
  auto rule = std::ranges::find(statusRules, status[0] - '0', &statusRule::status);
  if (rule == statusRules.end()) return Err("Invalid response status from server");
  return Header{&*rule, status[1], meta, raw.substr(end + 2)};
}

// The base of relative references in a reply: the address that was requested.
std::string requestBase(const std::string& host, const std::string& port, const std::string& resource) {
  std::string path = resource.empty() ? "/" : resource.front() == '/' ? resource : "/" + resource;
  return "gemini://" + uri::BracketedHost(host) + ":" + port + path;
}

constexpr std::string_view blanks = " \t";

// A success reply's media type, "type/subtype" and parameters after ";". An
// empty one is gemtext in UTF-8.
struct MediaType {
  std::string_view major, minor;
  std::string charset;  // empty when none is given
};

// The charset parameter among params ("; name=value; ..."), names in any
// case; the first one counts. A value may be quoted, a backslash escaping the
// character after it, and then holds any ";".
std::string charsetParameter(std::string_view params) {
  while (!params.empty()) {
    params.remove_prefix(1);  // the ";"
    const std::size_t end = std::min(params.find_first_of(";="), params.size());
    const std::string name = text::ToLower(text::Trim(params.substr(0, end), blanks));
    params.remove_prefix(end);
    if (params.empty() || params.front() == ';') continue;
    params = text::Trim(params.substr(1), blanks);
    std::string value;
    if (params.starts_with('"')) {
      std::size_t i = 1;
      for (; i < params.size() && params[i] != '"'; ++i) {
        if (params[i] == '\\' && i + 1 < params.size()) ++i;
        value += params[i];
      }
      params.remove_prefix(std::min(i + 1, params.size()));
    } else {
      value = text::Trim(params.substr(0, params.find(';')), blanks);
    }
    if (name == "charset") return value;
    params.remove_prefix(std::min(params.find(';'), params.size()));
  }
  return "";
}

Result<MediaType> readMediaType(std::string_view meta) {
  meta = text::Trim(meta, blanks);
  if (meta.empty()) return MediaType{"text", "gemini", "utf-8"};
  const std::size_t semicolon = std::min(meta.find(';'), meta.size());
  std::string_view type = text::Trim(meta.substr(0, semicolon), blanks);
  std::size_t slash = type.find('/');
  if (slash == std::string_view::npos) return Err("Improperly formatted mimetype received from server");
  std::string_view minor = type.substr(slash + 1);
  return MediaType{type.substr(0, slash), minor.substr(0, minor.find('/')),
                   charsetParameter(meta.substr(semicolon))};
}

}  // namespace

Result<Capsule> ReadCapsule(std::string raw, const std::string& host, const std::string& port,
                            const std::string& resource) {
  Result<Header> h = readHeader(raw);
  if (!h) return Err(h.error());
  const statusRule* rule = h->rule;
  Capsule c;
  c.Status = rule->status;
  if (rule->visit == statusRule::Meta) {
    c.Content = std::string(h->meta);
    c.Sensitive = rule->status == 1 && h->detail == '1';
    return c;
  }
  if (rule->visit == statusRule::Redirect) {
    // A relative target (a capsule may send "30 other.gmi") is on the
    // server that sent it, never a local path or another protocol. An empty
    // target stays empty: it names nothing.
    if (!h->meta.empty()) c.Content = uri::Resolve(h->meta, requestBase(host, port, resource));
    return c;
  }
  if (rule->visit == statusRule::Failure) {
    std::string failure(rule->failure);
    if (!h->meta.empty()) failure += std::string(rule->beforeMeta) + std::string(h->meta);
    return Err(std::move(failure));
  }
  Result<MediaType> type = readMediaType(h->meta);
  if (!type) return Err(type.error());
  c.MimeMaj = std::string(type->major);
  c.MimeMin = std::string(type->minor);
  std::size_t bodyAt = raw.size() - h->body.size();
  // A text in another character set is laid out from its UTF-8 copy, which
  // takes the place of the reply's memory; the reply cap bounds the copy.
  if (c.MimeMaj == "text" && !type->charset.empty() && !text::IsUtf8Charset(type->charset)) {
    Result<std::string> utf8 = text::ToUtf8(h->body, type->charset, net::MaxReplyBytes);
    if (utf8) {
      raw = std::move(*utf8);
      bodyAt = 0;
    } else {
      c.Notice = "The page is shown as sent: " + utf8.error();
    }
  }
  if (c.MimeMaj == "text" && c.MimeMin == "gemini") {
    Document d = parseGemini(std::move(raw), bodyAt, requestBase(host, port, resource));
    c.Content = std::move(d.Text);
    c.Links = std::move(d.Links);
    c.Breaks = std::move(d.Breaks);
  } else {
    raw.erase(0, bodyAt);
    c.Content = std::move(raw);
  }
  return c;
}

std::optional<Capsule> ReadCapsuleStart(std::string_view soFar, const std::string& host,
                                        const std::string& port, const std::string& resource) {
  Result<Header> h = readHeader(soFar);
  if (!h || h->rule->visit != statusRule::Body) return std::nullopt;
  Result<MediaType> type = readMediaType(h->meta);
  if (!type || type->major != "text") return std::nullopt;
  if (!type->charset.empty() && !text::IsUtf8Charset(type->charset)) return std::nullopt;
  const std::size_t complete = h->body.rfind('\n');
  const std::size_t end = complete == std::string_view::npos ? 0 : complete + 1;
  std::string lines(soFar.substr(0, soFar.size() - h->body.size() + end));
  Result<Capsule> start = ReadCapsule(std::move(lines), host, port, resource);
  if (!start) return std::nullopt;
  return std::move(*start);
}

Result<std::string> ReadBody(std::string raw) {
  Result<Header> h = readHeader(raw);
  if (!h) return Err(h.error());
  if (h->rule->visit != statusRule::Body) return Err(std::string(h->rule->failure));
  raw.erase(0, raw.size() - h->body.size());
  return raw;
}

Result<Capsule> Visit(const std::string& host, const std::string& port,
                      const std::string& resource, TofuDigest& td, text::Progress* progress,
                      net::Reader* reader) {
  Result<std::string> raw = Retrieve(host, port, resource, td, Limits{}, progress, reader);
  if (!raw) return Err(raw.error());
  return ReadCapsule(std::move(*raw), host, port, resource);
}

Result<std::string> Fetch(const std::string& host, const std::string& port,
                          const std::string& resource, TofuDigest& td, text::Progress* progress) {
  Result<std::string> raw = Retrieve(host, port, resource, td, Limits{}, progress);
  if (!raw) return Err(raw.error());
  return ReadBody(std::move(*raw));
}

}  // namespace gemini
