// From an address to a page on the screen: parsing, dispatch by scheme, the
// protocol handlers of gopher, finger, local files and telnet, link numbers.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "shell/client.hpp"
#include "shell/progress.hpp"
#include "finger/finger.hpp"
#include "gopher/gopher.hpp"
#include "gopher/types.hpp"
#include "local/local.hpp"
#include "telnet/telnet.hpp"
#include "text/text.hpp"

namespace {

using Handler = void (*)(client&, const Url&);

struct SchemeHandler {
  std::string_view scheme;
  Handler handler;
};

// Declared ahead because the table below takes their addresses; the longer ones are defined
// further down, in the same unnamed namespace.
void handleGopher(client& c, const Url& u);
void handleFinger(client& c, const Url& u);
void handleLocal(client& c, const Url& u);
void handleTelnet(client& c, const Url& u);
void handleGemini(client& c, const Url& u) { c.handleGemini(u); }
void handleWeb(client& c, const Url& u) { c.handleWeb(u); }

// This table is also the list of supported schemes: LinkTarget refuses a link whose scheme has no
// entry here, before any visit begins.
constexpr SchemeHandler handlers[] = {
    {"gopher", handleGopher}, {"gemini", handleGemini}, {"telnet", handleTelnet},
    {"http", handleWeb},      {"https", handleWeb},     {"local", handleLocal},
    {"finger", handleFinger},
};

// Where the run of ASCII digits from s[i] on ends.
std::size_t digitsEnd(std::string_view s, std::size_t i) {
  // The search gives npos when the digits run to the end, and the minimum turns that into the
  // length.
  return std::min(s.find_first_not_of("0123456789", i), s.size());
}

// An optional minus and one or more digits: the part both link-number shapes share.
std::size_t signedDigits(std::string_view s) {
  const std::size_t sign = s.starts_with('-') ? 1 : 0;
  const std::size_t end = digitsEnd(s, sign);
  // A lone minus has no digits and gives 0, the same as no match; "-12a" gives 3.
  return end == sign ? 0 : end;
}

// "-?\d+.?\d*": digits, then at most one character of any kind (but a line
// feed), then digits.
bool looksLikeLinkNumber(std::string_view s) {
  std::size_t i = signedDigits(s);
  if (i == 0) return false;
  if (i == s.size()) return true;
  std::size_t len = 0;
  char32_t c = text::DecodeRune(s, i, len);
  if (c == U'\n' || len == 0) return false;
  return digitsEnd(s, i + len) == s.size();
}

// "-?\d+": an optional minus and digits only.
bool isInteger(std::string_view s) { return !s.empty() && signedDigits(s) == s.size(); }

}  // namespace

std::string downloadName(std::string_view resource, std::string_view fallback) {
  std::string_view name = text::Trim(local::LastPiece(resource), " \t\r\n\v\f\a");
  return std::string(name.empty() ? fallback : name);
}

// An empty result means the address may be fetched. Both the gopher handler and saving ask here
// first, so a new kind of line without an item needs its text only in this switch.
std::string_view NothingToFetch(const Url& u) {
  if (u.Scheme != "gopher") return "";
  switch (gopher::FollowOf(u.Mime)) {
    case gopher::Follow::ErrorLine: return "An error line (type 3) has nothing to fetch";
    case gopher::Follow::InfoLine: return "An information line (type i) has nothing to fetch";
    case gopher::Follow::OtherServer: return "An alternative server line (type +) has nothing to fetch";
    case gopher::Follow::Unsupported: return "CSO phone books (type 2) are not supported";
    case gopher::Follow::Show:
    case gopher::Follow::Save:
    case gopher::Follow::Elsewhere: break;
  }
  return "";
}

namespace {

Handler handlerFor(std::string_view scheme) {
  for (const SchemeHandler& h : handlers) {
    if (h.scheme == scheme) return h.handler;
  }
  return nullptr;
}

std::string notSupported(std::string_view scheme) { return text::Quote(scheme) + " is not a supported protocol"; }

void visitParsed(client& c, const Url& u) {
  Handler h = handlerFor(u.Scheme);
  if (h == nullptr) {
    c.ShowMessage(notSupported(u.Scheme), true);
    return;
  }
  // Only running out of memory is caught here; handlers report ordinary failures themselves, and
  // other exceptions pass through.
  try {
    h(c, u);
  } catch (const std::bad_alloc&) {
    // What the document took is given back by now; the browser goes on
    // with the pages it had.
    c.SetMessage("Not enough memory to open " + text::VisibleAddress(u.Full), true);
    c.Draw();
  }
}

}  // namespace

void client::Visit(const std::string& url) {
  ShowMessage("Loading...", false);
  Result<Url> u = MakeUrl(UnescapeTabs(url), Settings().Get("defaultscheme"));
  if (!u) {
    ShowMessage(u.error(), true);
    return;
  }
  visitParsed(*this, *u);
}

void client::Visit(const Url& u) {
  ShowMessage("Loading...", false);
  visitParsed(*this, u);
}

Result<Url> client::LinkTarget(const std::string& target, std::string_view from,
                               std::string_view what) const {
  Result<Url> u = MakeUrl(UnescapeTabs(target), Settings().Get("defaultscheme"), AddressForm::Link);
  if (!u) return u;
  if (handlerFor(u->Scheme) == nullptr) return Err(notSupported(u->Scheme));
  // A local page may link to local files, but a page from any other scheme may not. Since from is
  // the scheme of the page that holds the link, callers must pass that and not the target's own.
  if (u->Scheme == "local" && from != "local") {
    return Err(std::string(what) + " to a local file refused: " + text::VisibleAddress(target));
  }
  return u;
}

