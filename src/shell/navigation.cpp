// From an address to a page on the screen: parsing, dispatch by scheme, the
// protocol handlers of gopher, finger, local files and telnet, link numbers.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "shell/client.hpp"
#include "shell/progress.hpp"
#include "finger/finger.hpp"
#include "gemini/gemini.hpp"
#include "gopher/gopher.hpp"
#include "gopher/types.hpp"
#include "local/local.hpp"
#include "net/net.hpp"
#include "telnet/telnet.hpp"
#include "text/text.hpp"

namespace {

using Handler = void (*)(client&, const Url&);

struct SchemeHandler {
  std::string_view scheme;
  Handler handler;
};

void handleGopher(client& c, const Url& u);
void handleFinger(client& c, const Url& u);
void handleLocal(client& c, const Url& u);
void handleTelnet(client& c, const Url& u);
void handleGemini(client& c, const Url& u) { c.handleGemini(u); }
void handleWeb(client& c, const Url& u) { c.handleWeb(u); }

constexpr SchemeHandler handlers[] = {
    {"gopher", handleGopher}, {"gemini", handleGemini}, {"telnet", handleTelnet},
    {"http", handleWeb},      {"https", handleWeb},     {"local", handleLocal},
    {"finger", handleFinger},
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the run of ASCII digits at s[i].
std::size_t digitsAt(std::string_view s, std::size_t i) {
  std::size_t j = i;
  while (j < s.size() && isDigit(s[j])) ++j;
  return j - i;
}

// An optional minus and one or more digits: the part both link-number shapes share.
std::size_t signedDigits(std::string_view s) {
  std::size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
  std::size_t n = digitsAt(s, i);
  return n == 0 ? 0 : i + n;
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
  i += len;
  return digitsAt(s, i) == s.size() - i;
}

// "-?\d+": an optional minus and digits only.
bool isInteger(std::string_view s) { return !s.empty() && signedDigits(s) == s.size(); }

// The page of a fetched document, its raw text already scanned.
Result<Page> pageFrom(const Url& u, Result<Document> doc) {
  if (!doc) return Err(doc.error());
  Page pg = MakePage(u, std::move(doc->Text), std::move(doc->Links), std::move(doc->Prefixes),
                     std::move(doc->Breaks));
  pg.ScanRaw();
  return pg;
}

// Draws a page's first rows while the rest of its reply arrives.
using ShowAhead = std::function<void(const WrappedLines&)>;

// How much of a reply has arrived, told on the task that reads it and read
// on another.
class tally : public text::Progress {
 public:
  void Reached(std::uint64_t bytes, std::uint64_t total) override {
    bytes_.store(bytes, std::memory_order_relaxed);
    total_.store(total, std::memory_order_relaxed);
  }
  void ShowOn(LoadMeter& meter) const {
    meter.Show(bytes_.load(std::memory_order_relaxed), total_.load(std::memory_order_relaxed));
  }

 private:
  std::atomic<std::uint64_t> bytes_{0};
  std::atomic<std::uint64_t> total_{0};
};

// A gopher item fetched and built on tasks of their own (FetchGrowing): the
// first rows of a long text are put by for the main task to show ahead of the
// reply's end, then the page.
struct PendingFetch {
  explicit PendingFetch(Url u) : url(std::move(u)) {}

  Url url;
  WrapOrder wrap;
  std::mutex mu;
  std::condition_variable changed;
  std::optional<WrappedLines> firstRows;
  std::optional<Result<Page>> reply;  // once the fetch has ended
  tally arrived;

  // On the fetch's own task.
  void run() {
    Result<Page> got = FetchGrowing(url, wrap, [this](WrappedLines rows) {
      {
        std::lock_guard<std::mutex> hold(mu);
        firstRows = std::move(rows);
      }
      changed.notify_all();
    }, &arrived);
    {
      std::lock_guard<std::mutex> hold(mu);
      reply = std::move(got);
    }
    changed.notify_all();
  }

  // On the main task, which holds the client lock: waits for the page,
  // handing showAhead the first rows when they come before it, and meter
  // what has arrived meanwhile.
  Result<Page> take(const ShowAhead& showAhead, LoadMeter& meter) {
    std::unique_lock<std::mutex> wait(mu);
    waitShowing(wait, meter, [this] { return reply.has_value() || firstRows.has_value(); });
    if (!reply) {
      WrappedLines rows = std::move(*firstRows);
      firstRows.reset();
      wait.unlock();
      showAhead(rows);
      wait.lock();
      waitShowing(wait, meter, [this] { return reply.has_value(); });
    }
    return std::move(*reply);
  }

 private:
  template <class Done>
  void waitShowing(std::unique_lock<std::mutex>& wait, LoadMeter& meter, Done done) {
    while (!changed.wait_until(wait, meter.Due(), done)) {
      wait.unlock();
      arrived.ShowOn(meter);
      wait.lock();
    }
  }
};

// The reply while it arrives, handed from the reading task to the one that
// builds the page, which reads it where the reader last said it lies; a move
// of the buffer waits for the piece being read.
class handOver : public net::Reader {
 public:
  void Arrived(std::string_view soFar) override {
    {
      std::lock_guard<std::mutex> hold(mu_);
      at_ = soFar.data();
      size_ = soFar.size();
    }
    cv_.notify_one();
  }
  void Moving() override {
    {
      std::lock_guard<std::mutex> hold(mu_);
      at_ = nullptr;
    }
    std::lock_guard<std::mutex> wait(reading_);
  }
  // The builder is to look at the reply so far again, with no new bytes.
  void Poke() {
    {
      std::lock_guard<std::mutex> hold(mu_);
      poked_ = true;
    }
    cv_.notify_one();
  }
  // No more arrivals: the reply has ended or failed.
  void End() {
    {
      std::lock_guard<std::mutex> hold(mu_);
      ended_ = true;
      at_ = nullptr;
    }
    cv_.notify_one();
  }
  // On the building task: hands build the reply so far, a piece at most
  // longer each time, until End.
  template <class Build>
  void Take(Build build) {
    std::size_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> hold(mu_);
        cv_.wait(hold, [&] { return ended_ || poked_ || (at_ != nullptr && size_ > seen); });
        if (ended_) return;
        poked_ = false;
      }
      std::lock_guard<std::mutex> reading(reading_);
      std::string_view soFar;
      {
        std::lock_guard<std::mutex> hold(mu_);
        if (at_ == nullptr) continue;
        soFar = {at_, std::min(size_, seen + pieceBytes)};
      }
      build(soFar);
      seen = soFar.size();
    }
  }

