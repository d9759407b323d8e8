#pragma once
// A client on a private save directory, 24 rows by 80 columns, writing to a
// captured terminal, with stand-in text browsers and xdg-open first on PATH.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/client.hpp"
#include "cui/cui.hpp"
#include "core/defaults.hpp"
#include "fixtures/captured_terminal.hpp"
#include "fixtures/test_util.hpp"

namespace fs = std::filesystem;

using fixture::ExitCalled;

using fixture::readFile;

class DiskShellTest : public ::testing::Test, protected fixture::CapturedTerminal {
 protected:
  void SetUp() override {
    // A fixed mask keeps the modes of created files independent of the shell that starts the
    // tests; the old one is kept for TearDown.
    oldMask = ::umask(022);
    root = fixture::makeTempDir("mf-save");
    saveDir = root / "save";
    bin = root / "bin";
    fs::create_directories(saveDir);
    fs::create_directories(root / "cfg");
    fs::create_directories(bin);
    for (const char* name : {"lynx", "w3m", "elinks", "xdg-open"})
      fs::create_symlink(fs::path(MF_FIXTURES) / "http_fake_browser.sh", bin / name);
    argsLog = root / "args";
    const char* path = std::getenv("PATH");
    savedPath = path ? path : "";
    setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);
    setenv("MF_FAKE_BROWSER_LOG", argsLog.c_str(), 1);

    defaultOptions()["configlocation"] = (root / "cfg").string();
    defaultOptions()["savelocation"] = saveDir.string();
    setClientForTest(MakeClient("t"));
    c().Height = 24;
    c().Width = 80;
  }

  void TearDown() override {
    // Background work may still use the client and the directory, so it is waited for before
    // either goes away.
    c().WaitForBackground();
    setClientForTest(nullptr);
    cui::SetInputFd(0);
    setenv("PATH", savedPath.c_str(), 1);
    for (const char* v : {"MF_FAKE_BROWSER_LOG", "MF_FAKE_BROWSER_SLEEP", "MF_FAKE_BROWSER_STATUS"})
      unsetenv(v);
    ::umask(oldMask);
    fs::remove_all(root);
  }

  client& c() { return TheClient(); }

  Url url(const std::string& address) {
    Result<Url> u = MakeUrl(address);
    EXPECT_TRUE(u) << address << ": " << (u ? "" : u.error());
    return u ? *u : Url{};
  }

  // The message shown last, and whether the text appeared on the message line
  // at some point before it.
  void expectMessage(const std::string& text, bool isError) {
    EXPECT_EQ(c().Message, text);
    EXPECT_EQ(c().MessageIsErr, isError) << text;
  }
  bool wasShown(const std::string& text) const { return out.find(text) != std::string::npos; }
  // a appeared on the message line before b did
  bool shownInOrder(const std::string& a, const std::string& b) const {
    // The search for b starts where a ends, so an overlap does not count: with "abc" shown, "ab"
    // then "bc" gives false.
    std::size_t i = out.find(a);
    return i != std::string::npos && out.find(b, i + a.size()) != std::string::npos;
  }

  std::vector<std::string> recordedArgs() const {
    std::vector<std::string> args;
    std::istringstream in(readFile(argsLog));
    // A closing newline adds no extra entry, while an empty line between others stays as an empty
    // string.
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }

  mode_t oldMask = 022;
  fs::path root, saveDir, bin, argsLog;
  std::string savedPath;
};