void client::Adopt(std::unique_ptr<load::Load> early) { early_ = std::move(early); }

std::unique_ptr<load::Load> client::StartLoad(const Url& u) {
  // Moving the load out leaves early_ empty, so an adopted load serves one visit at most. If the
  // request differs, it stays for a later visit and a new load is made.
  if (early_ && load::SameRequest(early_->Address(), u)) return std::move(early_);
  return std::make_unique<load::Load>(u, &Certs(), FirstWrapForScreen());
}

load::FirstWrap client::FirstWrapForScreen() const {
  // Both the width of Width() - 1 and the color flag must match the WrapContent call in showPage,
  // or rows drawn ahead would break differently from the final page. Rows stay 0 when the screen
  // has no room for a body.
  load::FirstWrap wrap{Width() - 1, theme() == "color", 0};
  // The first screen is drawn before the reply ends once its rows are
  // wrapped.
  const int rows = BodyRows();
  if (rows > 0 && Width() > 0) wrap.rows = static_cast<std::size_t>(rows);
  return wrap;
}

void client::showPage(Page pg) {
  const std::string th = theme();
  // As FirstWrapForScreen foresees it.
  pg.WrapContent(Width() - 1, th == "color", th == "inverse");
  // The percentage and header are read from the current page, so the new page must be in the
  // history before they are set. ClearMessage then removes "Loading...", which is why a notice
  // about the page has to be shown after showPage returns.
  History().Add(std::move(pg));
  SetPercentRead();
  ClearMessage();
  SetHeaderUrl();
  Draw();
}

namespace {

void handleGopher(client& c, const Url& u) {
  if (std::string_view nothing = NothingToFetch(u); !nothing.empty()) {
    return c.ShowMessage(std::string(nothing), true);
  }
  if (u.DownloadOnly) return c.saveFile(u, downloadName(u.Resource));
  // A search item is not loaded yet: the user is asked for the words first.
  if (u.Mime == "7") return c.search("", u.Full, "?");
  VisitWatch watch(c, u);
  Result<load::Loaded> got = c.StartLoad(u)->Take(watch);
  if (!got) return watch.Failed(got.error());
  Page pg = std::get<Page>(std::move(*got));
  pg.Location = u;
  c.showPage(std::move(pg));
}

void handleFinger(client& c, const Url& u) {
  LoadMeter meter(c, "Loading...");
  Result<std::string> reply = finger::Finger(u.Host, u.Port, u.Resource, {}, &meter);
  if (!reply) {
    c.ShowMessage(reply.error(), true);
    return;
  }
  c.showPage(MakePage(u, std::move(*reply), {}));
}

void handleLocal(client& c, const Url& u) {
  Result<Page> pg = LocalPage(u);
  if (!pg) {
    c.ShowMessage(pg.error(), true);
    return;
  }
  c.showPage(std::move(*pg));
}

void handleTelnet(client& c, const Url& u) {
  c.ShowMessage("Attempting to start telnet session", false);
  const std::string& program = c.Settings().Get("telnetcommand");
  Result<std::string> done = telnet::StartSession(u.Host, u.Port, program.empty() ? "telnet" : program);
  c.ShowMessage(done ? *done : done.error(), true);
  c.Draw();
}

}  // namespace

Result<Page> LocalPage(const Url& u) {
  // A copy, so that the type can be changed for layout without touching the caller's address.
  Url at = u;
  // A local gophermap wraps as a menu does: entries continue under their text.
  if (local::LayoutOf(u.Resource) == local::Layout::Gophermap) at.Mime = "1";
  Result<Document> doc = local::Open(u.Resource);
  if (!doc) return Err(doc.error());
  Page pg = MakePage(at, std::move(doc->Text), std::move(doc->Links), std::move(doc->Prefixes),
                     std::move(doc->Breaks));
  pg.ScanRaw();
  return pg;
}

void client::goToURL(const std::string& u) {
  // Anything shaped like a link number goes to goToLink and is never tried as an address, even if
  // it then turns out not to be a whole number.
  if (looksLikeLinkNumber(u)) return goToLink(u);
  Visit(u);
}

void client::goToLink(const std::string& l) {
  Page* pg = History().Current();
  // Input such as "1.5" passes the looser test in goToURL and ends here without a message, as does
  // any number when there is no page.
  if (!isInteger(l) || pg == nullptr) return;
  std::int64_t n = 0;
  // Digits too many for 64 bits make from_chars fail, so they are reported as an invalid link id
  // instead of being looked up with n still 0.
  const bool inRange = std::from_chars(l.data(), l.data() + l.size(), n).ec == std::errc();
  // A copy: the visit moves pages around in the history.
  const std::optional<std::string> link = inRange ? pg->Link(n) : std::nullopt;
  if (!link) {
    ShowMessage("Invalid link id: " + l, true);
    return;
  }
  Result<Url> target = LinkTarget(*link, pg->Location.Scheme, "Link");
  if (!target) {
    ShowMessage(target.error(), true);
    return;
  }
  Visit(*target);
}

void client::SetHeaderUrl() {
  Page* pg = History().Current();
  if (pg == nullptr) {
    TopBar().url = "";
    return;
  }
  std::string shown = pg->Location.Full;
  if (std::ranges::find(secretAddresses_, shown) != secretAddresses_.end()) {
    // Hides what was typed at a secret prompt: everything from the first question mark on is
    // replaced, so "/login?abc" is shown as "/login?********". Only the header changes; the page's
    // own address stays complete.
    shown = shown.substr(0, shown.find('?')) + "?********";
  }
  TopBar().url = EscapeTabs(shown);
}
