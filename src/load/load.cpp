#include "load/load.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "gopher/gopher.hpp"
#include "gopher/menu.hpp"
#include "net/net.hpp"

namespace load {

struct Shared : text::Progress {
  // Thrown on the loading task when the load is cancelled, to leave the read.
  struct cancelled {};

  Shared() : wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~Shared() override {
    if (wake >= 0) close(wake);
  }

  // Readable once the waiting side has news for a read that waits (the wrap,
  // or the end of the load).
  int wake;
  void ring() {
    const std::uint64_t one = 1;
    if (wake >= 0) (void)!write(wake, &one, sizeof one);
  }
  // A read's wait woken: the load goes on unless it was given up.
  void woken() {
    std::uint64_t n = 0;
    if (wake >= 0) (void)!read(wake, &n, sizeof n);
    if (stop) throw cancelled{};
  }

  std::mutex mu;
  std::condition_variable changed;
  // Under mu.
  std::optional<FirstWrap> wrap;
  bool done = false;
  std::optional<WrappedLines> firstRows;
  std::size_t firstLines = 0;
  std::optional<Result<Loaded>> result;
  std::exception_ptr failure;

  std::atomic<bool> stop{false};
  // Whether a cancelled load leaves its read from the progress report too
  // (the gopher reads); every read leaves when its interrupt rings.
  bool leaveOnStop = false;
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> total{0};
  std::thread task;

  void Reached(std::uint64_t b, std::uint64_t t) override {
    if (leaveOnStop && stop.load(std::memory_order_relaxed)) throw cancelled{};
    bytes.store(b, std::memory_order_relaxed);
    total.store(t, std::memory_order_relaxed);
  }

  std::optional<FirstWrap> wanted() {
    std::lock_guard<std::mutex> hold(mu);
    return wrap;
  }
  void show(WrappedLines rows, std::size_t lines) {
    {
      std::lock_guard<std::mutex> hold(mu);
      firstRows = std::move(rows);
      firstLines = lines;
    }
    changed.notify_all();
  }
  void finish(Result<Loaded> r) {
    {
      std::lock_guard<std::mutex> hold(mu);
      result = std::move(r);
      done = true;
    }
    changed.notify_all();
  }
};

namespace {

// The rows of a document's start (its text up to just after a line feed)
// for the first wrap, and how many lines they are of; nothing when the start
// cannot be shown ahead.
using FirstRows = std::optional<std::pair<WrappedLines, std::size_t>>;
using RowsOf = std::function<FirstRows(std::string_view start, const FirstWrap& wrap)>;

// A reply read whole (a gopher text, a gemini reply) whose first screen is
// made from its start while it arrives: once as many of its lines have come
// as the screen has rows, and one more, those lines alone are laid out and
// wrapped (each line wraps on its own, so their rows are the whole page's),
// and the rows handed over. Every line shows as a row at least, but for
// lines a layout leaves out (gemtext's preformatting toggles): a layout
// short of the rows waits for twice as many lines. The lines are counted as
// they arrive, so the reply is looked at once.
class startReader final : public net::Reader {
 public:
  startReader(Shared& s, RowsOf rowsOf) : s_(s), rowsOf_(std::move(rowsOf)) {}

  void Arrived(std::string_view soFar) override { look(soFar); }
  int Interrupt() const override { return s_.wake; }
  void Interrupted(std::string_view soFar) override {
    s_.woken();
    look(soFar);
  }

 private:
  void look(std::string_view soFar) {
    if (done_) return;
    if (!first_) first_ = s_.wanted();
    if (!first_) return;
    done_ = first_->rows == 0;
    if (need_ == 0) need_ = first_->rows + 1;
    while (!done_) {
      for (; counted_ < need_; ++counted_) {
        const std::size_t feed = soFar.find('\n', seen_);
        if (feed == std::string_view::npos) {
          seen_ = soFar.size();
          return;
        }
        end_ = seen_ = feed + 1;
      }
      FirstRows rows = rowsOf_(soFar.substr(0, end_), *first_);
      if (rows && rows->second < first_->rows) {
        need_ *= 2;
        continue;
      }
      done_ = true;
      if (rows) s_.show(std::move(rows->first), rows->second);
    }
  }

  Shared& s_;
  RowsOf rowsOf_;
  std::optional<FirstWrap> first_;
  std::size_t need_ = 0;     // the lines to lay out
  std::size_t counted_ = 0;  // the complete lines come so far, up to need_
  std::size_t end_ = 0;      // just past the last of them
  std::size_t seen_ = 0;     // where the look for the next line feed is
  bool done_ = false;
};

// A gopher menu, laid out on the reading task as it arrives; its first
// screen is made from the text laid out so far as a whole reply's is from
// the reply (the laid-out text before a line feed never changes).
class menuBuilder final : public gopher::MenuLayout {
 public:
  menuBuilder(const Url& u, Shared& s)
      : start_(s, [this, &u](std::string_view start, const FirstWrap& w) -> FirstRows {
          return FirstLinesOf(u, start, &PrefixesSoFar(), w.width, w.color, w.rows);
        }) {}

  void Took(std::size_t n) override {
    MenuLayout::Took(n);
    start_.Arrived(TextSoFar());
  }
  int Interrupt() const override { return start_.Interrupt(); }
  void Interrupted() override { start_.Interrupted(TextSoFar()); }

