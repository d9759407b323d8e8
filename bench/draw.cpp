// The screen on a 10 MB document: a redraw after a one-line scroll, a redraw
// after a resize, the road from the fetched text (or a 50,000-entry menu) to
// the first frame, and the memory the page costs while it is in the history.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>

#include "shell/client.hpp"
#include "documents.hpp"
#include "cui/cui.hpp"
#include "gopher/gopher.hpp"

// Live and peak heap bytes, counted by the global allocator.
namespace {
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void* counted(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  std::size_t now = liveBytes += malloc_usable_size(p);
  std::size_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void uncounted(void* p) {
  if (p == nullptr) return;
  liveBytes -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace {

Url gopherUrl(const std::string& type, const std::string& resource) {
  return Url{"gopher", "example.org", "70", resource, "gopher://example.org:70/" + type + resource, type, false};
}

Url textUrl() { return gopherUrl("0", "/big.txt"); }

// A client on an 80x24 screen whose output goes nowhere.
std::unique_ptr<client> screenClient() {
  cui::SetSink([](std::string_view s) { benchmark::DoNotOptimize(s.data()); });
  auto c = MakeClient("  ((( Marrowfern )))  ");
  c->Resize(24, 80);
  return c;
}

// One frame after each scroll by a line, as a key draws it.
void drawAfterEachScroll(benchmark::State& state, client& c) {
  Page& pg = *c.History().Current();
  const int lines = static_cast<int>(pg.WrappedContent.size());
  for (auto _ : state) {
    pg.ScrollPosition = (pg.ScrollPosition + 1) % (lines - 30);
    c.Draw();
  }
  state.counters["lines"] = lines;
  cui::SetSink(nullptr);
}

// At 80x24 and 200x60.
void BM_DrawAfterOneLineScroll(benchmark::State& state) {
  auto c = screenClient();
  c->Resize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  c->showPage(MakePage(textUrl(), bench::document(), {}));
  drawAfterEachScroll(state, *c);
}
BENCHMARK(BM_DrawAfterOneLineScroll)->Args({24, 80})->Args({60, 200})->Unit(benchmark::kMicrosecond);

// The same on a 50,000-entry menu, whose rows have their starts put back.
void BM_DrawMenuAfterOneLineScroll(benchmark::State& state) {
  auto c = screenClient();
  c->Resize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Document doc = gopher::parseMap(bench::menuReply(50'000));
  c->showPage(MakePage(gopherUrl("1", "/big"), std::move(doc.Text), std::move(doc.Links),
                       std::move(doc.Prefixes)));
  drawAfterEachScroll(state, *c);
}
BENCHMARK(BM_DrawMenuAfterOneLineScroll)->Args({24, 80})->Args({60, 200})->Unit(benchmark::kMicrosecond);

// Each iteration changes the width by one column: one re-wrap and one frame.
// The frame after it, at the same size, must not wrap again.
void BM_DrawAfterResize(benchmark::State& state) {
  auto c = screenClient();
  c->showPage(MakePage(textUrl(), bench::document(), {}));
  double againUs = 0;
  for (auto _ : state) {
    c->Resize(c->Height(), c->Width() == 80 ? 81 : 80);
    c->Draw();
    state.PauseTiming();
    auto t0 = std::chrono::steady_clock::now();
    c->Draw();
    againUs += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    state.ResumeTiming();
  }
  state.counters["next_draw_us"] = againUs / static_cast<double>(state.iterations());
  cui::SetSink(nullptr);
}
BENCHMARK(BM_DrawAfterResize)->Unit(benchmark::kMillisecond);

// From the last byte of a text item to the first frame: MakePage, WrapContent,
// Add, Draw (through the handlers' closing sequence).
void BM_TextItemToFirstFrame(benchmark::State& state) {
  const std::string body = bench::document();
  for (auto _ : state) {
    state.PauseTiming();
    auto c = screenClient();
    std::string copy = body;
    state.ResumeTiming();
    c->showPage(MakePage(textUrl(), std::move(copy), {}));
    state.PauseTiming();
    c.reset();
    state.ResumeTiming();
  }
  cui::SetSink(nullptr);
}
BENCHMARK(BM_TextItemToFirstFrame)->Unit(benchmark::kMillisecond);

// The same for a 50,000-entry menu, its layout included.
void BM_MenuToFirstFrame(benchmark::State& state) {
  auto c = screenClient();
  const std::string reply = bench::menuReply(50'000);
  const Url u = gopherUrl("1", "/big");
  for (auto _ : state) {
    Document doc = gopher::parseMap(reply);
    c->showPage(MakePage(u, std::move(doc.Text), std::move(doc.Links), std::move(doc.Prefixes)));
  }
  state.counters["replyMB"] = static_cast<double>(reply.size()) / 1e6;
  cui::SetSink(nullptr);
}
BENCHMARK(BM_MenuToFirstFrame)->Unit(benchmark::kMillisecond);

// Peak heap while a 10 MB text item is fetched into a page, shown, scrolled
// and redrawn, relative to the item's size.
void BM_PeakMemoryWithPageInHistory(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto c = screenClient();
    std::string body = bench::document();
    const std::size_t size = body.size();
    const std::size_t before = liveBytes.load();
    peakBytes = before;
    state.ResumeTiming();
    c->showPage(MakePage(textUrl(), std::move(body), {}));
    for (int i = 0; i < 100; ++i) c->Scroll(1);
    c->Resize(c->Height(), 100);
    c->Draw();
    state.PauseTiming();
    state.counters["peak_x_size"] = static_cast<double>(peakBytes.load() - before + size) / static_cast<double>(size);
    state.counters["held_x_size"] = static_cast<double>(liveBytes.load() - before + size) / static_cast<double>(size);
    c.reset();
    state.ResumeTiming();
  }
  cui::SetSink(nullptr);
}
BENCHMARK(BM_PeakMemoryWithPageInHistory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
