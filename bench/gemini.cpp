// A 10 MB gemtext reply read for display: the header checked, link lines
// numbered and their targets resolved, laid out in the reply's own memory.
#include <benchmark/benchmark.h>

#include <string>

#include "documents.hpp"
#include "gemini/gemini.hpp"

namespace {

// The benchmark document as gemtext: every 23rd line a link line.
const std::string& gemtextReply() {
  static const std::string reply = [] {
    const std::string& doc = bench::document();
    std::string r = "20 text/gemini\r\n";
    r.reserve(doc.size() + doc.size() / 16);
    std::size_t line = 0;
    for (std::size_t start = 0; start < doc.size(); ++line) {
      std::size_t end = doc.find('\n', start);
      if (end == std::string::npos) end = doc.size();
      if (line % 23 == 5) r += "=> /page" + std::to_string(line) + ".gmi Page number " + std::to_string(line) + "\n";
      r.append(doc, start, end - start);
      r += '\n';
      start = end + 1;
    }
    return r;
  }();
  return reply;
}

void BM_GemtextReplyToCapsule(benchmark::State& state) {
  const std::string& reply = gemtextReply();
  for (auto _ : state) {
    state.PauseTiming();
    std::string raw = reply;  // the read reply, handed over as the transport does
    state.ResumeTiming();
    auto capsule = gemini::ReadCapsule(std::move(raw), "example.org", "1965", "/big.gmi");
    benchmark::DoNotOptimize(capsule);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_GemtextReplyToCapsule)->Unit(benchmark::kMillisecond);

}  // namespace