 private:
  // A move waits for at most this much of the building.
  static constexpr std::size_t pieceBytes = 256 * 1024;
  std::mutex mu_;
  std::condition_variable cv_;
  const char* at_ = nullptr;
  std::size_t size_ = 0;
  bool ended_ = false;
  bool poked_ = false;
  std::mutex reading_;  // held while the builder reads the reply
};

}  // namespace

void WrapOrder::Give(const FirstWrap& wrap) {
  std::lock_guard<std::mutex> hold(mu_);
  wrap_ = wrap;
  if (wake_) wake_();
}

std::optional<FirstWrap> WrapOrder::Wanted() {
  std::lock_guard<std::mutex> hold(mu_);
  return wrap_;
}

// Wakes a fetch's builder when its wrap is given, for as long as it lives.
class wrapListener {
 public:
  wrapListener(WrapOrder& order, std::function<void()> wake) : order_(order) {
    std::lock_guard<std::mutex> hold(order_.mu_);
    order_.wake_ = std::move(wake);
  }
  ~wrapListener() {
    std::lock_guard<std::mutex> hold(order_.mu_);
    order_.wake_ = nullptr;
  }
  wrapListener(const wrapListener&) = delete;
  wrapListener& operator=(const wrapListener&) = delete;

 private:
  WrapOrder& order_;
};

// How much more of the text each step wraps while the first screen waits.
constexpr std::size_t aheadStepBytes = 64 * 1024;

