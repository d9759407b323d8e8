// Wrapping a 10 MB document: a first wrap, a re-wrap at another width, the
// skipped re-wrap on an unchanged key, and the road from the text to a page in
// a full history.
#include <benchmark/benchmark.h>

#include <string>

#include "documents.hpp"
#include "../tests/fixtures/shown.hpp"
#include "core/pages.hpp"
#include "gopher/gopher.hpp"
#include "text/scan.hpp"

namespace {

// Re-wraps p at 79 and 80 columns in turn, so that no pass is skipped.
void rewrapAlternating(benchmark::State& state, Page& p, bool color) {
  int width = 79;
  for (auto _ : state) {
    p.WrapContent(width, color);
    width = width == 79 ? 80 : 79;
    benchmark::DoNotOptimize(p.WrappedContent.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.RawContent.size()));
}

void BM_WrapFirst(benchmark::State& state) {
  std::string raw = bench::document();
  for (auto _ : state) {
    Page p = MakePage(Url{}, std::move(raw), {});
    p.WrapContent(79, false);
    benchmark::DoNotOptimize(p.WrappedContent.size());
    raw = std::move(p.RawContent);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
}
BENCHMARK(BM_WrapFirst)->Unit(benchmark::kMillisecond);

// The width-free part of the first wrap: where the runs of clean text end.
void scanClean(benchmark::State& state, const std::string& raw) {
  for (auto _ : state) benchmark::DoNotOptimize(text::CleanRunEnds(raw).data());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
}

void BM_ScanClean(benchmark::State& state) { scanClean(state, bench::document()); }
BENCHMARK(BM_ScanClean)->Unit(benchmark::kMillisecond);

// The same on ASCII only, as most gopher texts are.
void BM_ScanCleanAscii(benchmark::State& state) {
  std::string raw = bench::document();
  for (char& c : raw) c = static_cast<unsigned char>(c) >= 0x80 ? 'x' : c;
  scanClean(state, raw);
}
BENCHMARK(BM_ScanCleanAscii)->Unit(benchmark::kMillisecond);

void BM_Rewrap(benchmark::State& state) {
  Page p = MakePage(Url{}, bench::document(), {});
  p.WrapContent(80, false);
  rewrapAlternating(state, p, false);
  state.counters["lines"] = static_cast<double>(p.WrappedContent.size());
}
BENCHMARK(BM_Rewrap)->Unit(benchmark::kMillisecond);

void BM_RewrapColour(benchmark::State& state) {
  Page p = MakePage(Url{}, bench::document(), {});
  rewrapAlternating(state, p, true);
}
BENCHMARK(BM_RewrapColour)->Unit(benchmark::kMillisecond);

// A 50,000-entry menu's page, with its lines' starts written in its text (0)
// and put back by the page (1).
void BM_RewrapMenu(benchmark::State& state) {
  Document doc = gopher::parseMap(bench::menuReply(50'000));
  Url u;
  u.Scheme = "gopher";
  u.Mime = "1";
  Page p = state.range(0) == 0 ? MakePage(u, fixture::ShownText(doc), {})
                               : MakePage(u, std::move(doc.Text), {}, std::move(doc.Prefixes));
  rewrapAlternating(state, p, false);
  state.counters["lines"] = static_cast<double>(p.WrappedContent.size());
}
BENCHMARK(BM_RewrapMenu)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A malformed byte costs only the decoding of its own 4 KiB block.
void BM_RewrapMalformed(benchmark::State& state) {
  Page p = MakePage(Url{}, bench::document() + "\xFF", {});
  rewrapAlternating(state, p, false);
}
BENCHMARK(BM_RewrapMalformed)->Unit(benchmark::kMillisecond);

// A C1 control every 64 KiB: one block in sixteen is decoded.
void BM_RewrapScatteredC1(benchmark::State& state) {
  std::string raw = bench::document();
  for (std::size_t at = 1000; at < raw.size(); at += 64 * 1024) {
    while (raw[at] != ' ') ++at;
    raw.insert(at, "\xC2\x9B");
  }
  Page p = MakePage(Url{}, std::move(raw), {});
  rewrapAlternating(state, p, false);
}
BENCHMARK(BM_RewrapScatteredC1)->Unit(benchmark::kMillisecond);

// Wide and zero-width characters throughout: no block is measured a word at
// a time.
void BM_RewrapWide(benchmark::State& state) {
  Page p = MakePage(Url{}, bench::wideDocument(), {});
  rewrapAlternating(state, p, false);
}
BENCHMARK(BM_RewrapWide)->Unit(benchmark::kMillisecond);

// The 10 MB document as gemtext, its lines broken at any character as
// before (0) and at words (1).
void BM_RewrapGemtext(benchmark::State& state) {
  Url u;
  u.Scheme = "gemini";
  Page p = MakePage(u, bench::document(), {}, {}, LineBreaks{state.range(0) != 0, {}});
  rewrapAlternating(state, p, false);
  state.counters["lines"] = static_cast<double>(p.WrappedContent.size());
}
BENCHMARK(BM_RewrapGemtext)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A search for "1" in a 16 MiB page: one colour sequence of digits, which
// holds no hit (0), and prose with a hit on most lines (1).
void BM_Find16MiB(benchmark::State& state) {
  constexpr std::size_t size = 16u << 20;
  std::string raw;
  if (state.range(0) == 0) {
    raw = "\033[" + std::string(size, '1') + "m";
  } else {
    while (raw.size() < size) raw += bench::document().substr(0, size - raw.size());
    for (std::size_t at = 40; at < raw.size(); at += 97) raw[at] = '1';
  }
  Page p = MakePage(Url{}, std::move(raw), {});
  p.WrapContent(79, true);
  for (auto _ : state) {
    p.SearchTerm = "1";
    p.FindText();
    benchmark::DoNotOptimize(p.FoundLinkLines.size());
  }
  state.counters["hits"] = static_cast<double>(p.FoundLinkLines.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.RawContent.size()));
}
BENCHMARK(BM_Find16MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WrapUnchangedKey(benchmark::State& state) {
  Page p = MakePage(Url{}, bench::document(), {});
  p.SearchTerm = "selector";
  p.WrapContent(79, false);
  for (auto _ : state) {
    p.WrapContent(79, false);
    benchmark::DoNotOptimize(p.WrappedContent.size());
  }
}
BENCHMARK(BM_WrapUnchangedKey);

void BM_RewrapWithHighlight(benchmark::State& state) {
  Page p = MakePage(Url{}, bench::document(), {});
  p.SearchTerm = "selector";
  rewrapAlternating(state, p, false);
}
BENCHMARK(BM_RewrapWithHighlight)->Unit(benchmark::kMillisecond);

// The oldest page, which the next Add drops.
Page& oldest(Pages& h) {
  (void)h.NavigateHistory(1 - Pages::Capacity);
  Page& pg = *h.Current();
  (void)h.NavigateHistory(Pages::Capacity - 1);
  return pg;
}

Pages& fullHistory() {
  static Pages h = [] {
    Pages p;
    for (int i = 0; i < Pages::Capacity; ++i) {
      Page pg = MakePage(Url{}, bench::document(), {});
      pg.WrapContent(79, false);
      p.Add(std::move(pg));
    }
    return p;
  }();
  return h;
}

// Adding shifts nineteen 10 MB pages down one slot; moved, so nothing scales
// with their size.
void BM_AddToFullHistory(benchmark::State& state) {
  Pages& h = fullHistory();
  for (auto _ : state) {
    state.PauseTiming();
    Page pg = std::move(oldest(h));
    state.ResumeTiming();
    h.Add(std::move(pg));
  }
}
BENCHMARK(BM_AddToFullHistory);

// From the last byte of the text to a page in the history and drawn once.
void BM_TextToHistory(benchmark::State& state) {
  Pages& h = fullHistory();
  std::string raw = bench::document();
  for (auto _ : state) {
    Page pg = MakePage(Url{}, std::move(raw), {});
    pg.WrapContent(79, false);
    h.Add(std::move(pg));
    benchmark::DoNotOptimize(h.Render(40, 79, false).size());
    state.PauseTiming();
    raw = std::move(oldest(h).RawContent);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TextToHistory)->Unit(benchmark::kMillisecond);

}  // namespace
