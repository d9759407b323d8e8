// From the socket to a page: a 10 MB gopher text item read from a loopback
// server into one buffer, made a page and scanned for the first wrap; and the
// same item, and a 50,000-entry menu, loaded as a visit loads them: scanned
// and wrapped for the first screen while the reply arrives.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <variant>

#include "core/page.hpp"
#include "documents.hpp"
#include "gopher/gopher.hpp"
#include "load/load.hpp"

namespace {

// Answers every connection with the document, then closes it.
class Server {
 public:
  explicit Server(const std::string& reply) : reply_(reply) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd_, reinterpret_cast<sockaddr*>(&a), len);
    listen(fd_, 8);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = std::to_string(ntohs(a.sin_port));
    thread_ = std::thread([this] { serve(); });
  }
  ~Server() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  const std::string& port() const { return port_; }

 private:
  void serve() {
    while (!stop_) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      char request[256];
      (void)recv(c, request, sizeof request, 0);
      for (std::size_t sent = 0; sent < reply_.size();) {
        ssize_t n = send(c, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      close(c);
    }
  }

  const std::string& reply_;
  int fd_ = -1;
  std::string port_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_FetchTextToPage(benchmark::State& state) {
  const std::string& doc = bench::document();
  Server server(doc);
  for (auto _ : state) {
    Result<Document> reply = gopher::Visit("0", "127.0.0.1", server.port(), "/big.txt");
    if (!reply || reply->Text.size() != doc.size()) {
      state.SkipWithError("the fetch failed");
      break;
    }
    Page pg = MakePage(Url{}, std::move(reply->Text), {});
    pg.ScanRaw();
    benchmark::DoNotOptimize(pg.RawContent.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_FetchTextToPage)->Unit(benchmark::kMillisecond);

// A visit's load: a text scanned and wrapped for 80 columns on the task that
// reads it while the reply arrives, a menu laid out as it arrives.
void fetchGrown(benchmark::State& state, const std::string& reply, const char* mime) {
  Server server(reply);
  Url u;
  u.Scheme = "gopher";
  u.Host = "127.0.0.1";
  u.Port = server.port();
  u.Resource = "/big";
  u.Mime = mime;
  for (auto _ : state) {
    load::Watch none;
    Result<load::Loaded> got = load::Load(u, nullptr, load::FirstWrap{79, false}).Take(none);
    if (!got) {
      state.SkipWithError("the fetch failed");
      break;
    }
    Page& pg = std::get<Page>(*got);
    pg.WrapContent(79, false);
    benchmark::DoNotOptimize(pg.WrappedContent.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}

void BM_FetchTextGrownAndWrapped(benchmark::State& state) {
  fetchGrown(state, bench::document(), "0");
}
BENCHMARK(BM_FetchTextGrownAndWrapped)->Unit(benchmark::kMillisecond);

void BM_FetchMenuGrownAndWrapped(benchmark::State& state) {
  static const std::string reply = bench::menuReply(50'000);
  fetchGrown(state, reply, "1");
}
BENCHMARK(BM_FetchMenuGrownAndWrapped)->Unit(benchmark::kMillisecond);

}  // namespace
