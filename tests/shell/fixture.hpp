#pragma once
// A client on a fixed-size screen, with every terminal write captured, outside
// programs faked, keys fed through a pipe and Exit turned into an exception.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "shell/client.hpp"
#include "cui/cui.hpp"
#include "core/defaults.hpp"
#include "proc/proc.hpp"

struct ExitCalled {
  int code;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedOptions_ = defaultOptions();
    defaultOptions()["theme"] = "normal";
    cui::SetSink([this](std::string_view s) {
      out.append(s);
      writes.emplace_back(s);
    });
    proc::SetRunner([this](const std::string& program, const std::vector<std::string>& args,
                          std::string* capture) {
      ran.push_back(program + (args.empty() ? "" : " " + args[0]));
      if (capture != nullptr) *capture = sttySize;
      return sttyStatus;
    });
    cui::SetExitHook([](int code) { throw ExitCalled{code}; });
    ASSERT_EQ(pipe(keys_), 0);
    cui::SetInputFd(keys_[0]);
    c = MakeClient("  ((( Marrowfern )))  ");
    c->Height = 24;
    c->Width = 80;
    dir = std::filesystem::temp_directory_path() /
          ("mf-shell-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }

  void TearDown() override {
    c.reset();
    cui::SetInputFd(0);
    close(keys_[0]);
    close(keys_[1]);
    cui::SetExitHook({});
    proc::ResetRunner();
    cui::ResetSink();
    defaultOptions() = savedOptions_;
    std::filesystem::remove_all(dir);
  }

  // A page of n numbered lines, as a visit would add it.
  void addPage(int n, const std::string& address = "local:///doc") {
    std::string content;
    for (int i = 0; i < n; ++i) content += "line " + std::to_string(i) + (i + 1 < n ? "\n" : "");
    Url u;
    u.Scheme = "local";
    u.Full = address;
    u.Resource = address;
    Page pg = MakePage(u, content, {});
    pg.WrapContent(c->Width - 1, false);
    c->PageState.Add(std::move(pg));
  }

  std::string writeFile(const std::string& name, const std::string& body) {
    std::filesystem::path p = dir / name;
    std::ofstream(p, std::ios::binary) << body;
    return p.string();
  }

  // One key (or one typed line) per read, as a terminal delivers them.
  void type(const std::string& s) { ASSERT_EQ(write(keys_[1], s.data(), s.size()), ssize_t(s.size())); }

  void press(const std::string& key) {
    type(key);
    c->TakeControlInput();
  }

  // A key that opens a prompt, then the typed line once the key has been read.
  void pressThenType(const std::string& key, const std::string& line) {
    type(key);
    std::thread typist([this, line] {
      int unread = 1;
      while (ioctl(keys_[0], FIONREAD, &unread) == 0 && unread > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      type(line);
    });
    c->TakeControlInput();
    typist.join();
  }

  // Lock held, as the key loop or a background visit would hold it.
  void visit(const std::string& address) {
    std::lock_guard<std::mutex> hold(c->Lock);
    c->Visit(address);
  }

  void clearOutput() {
    out.clear();
    writes.clear();
  }

  int scroll() { return c->PageState.Current()->ScrollPosition; }

  std::unique_ptr<client> c;
  std::string out;
  std::vector<std::string> writes;
  std::vector<std::string> ran;
  std::string sttySize = "24 80\n";
  int sttyStatus = 0;
  std::filesystem::path dir;

 private:
  OptionMap savedOptions_;
  int keys_[2] = {-1, -1};
};
