#pragma once
// The one fixture of the shell tests: the program-wide client on a 24 by 80
// screen writing to a captured terminal (every write kept, stty and tput
// faked), keys fed through a pipe, a private directory for files, saving and
// configuration, stand-in text browsers and xdg-open first on PATH, and Exit
// turned into an exception.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/defaults.hpp"
#include "cui/cui.hpp"
#include "fixtures/captured_terminal.hpp"
#include "fixtures/fake_browsers.hpp"
#include "fixtures/test_util.hpp"
#include "proc/proc.hpp"
#include "shell/client.hpp"

namespace fs = std::filesystem;

using fixture::ExitCalled;
using fixture::readFile;

class ShellTest : public ::testing::Test, protected fixture::CapturedTerminal {
 protected:
  void SetUp() override {
    oldMask = ::umask(022);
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
    ASSERT_EQ(pipe(keys_), 0);
    cui::SetInputFd(keys_[0]);

    root = fixture::makeTempDir("mf-shell");
    dir = root / "files";
    saveDir = root / "save";
    for (const fs::path& d : {dir, saveDir, root / "cfg"}) fs::create_directories(d);
    browsers.emplace(root);
    argsLog = browsers->log;
    defaultOptions()["configlocation"] = (root / "cfg").string();
    defaultOptions()["savelocation"] = saveDir.string();

    newClient("  ((( Marrowfern )))  ");
  }

  void TearDown() override {
    c().WaitForBackground();
    SetClient(nullptr);
    cui::SetInputFd(0);
    close(keys_[0]);
    close(keys_[1]);
    browsers.reset();
    ::umask(oldMask);
    fs::remove_all(root);
  }

  client& c() { return TheClient(); }

  // A fresh program-wide client with this title, 24 rows by 80 columns.
  void newClient(const std::string& title) {
    SetClient(MakeClient(title));
    c().Resize(24, 80);
  }

  Url url(const std::string& address) {
    Result<Url> u = MakeUrl(address, c().Settings().Get("defaultscheme"));
    EXPECT_TRUE(u) << address << ": " << (u ? "" : u.error());
    return u ? *u : Url{};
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
    pg.WrapContent(c().Width() - 1, false);
    c().History().Add(std::move(pg));
  }

  std::string writeFile(const std::string& name, const std::string& body) {
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << body;
    return p.string();
  }

  // One key (or one typed line) per read, as a terminal delivers them.
  void type(const std::string& s) { ASSERT_EQ(write(keys_[1], s.data(), s.size()), ssize_t(s.size())); }

  void press(const std::string& key) {
    type(key);
    c().TakeControlInput();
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
    c().TakeControlInput();
    typist.join();
  }

  // Lock held, as the key loop or a background visit would hold it.
  void visit(const std::string& address) {
    std::lock_guard<std::mutex> hold(c().Lock());
    c().Visit(address);
  }

  void clearOutput() {
    out.clear();
    writes.clear();
  }

  int scroll() { return c().History().Current()->ScrollPosition; }

  // The message shown last, and whether the text appeared on the message line
  // at some point before it.
  void expectMessage(const std::string& text, bool isError) {
    EXPECT_EQ(c().Message().Text(), text);
    EXPECT_EQ(c().Message().IsError(), isError) << text;
  }
  bool wasShown(const std::string& text) const { return out.find(text) != std::string::npos; }
  // a appeared on the message line before b did
  bool shownInOrder(const std::string& a, const std::string& b) const {
    std::size_t i = out.find(a);
    return i != std::string::npos && out.find(b, i + a.size()) != std::string::npos;
  }

  // The arguments the stand-in browsers were run with, one per line.
  std::vector<std::string> recordedArgs() const { return browsers->RecordedArgs(); }

  std::vector<std::string> writes;
  std::vector<std::string> ran;
  std::string sttySize = "24 80\n";
  int sttyStatus = 0;
  fs::path root, dir, saveDir, argsLog;
  std::optional<fixture::FakeBrowsers> browsers;

 private:
  mode_t oldMask = 022;
  int keys_[2] = {-1, -1};
};
