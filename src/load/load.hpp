#pragma once
// Loading one document: the fetch and the building of its page, on one task
// of its own, while the task that asked for it waits, shows what has arrived
// and draws the first screen ahead of the reply's end.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>

#include "core/page.hpp"
#include "core/url.hpp"
#include "gemini/gemini.hpp"
#include "text/result.hpp"

namespace load {

// What a page is first wrapped for: the width and colour, and how many rows
// its first screen shows, which are shown before the reply has ended once
// they are wrapped (0: not before).
struct FirstWrap {
  int width = 0;
  bool color = false;
  std::size_t rows = 0;
};

// A gopher item's page, or a gemini reply as the shell reads it by its status.
using Loaded = std::variant<Page, gemini::Capsule>;

// The waiting task's part of a load; Take calls it on that task only.
class Watch {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~Watch() = default;
  // The page's first rows, once they are wrapped (the wrap asked for them),
  // and how many lines the page has so far, which it has at least.
  virtual void FirstScreen(const WrappedLines& rows, std::size_t lines) { (void)rows, (void)lines; }
  // How much has arrived, each time Due has passed.
  virtual void Arrived(std::uint64_t bytes, std::uint64_t total) { (void)bytes, (void)total; }
  virtual Clock::time_point Due() const { return Clock::time_point::max(); }
};

// What the loading task and the waiting one share (in load.cpp).
struct Shared;

// One document being loaded. Made, it runs on a task of its own: a gopher
// text is read whole and wrapped at its end, a gopher menu laid out as it
// arrives, a gemini reply read through its pins in certs; once enough lines
// have come, the first rows are wrapped from them alone and handed to the
// waiting task. Destroying it gives the load up without holding up the
// destroying task: a gopher connect or read is left at once. A gemini load,
// which uses the caller's pins, is waited for instead; its connect, handshake
// and read are left at once too.
class Load {
 public:
  // u is a gopher item that is fetched as it is (no search, no download) or
  // a gemini address. certs is used by the loading task until Take returns:
  // the caller leaves it alone meanwhile. wrap may be given here or later.
  Load(Url u, gemini::TofuDigest* certs, std::optional<FirstWrap> wrap = std::nullopt);
  ~Load();
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;

  // The address being loaded.
  const Url& Address() const { return url_; }
  // The first wrap, when it was not known at the start (a later call is
  // ignored). The load takes it up at its next arrival, or at its end.
  void WrapFor(const FirstWrap& wrap);
  // Waits for the end of the load, telling watch of what happens meanwhile.
  // Once only.
  Result<Loaded> Take(Watch& watch);

 private:
  Url url_;
  std::shared_ptr<Shared> s_;
};

// The load the first visit of address will take up, begun before the
// terminal is set up: a gopher item written out with its scheme, fetched at
// once (the default scheme is a setting, not yet read). nullptr otherwise;
// for a gemini address, which needs the pins first, the TLS library is
// opened meanwhile instead.
std::unique_ptr<Load> Early(const std::string& address);

// Whether a load of a serves a visit of b: the same request.
bool SameRequest(const Url& a, const Url& b);

}  // namespace load
