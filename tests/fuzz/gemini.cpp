// The gemini reply readers and gemtext: the first input line is the resource
// asked for, the rest the raw reply. The display and the saving reader agree
// on what a reply is, a body is kept byte for byte (or, in a character set of
// its own, converted to valid UTF-8), gemtext keeps its lines but the
// preformatting toggles, and every
// link or redirect target on this server parses as an address on it.
#include <algorithm>
#include <optional>

#include "address.hpp"
#include "gemini/gemini.hpp"
#include "text/text.hpp"
#include "uri/uri.hpp"

namespace {

constexpr std::string_view host = "example.org";
constexpr std::string_view port = "1965";

std::size_t lineFeeds(std::string_view s) { return std::count(s.begin(), s.end(), '\n'); }

// The lines of gemtext that are shown: all but the preformatting toggles
// ("```" at a line's start), each of which takes its line feed with it.
std::size_t shownLineFeeds(std::string_view gemtext) {
  std::size_t n = 0;
  for (std::size_t start = 0; start < gemtext.size();) {
    const std::size_t end = gemtext.find('\n', start);
    if (end == std::string_view::npos) break;
    if (!gemtext.substr(start).starts_with("```")) ++n;
    start = end + 1;
  }
  return n;
}

// Whether the header names a character set, in which the text may be
// converted.
bool namesCharset(std::string_view raw) {
  return text::ToLower(raw.substr(0, raw.find("\r\n"))).find("charset") != std::string::npos;
}

bool validUtf8(std::string_view s) {
  for (std::size_t i = 0, len = 0; i < s.size(); i += len) {
    if (text::DecodeRune(s, i, len) == U'\uFFFD' && len == 1) return false;
  }
  return true;
}

// A redirect's meta may hold a line feed (the header ends at CR LF), which no
// address can: such a target is refused as an address, never read as another.
void checkAddress(const std::string& link, std::string_view raw, bool mayFail) {
  const std::string root = "gemini://" + std::string(host) + ":" + std::string(port) + "/";
  auto url = fuzz::ParseAddress(link);
  if (url) fuzz::CheckCanonical(*url);
  if (!link.starts_with(root) || (mayFail && !url)) return;
  fuzz::Check(url && url->Scheme == "gemini" && url->Host == host && url->Port == port,
              "an address on this server parses as another address", raw);
}

void checkLinks(const gemini::Capsule& c, std::string_view raw) {
  for (const std::string& link : c.Links) checkAddress(link, raw, false);
}

// The start of the reply, cut anywhere, is shown ahead only as the reply cut
// after that start's last complete line reads whole.
void checkStart(std::string_view raw, const std::string& resource) {
  for (std::size_t cut : {raw.size() / 3, raw.size() / 2, raw.size()}) {
    const std::string_view soFar = raw.substr(0, cut);
    const std::optional<gemini::Capsule> start =
        gemini::ReadCapsuleStart(soFar, std::string(host), std::string(port), resource);
    if (!start) continue;
    const std::size_t bodyAt = soFar.find("\r\n") + 2;
    const std::size_t last = soFar.rfind('\n');
    const std::string_view whole = soFar.substr(0, last < bodyAt ? bodyAt : last + 1);
    auto read =
        gemini::ReadCapsule(std::string(whole), std::string(host), std::string(port), resource);
    fuzz::Check(read && read->Status == 2 && read->MimeMaj == "text" && read->Notice.empty(),
                "a start shown ahead of a reply that is not a UTF-8 text", raw);
    fuzz::Check(start->Content == read->Content && start->Links == read->Links &&
                    start->Breaks == read->Breaks,
                "a start shown ahead unlike its lines read whole", raw);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::string resource(in.Field('\n'));
  const std::string_view raw = in.Rest();
  checkStart(raw, resource);
  auto capsule =
      gemini::ReadCapsule(std::string(raw), std::string(host), std::string(port), resource);
  auto body = gemini::ReadBody(std::string(raw));
  const bool success = capsule && capsule->Status == 2;
  fuzz::Check(!success || body.has_value(), "a success reply shown but not saved", raw);
  if (!capsule) {
    fuzz::Check(!body || capsule.error() == "Improperly formatted mimetype received from server",
                "a reply saved but not shown", raw);
    return 0;
  }
  fuzz::Check(capsule->Status >= 1 && capsule->Status <= 3, "a reply shown with a failure status",
              raw);
  if (capsule->Status == 3) {
    const std::string& target = capsule->Content;
    fuzz::Check(target.empty() || uri::SchemeLength(target) > 0,
                "a relative redirect target left unresolved", raw);
    checkAddress(target, raw, target.find('\n') != std::string::npos);
  }
  if (!success) return 0;
  const std::size_t bodyAt = raw.find("\r\n") + 2;
  fuzz::Check(*body == raw.substr(bodyAt), "the saved body is not the reply after its header", raw);
  // A text in a character set of its own may be converted: then it is
  // valid UTF-8, but may have other lines than the bytes sent.
  const bool mayConvert = namesCharset(raw) && capsule->MimeMaj == "text" && capsule->Notice.empty();
  const auto convertedOr = [&](bool kept) { return kept || (mayConvert && validUtf8(capsule->Content)); };
  if (capsule->MimeMaj == "text" && capsule->MimeMin == "gemini") {
    fuzz::Check(convertedOr(lineFeeds(capsule->Content) == shownLineFeeds(*body)),
                "gemtext lines lost or added", raw);
    checkLinks(*capsule, raw);
  } else {
    fuzz::Check(convertedOr(capsule->Content == *body), "a non-gemtext body is changed", raw);
  }
  return 0;
}