 private:
  startReader start_;
};

// The page of a gopher item, wrapped on the loading task for the first wrap
// when it is known by now (its WrapContent then finds the lines made), else
// only scanned.
Result<Loaded> pageOf(const Url& u, Result<Document> doc, Shared& s) {
  if (!doc) return Err(doc.error());
  Page pg = MakePage(u, std::move(doc->Text), std::move(doc->Links), std::move(doc->Prefixes));
  if (std::optional<FirstWrap> first = s.wanted()) {
    pg.WrapContent(first->width, first->color);
  } else {
    pg.ScanRaw();
  }
  return Loaded{std::move(pg)};
}

Result<Loaded> run(const Url& u, gemini::TofuDigest* certs, Shared& s) {
  if (u.Scheme == "gemini") {
    // The header is the reply's first line: the screen's lines follow it.
    startReader read(s, [&u](std::string_view start, const FirstWrap& w) -> FirstRows {
      std::optional<gemini::Capsule> c = gemini::ReadCapsuleStart(start, u.Host, u.Port, u.Resource);
      if (!c) return std::nullopt;
      return FirstLinesOf(u, c->Content, nullptr, w.width, w.color, w.rows, &c->Breaks);
    });
    Result<gemini::Capsule> capsule = gemini::Visit(u.Host, u.Port, u.Resource, *certs, &s, &read);
    if (!capsule) return Err(capsule.error());
    return Loaded{std::move(*capsule)};
  }
  s.leaveOnStop = true;
  if (u.Mime == "1") {
    menuBuilder menu(u, s);
    return pageOf(u, gopher::Visit(u.Mime, u.Host, u.Port, u.Resource, {}, &s, &menu), s);
  }
  startReader read(s, [&u](std::string_view start, const FirstWrap& w) -> FirstRows {
    return FirstLinesOf(u, start, nullptr, w.width, w.color, w.rows);
  });
  Result<std::string> reply = gopher::Retrieve(u.Host, u.Port, u.Resource, {}, &read, &s);
  if (!reply) return Err(reply.error());
  return pageOf(u, Document{std::move(*reply), {}, {}}, s);
}

}  // namespace

Load::Load(Url u, gemini::TofuDigest* certs, std::optional<FirstWrap> wrap)
    : url_(std::move(u)), s_(std::make_shared<Shared>()) {
  s_->wrap = wrap;
  s_->task = std::thread([s = s_, u = url_, certs] {
    Result<Loaded> got = Err(std::string("cancelled"));
    try {
      got = run(u, certs, *s);
    } catch (const Shared::cancelled&) {
    } catch (...) {
      // Raised again on the task that takes the load (running out of memory
      // on a huge document, say).
      std::lock_guard<std::mutex> hold(s->mu);
      s->failure = std::current_exception();
    }
    s->finish(std::move(got));
  });
}

Load::~Load() {
  std::unique_lock<std::mutex> hold(s_->mu);
  s_->stop = true;
  s_->ring();
  // A gemini load uses the caller's pins: it is waited for (its connect,
  // handshake and read are left at once). A gopher load leaves its connect
  // or read at once and ends by itself, holding up nobody.
  if (url_.Scheme == "gemini") s_->changed.wait(hold, [this] { return s_->done; });
  if (s_->done) {
    hold.unlock();
    s_->task.join();
  } else {
    s_->task.detach();
  }
}

void Load::WrapFor(const FirstWrap& wrap) {
  {
    std::lock_guard<std::mutex> hold(s_->mu);
    if (!s_->wrap) s_->wrap = wrap;
  }
  s_->ring();
}

Result<Loaded> Load::Take(Watch& watch) {
  std::unique_lock<std::mutex> hold(s_->mu);
  const auto ready = [this] { return s_->result.has_value() || s_->firstRows.has_value(); };
  for (;;) {
    const Watch::Clock::time_point due = watch.Due();
    if (due == Watch::Clock::time_point::max()) {
      s_->changed.wait(hold, ready);
    } else if (!s_->changed.wait_until(hold, due, ready)) {
      hold.unlock();
      watch.Arrived(s_->bytes.load(std::memory_order_relaxed),
                    s_->total.load(std::memory_order_relaxed));
      hold.lock();
      continue;
    }
    if (s_->firstRows) {
      const WrappedLines rows = *std::exchange(s_->firstRows, std::nullopt);
      const std::size_t lines = s_->firstLines;
      hold.unlock();
      watch.FirstScreen(rows, lines);
      hold.lock();
      continue;
    }
    if (s_->failure) std::rethrow_exception(std::exchange(s_->failure, nullptr));
    return *std::exchange(s_->result, std::nullopt);
  }
}

bool SameRequest(const Url& a, const Url& b) {
  return a.Scheme == b.Scheme && a.Host == b.Host && a.Port == b.Port && a.Resource == b.Resource &&
         a.Mime == b.Mime && a.DownloadOnly == b.DownloadOnly;
}

std::unique_ptr<Load> Early(const std::string& address) {
  std::string spelled = UnescapeTabs(address);
  if (std::string_view(spelled).starts_with("gemini://")) {
    std::thread(gemini::LoadTls).detach();
    return nullptr;
  }
  if (!std::string_view(spelled).starts_with("gopher://")) return nullptr;
  Result<Url> u = MakeUrl(spelled, "gopher", "", "");
  if (!u || u->Scheme != "gopher" || u->DownloadOnly || u->Mime == "7") return nullptr;
  return std::make_unique<Load>(*u, nullptr);
}

}  // namespace load