Result<Page> FetchGrowing(const Url& u, WrapOrder& order, const ShowRows& show,
                          text::Progress* progress) {
  // A menu is laid out in the reply's own memory as it arrives, by the
  // task that reads it, and its wrap is short.
  if (u.Mime == "1") {
    return pageFrom(u, gopher::Visit(u.Mime, u.Host, u.Port, u.Resource, {}, progress));
  }
  GrowingPage grow(u);
  std::optional<FirstWrap> first;
  bool shown = false;
  auto askWrap = [&] {
    if (first) return;
    first = order.Wanted();
    if (first) grow.WrapFor(first->width, first->color);
  };
  handOver hand;
  wrapListener listen(order, [&hand] { hand.Poke(); });
  std::thread builder([&] {
    hand.Take([&](std::string_view soFar) {
      askWrap();
      // The first screen needs only the text's start: that is wrapped first,
      // a step at a time, before the rest of what has arrived.
      // Each step starts where the last one stopped looking, so a text
      // without line ends is looked at once, not once per arrival.
      for (std::size_t upTo = grow.LookedBytes();
           !shown && show && first && first->showAfter > 0 && upTo < soFar.size();) {
        upTo += aheadStepBytes;
        grow.Grow(soFar, upTo);
        if (grow.LinesSoFar() < first->showAfter) continue;
        shown = true;
        show(grow.FirstLines(soFar, first->rows));
      }
      grow.Grow(soFar);
    });
  });
  struct joinAtEnd {
    handOver& hand;
    std::thread& builder;
    ~joinAtEnd() {
      hand.End();
      builder.join();
    }
  };
  Result<std::string> reply;
  {
    joinAtEnd join{hand, builder};
    reply = gopher::Retrieve(u.Host, u.Port, u.Resource, {}, &hand, progress);
  }
  if (!reply) return Err(reply.error());
  askWrap();
  return grow.Finish(std::move(*reply), {});
}

namespace {

std::mutex earlyMu;
// The start address's fetch, begun before the terminal is set up. Never
// destroyed: a fetch still running when the process ends must not hold up its
// exit.
PendingFetch* early = nullptr;
bool earlyTaken = false;

bool sameRequest(const Url& a, const Url& b) {
  return a.Scheme == b.Scheme && a.Host == b.Host && a.Port == b.Port && a.Resource == b.Resource &&
         a.Mime == b.Mime && a.DownloadOnly == b.DownloadOnly;
}

// The early page for u, once: a later visit of the same address (a reload)
// fetches it again.
std::optional<Result<Page>> takeEarlyFetch(const Url& u, const ShowAhead& showAhead,
                                           LoadMeter& meter) {
  std::lock_guard<std::mutex> hold(earlyMu);
  if (early == nullptr || earlyTaken || !sameRequest(early->url, u)) return std::nullopt;
  earlyTaken = true;
  return early->take(showAhead, meter);
}

// The page of a gopher item fetched now, built while its reply arrives and
// wrapped for the present screen.
Result<Page> fetchPage(const client& c, const Url& u, const ShowAhead& showAhead,
                       LoadMeter& meter) {
  PendingFetch fetch(u);
  fetch.wrap.Give(c.FirstWrapForScreen());
  std::jthread task([&fetch] { fetch.run(); });
  return fetch.take(showAhead, meter);
}
}  // namespace

void StartEarlyFetch(const std::string& address) {
  // Only an address that names its scheme reads the same before and after
  // the configuration file (the default scheme is a setting), and only the
  // gopher items that handleGopher fetches at once, without a question.
  const std::string_view prefix = "gopher://";
  std::string spelled = UnescapeTabs(address);
  // A gemini address cannot be fetched before the pins are read, but the TLS
  // library it needs can be opened meanwhile.
  if (std::string_view(spelled).starts_with("gemini://")) {
    std::thread(gemini::LoadTls).detach();
    return;
  }
  if (!std::string_view(spelled).starts_with(prefix)) return;
  Result<Url> u = MakeUrl(spelled, "gopher", "", "");
  if (!u || u->Scheme != "gopher" || u->DownloadOnly || u->Mime == "7") return;
  std::lock_guard<std::mutex> hold(earlyMu);
  if (early != nullptr) return;
  early = new PendingFetch(*u);
  std::thread([fetch = early] { fetch->run(); }).detach();
}

