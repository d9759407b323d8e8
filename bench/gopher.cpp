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

// The shape of the first-screen script's menu: an info line in every five,
// directories and text items between, with short selectors and host names.
std::string mixedMenu(int n) {
  std::string m;
  for (int i = 1; i <= n; ++i) {
    const std::string number = std::to_string(i);
    if (i % 5 == 0) {
      m += "iAn information line, number " + number + "\t\terror.host\t1\r\n";
    } else {
      m += (i % 2 ? "0" : "1") + ("Entry number " + number) + " of the big menu\t/dir/item" + number +
           "\texample.org\t70\r\n";
    }
  }
  m += ".\r\n";
  return m;
}

void layOut(benchmark::State& state, const std::string& reply) {
  for (auto _ : state) {
    auto doc = gopher::parseMap(reply);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}

void ParseMap(benchmark::State& state) { layOut(state, menu(static_cast<int>(state.range(0)))); }

void ParseMixedMap(benchmark::State& state) {
  layOut(state, mixedMenu(static_cast<int>(state.range(0))));
}

BENCHMARK(ParseMap)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseMixedMap)->Arg(50000)->Unit(benchmark::kMillisecond);

// Following a link of a long menu: the address read back from its records.
void FollowLink(benchmark::State& state) {
  const Document doc = gopher::parseMap(mixedMenu(50000));
  std::size_t i = 0;
  for (auto _ : state) {
    i = (i + 7919) % doc.Links.size();
    benchmark::DoNotOptimize(doc.Links[i]);
  }
}
BENCHMARK(FollowLink);

}  // namespace
