#include <benchmark/benchmark.h>

#include <string>

#include "gopher/gopher.hpp"

namespace {

// A menu of n entries with an info line after every tenth, CR LF line ends
// as real servers send them.
std::string menu(int n) {
  std::string m;
  for (int i = 0; i < n; ++i) {
    m += "0Entry number " + std::to_string(i) + "\t/files/item-" + std::to_string(i) +
         ".txt\tgopher.example.org\t70\r\n";
    if (i % 10 == 9) m += "i----------\tfake\t(NULL)\t0\r\n";
  }
  m += ".\r\n";
  return m;
}

void ParseMap(benchmark::State& state) {
  const std::string reply = menu(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto doc = gopher::parseMap(reply);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}

BENCHMARK(ParseMap)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
