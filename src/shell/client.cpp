// The client record, the program-wide instance and the background visits.
#include "shell/client.hpp"

#include <exception>
#include <thread>

#include "cui/cui.hpp"

namespace {
std::unique_ptr<client> theClient;
}

client::client(std::string name) : screen_(std::move(name)) {}

client::~client() { WaitForBackground(); }

std::unique_ptr<client> MakeClient(const std::string& name) { return std::make_unique<client>(name); }

client& TheClient() { return *theClient; }

void SetClient(std::unique_ptr<client> c) { theClient = std::move(c); }

void client::StartBackgroundVisit(const std::string& url) {
  {
    std::lock_guard<std::mutex> count(bgMu_);
    ++background_;
  }
  std::thread([this, url] {
    try {
      std::lock_guard<std::mutex> hold(lock_);
      Visit(url);
    } catch (...) {
      // The same way out as an unexpected failure in the key loop.
      cui::FailFromException();
    }
    std::lock_guard<std::mutex> count(bgMu_);
    --background_;
    bgCv_.notify_all();
  }).detach();
}

void client::WaitForBackground() {
  std::unique_lock<std::mutex> count(bgMu_);
  bgCv_.wait(count, [this] { return background_ == 0; });
}