void WrapEarlyFetchFor(const FirstWrap& wrap) {
  std::lock_guard<std::mutex> hold(earlyMu);
  if (early == nullptr) return;
  early->wrap.Give(wrap);
}

std::string downloadName(std::string_view resource, std::string_view fallback) {
  std::string_view name = text::Trim(local::LastPiece(resource), " \t\r\n\v\f\a");
  return std::string(name.empty() ? fallback : name);
}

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
  if (u->Scheme == "local" && from != "local") {
    return Err(std::string(what) + " to a local file refused: " + text::VisibleAddress(target));
  }
  return u;
}

void client::showPage(const Url& u, std::string content, LinkList links) {
  showPage(MakePage(u, std::move(content), std::move(links)));
}

void client::WrapEarlyFetchForScreen() { WrapEarlyFetchFor(FirstWrapForScreen()); }

FirstWrap client::FirstWrapForScreen() const {
  FirstWrap wrap{Width() - 1, theme() == "color", 0, 0};
  // The first screen may be drawn before the reply ends once its rows are
  // wrapped and so many lines follow that the page reads 0% however long it
  // turns out (the percentage only falls as lines are added).
  const int rows = BodyRows();
  if (rows > 0 && Width() > 0) {
    int lines = 100 * rows;
    while (ReadPercent(0, Height(), lines) != 0) ++lines;
    wrap.showAfter = static_cast<std::size_t>(lines);
    wrap.rows = static_cast<std::size_t>(rows);
  }
  return wrap;
}

void client::showPage(Page pg) {
  const std::string th = theme();
  // As FirstWrapForScreen foresees it.
  pg.WrapContent(Width() - 1, th == "color", th == "inverse");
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
  if (u.Mime == "7") return c.search("", u.Full, "?");
  bool drawnAhead = false;
  const auto showAhead = [&](const WrappedLines& rows) {
    c.DrawAhead(u, rows);
    drawnAhead = true;
  };
  LoadMeter meter(c, "Loading...");
  std::optional<Result<Page>> fetched = takeEarlyFetch(u, showAhead, meter);
  Result<Page> pg = fetched ? std::move(*fetched) : fetchPage(c, u, showAhead, meter);
  if (!pg) {
    // A page drawn ahead of a reply that then failed is taken off again:
    // the screen is what the failure would have left without it.
    c.SetMessage(pg.error(), true);
    if (drawnAhead) {
      c.DrawWithoutAhead();
    } else {
      c.DrawMessage();
    }
    return;
  }
  pg->Location = u;
  c.showPage(std::move(*pg));
}

void handleFinger(client& c, const Url& u) {
  LoadMeter meter(c, "Loading...");
  Result<std::string> reply = finger::Finger(u.Host, u.Port, u.Resource, {}, &meter);
  if (!reply) {
    c.ShowMessage(reply.error(), true);
    return;
  }
  c.showPage(u, std::move(*reply), {});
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
  Url at = u;
  // A local gophermap wraps as a menu does: entries continue under their text.
  if (local::LayoutOf(u.Resource) == local::Layout::Gophermap) at.Mime = "1";
  return pageFrom(at, local::Open(u.Resource));
}

void client::goToURL(const std::string& u) {
  if (looksLikeLinkNumber(u)) return goToLink(u);
  Visit(u);
}

void client::goToLink(const std::string& l) {
  Page* pg = History().Current();
  if (!isInteger(l) || pg == nullptr) return;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(l.data(), l.data() + l.size(), n);
  // A copy: the visit moves pages around in the history.
  const std::optional<std::string> link =
      ec == std::errc() && end == l.data() + l.size() ? pg->Link(n) : std::nullopt;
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
  TopBar().url = pg == nullptr ? "" : EscapeTabs(pg->Location.Full);
}
