/*
 * Checks the terminal layer: entering and leaving character mode, ending the program, reading
 * lines and keys, and writing output. The CuiTest fixture puts its own sink, program runner and
 * exit hook in place, so that escape sequences and stty or tput calls land in one ordered log, and
 * input comes from a pipe. These hooks belong to the whole process, so a test that sets them has
 * to reset them before the next one runs. The tests with threads set hooks of their own, and the
 * last one lets the default writer work on a real pipe.
 */
#include "cui/cui.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "proc/proc.hpp"
#include "text/text.hpp"

namespace {

// Thrown by the exit hook in place of ending the process. It derives from nothing, so a handler
// for std::exception would not catch it on its way to the test.
struct ExitCalled {
  int code;
};

using Clock = std::chrono::steady_clock;

// Bytes in the pipe that fd is an end of, not yet read.
int unread(int fd) {
  // On Linux either end of a pipe answers FIONREAD, so a writer can see whether its reader has
  // taken the bytes.
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// Waits until thread tid of this process waits for a lock (a futex call), at
// most 10 s; false when it never does.
bool waitsForALock(pid_t tid) {
  // The first word of this file is the number of the system call the thread is blocked in. While
  // the thread runs, the file says "running", which does not parse as a number, so the loop tries
  // again.
  const std::string at = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
    long call = -1;
    std::ifstream(at) >> call;
    // A contended mutex sleeps in futex on Linux. This shows that the thread waits for some lock,
    // not which one.
    if (call == SYS_futex) return true;
    std::this_thread::yield();
  }
  return false;
}

// Records every write and every outside program in one ordered log, so the
// tests see how terminal output and stty/tput calls interleave.
class CuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The text is copied, because the view is only good for the length of the call.
    cui::SetSink([this](std::string_view s) { log.push_back("write " + std::string(s)); });
    proc::SetRunner([this](const std::string& program, const std::vector<std::string>& args,
                          std::string*) {
      std::string call = "run " + program;
      for (const auto& a : args) call += " " + a;
      log.push_back(call);
      // A program without an entry in status succeeds. The call is logged before its status is
      // looked up, so failing runs appear in the log too.
      auto it = status.find(program);
      return it == status.end() ? 0 : it->second;
    });
    cui::SetExitHook([](int code) { throw ExitCalled{code}; });
  }

  // The hooks point into this fixture and have to go before it does. Input returns to descriptor 0
  // before the pipes are closed, so the reader is not left with a closed descriptor.
  void TearDown() override {
    cui::SetSink(nullptr);
    proc::SetRunner(nullptr);
    cui::SetExitHook(nullptr);
    cui::SetInputFd(0);
    for (int fd : fds) ::close(fd);
  }

  // A pipe whose read end becomes the input; returns the write end.
  int feedInput() {
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    // Both ends are kept for TearDown. A test may call this several times; the earlier pipes stay
    // open but are no longer the input.
    fds.push_back(p[0]);
    fds.push_back(p[1]);
    cui::SetInputFd(p[0]);
    return p[1];
  }

  // The number is also taken off the list, or TearDown would close it a second time, when it may
  // already belong to another file.
  void closeFd(int fd) {
    ::close(fd);
    std::erase(fds, fd);
  }

  // Static, so a thread can call it without the fixture. It returns void because ASSERT_EQ needs
  // that.
  static void send(int fd, std::string_view s) {
    ASSERT_EQ(::write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }

  // Exit comes back to the test only through the hook's exception; a plain return is reported as a
  // failure.
  int exitCode(int code, const std::string& msg) {
    try {
      cui::Exit(code, msg);
    } catch (const ExitCalled& e) {
      return e.code;
    }
    ADD_FAILURE() << "Exit returned";
    return -1;
  }

  std::vector<std::string> log;
  std::map<std::string, int> status;
  std::vector<int> fds;
};

// The moves by 500 count on the terminal stopping the cursor at its edge, so the corner is reached
// without knowing the size. The alternate screen is left last.
const std::vector<std::string> kCleanup = {
    "write \033[500B",
    "write \033[500C",
    "run stty -cbreak echo",
    "write \n",
    "write \033[?25h",
    "run tput smam",
    "run tput rmcup",
};

TEST_F(CuiTest, InitTermEntersCharModeThenMarginsThenAlternateScreen) {
  cui::InitTerm();
  // The cursor is hidden between stty and tput because SetCharMode does that itself, as the
  // GetLine tests show too.
  EXPECT_EQ(log, (std::vector<std::string>{"run stty cbreak -echo", "write \033[?25l",
                                           "run tput rmam", "run tput smcup"}));
}

TEST_F(CuiTest, CleanupTermRestoresInOrder) {
  cui::CleanupTerm();
  EXPECT_EQ(log, kCleanup);
}

TEST_F(CuiTest, FailingSttyIsFatalAndTputFailureIsIgnored) {
  status["tput"] = 1;
  EXPECT_NO_THROW(cui::InitTerm());
  // Both a positive and a negative status count as failure. The cursor is hidden after stty
  // succeeds, so a failed switch leaves just the one stty call in the log.
  for (int bad : {1, -1}) {
    status["stty"] = bad;
    log.clear();
    EXPECT_THROW(cui::SetCharMode(), cui::TermError) << bad;
    EXPECT_EQ(log, std::vector<std::string>{"run stty cbreak -echo"}) << "cursor stays as it was";
    EXPECT_THROW(cui::SetLineMode(), cui::TermError) << bad;
  }
}

// The failing stty is the third of seven steps. Throwing at that point would leave the cursor
// hidden and the alternate screen on, so the error has to wait until the last step is done.
TEST_F(CuiTest, CleanupTermFinishesEveryStepBeforeReportingStty) {
  status["stty"] = 1;
  EXPECT_THROW(cui::CleanupTerm(), cui::TermError);
  EXPECT_EQ(log, kCleanup);
}

TEST_F(CuiTest, ExitWithMessageWritesItAfterRestoreThenTitle) {
  EXPECT_EQ(exitCode(5, "Fatal error: Unable to retrieve terminal size"), 5);
  auto want = kCleanup;
  want.push_back("write Fatal error: Unable to retrieve terminal size\n");
  want.push_back("write \033[23;0t");
  EXPECT_EQ(log, want);
}

TEST_F(CuiTest, ExitWithoutMessageWritesNoMessageLine) {
  EXPECT_EQ(exitCode(0, ""), 0);
  auto want = kCleanup;
  want.push_back("write \033[23;0t");
  EXPECT_EQ(log, want);
}

TEST_F(CuiTest, ExitEndsWithItsCodeEvenWhenSttyFails) {
  status["stty"] = 1;
  // CleanupTerm throws in this state; Exit has to absorb that, write the title sequence and still
  // end with the code it was given.
  EXPECT_EQ(exitCode(130, ""), 130);
  EXPECT_EQ(log.back(), "write \033[23;0t");
}

TEST_F(CuiTest, ExitWithoutHookEndsTheProcessWithItsCode) {
  cui::SetExitHook(nullptr);
  // EXPECT_EXIT runs the statement in a child process and matches what the child writes to
  // standard error, so the sink sends the output there.
  cui::SetSink([](std::string_view s) { (void)!::write(2, s.data(), s.size()); });
  EXPECT_EXIT(cui::Exit(5, "Fatal error: Unable to retrieve terminal size"),
              ::testing::ExitedWithCode(5), "Unable to retrieve terminal size\n\033\\[23;0t");
}

TEST_F(CuiTest, FailRestoresTheTerminalThenEndsWithFailureStatus) {
  try {
    cui::Fail("stty -cbreak echo: exit status 1");
    ADD_FAILURE() << "Fail returned";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.code, 70);
  }
  auto want = kCleanup;
  want.push_back("write \033[23;0t");
  EXPECT_EQ(log, want) << "nothing but the restore on the terminal's own output";
}

// What failed reaches standard error, after the terminal is back.
TEST_F(CuiTest, FailSaysWhatFailedOnStandardError) {
  // Without the hook the child process really ends. The sink drops the restore sequences, so the
  // patterns from ^ to $ cover just the message.
  cui::SetExitHook(nullptr);
  cui::SetSink([](std::string_view) {});
  struct Case {
    const char* why;
    std::function<void()> fail;
    const char* said;
  } cases[] = {
      {"a text", [] { cui::Fail("stty cbreak -echo: exit status 1"); },
       "^marrowfern: stty cbreak -echo: exit status 1\n$"},
      {"an empty text", [] { cui::Fail(""); }, "^marrowfern: unexpected failure\n$"},
      {"a terminal error", [] {
         // FailFromException takes no argument and works on the exception being handled, so it is
         // called inside the handler. The last row calls it with none and must still end with a
         // message.
         try {
           throw cui::TermError("stty -cbreak echo: could not be run");
         } catch (...) {
           cui::FailFromException();
         }
       }, "^marrowfern: stty -cbreak echo: could not be run\n$"},
      {"memory run out", [] {
         try {
           throw std::bad_alloc();
         } catch (...) {
           cui::FailFromException();
         }
       }, "^marrowfern: out of memory\n$"},
      {"no standard exception", [] {
         try {
           throw 42;
         } catch (...) {
           cui::FailFromException();
         }
       }, "^marrowfern: unexpected failure\n$"},
      {"no exception at all", [] { cui::FailFromException(); }, "^marrowfern: unexpected failure\n$"},
  };
  for (const Case& c : cases) EXPECT_EXIT(c.fail(), ::testing::ExitedWithCode(70), c.said) << c.why;
}

TEST_F(CuiTest, CursorSequences) {
  struct Case {
    const char* dir;
    int amount;
    std::string want;
  };
  // CursorToward returns its text and writes nothing, as the log below shows. Directions are
  // matched by case, so "Up" gives an empty text, and so does any other unknown word.
  const std::vector<Case> cases = {
      {"up", 3, "\033[3A"},    {"down", 500, "\033[500B"}, {"left", 1, "\033[1D"},
      {"right", 39, "\033[39C"}, {"Up", 3, ""},            {"", 3, ""},
      {"line", 3, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cui::CursorToward(c.dir, c.amount), c.want) << c.dir;
  // Both numbers go out unchanged, zero included; nothing is added for the terminal's count from
  // 1.
  cui::MoveCursorTo(23, 0);
  cui::MoveCursorTo(0, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"write \033[23;0H", "write \033[0;0H"}));
}

TEST_F(CuiTest, EraseSequences) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"up", "\033[1J"},   {"down", "\033[0J"},   {"left", "\033[1K"}, {"right", "\033[0K"},
      {"line", "\033[2K"}, {"screen", "\033[2J"}, {"all", ""},         {"LINE", ""},
  };
  for (const auto& [dir, want] : cases) EXPECT_EQ(cui::Erasure(dir), want) << dir;
}

TEST_F(CuiTest, GetLineReturnsLineWithoutNewline) {
  // Only the line feed is taken off, so a carriage return before it stays. Each row gets a new
  // pipe, so the unread "two" cannot reach a later row.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc\n", "abc"},
      {"abc\r\n", "abc\r"},
      {"\n", ""},
      {"one\ntwo\n", "one"},
  };
  for (const auto& [typed, want] : cases) {
    const int w = feedInput();
    send(w, typed);
    log.clear();
    auto got = cui::GetLine(": ");
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, want);
    // Line mode comes before the prompt, and character mode is back, with the cursor hidden,
    // before the result is returned.
    EXPECT_EQ(log, (std::vector<std::string>{"run stty -cbreak echo", "write : ",
                                             "run stty cbreak -echo", "write \033[?25l"}));
  }
}

TEST_F(CuiTest, GetLineReadsUntilNewlineAcrossReads) {
  const int w = feedInput();
  send(w, "ab");
  // The rest comes once the first read has taken "ab".
  std::thread later([w] {
    while (unread(w) > 0) std::this_thread::yield();
    // The newline ends the line, so "c" is joined to "ab" and "rest" is not part of the result.
    send(w, "c\nrest");
  });
  auto got = cui::GetLine("/");
  // Joined before the first ASSERT, since leaving the test with a running thread object would end
  // the process.
  later.join();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, "abc");
}

TEST_F(CuiTest, GetLineAtEndOfInputFailsAndRestoresCharMode) {
  const int w = feedInput();
  send(w, "abc");
  // This was the only write end, so the reader gets "abc" and then end of input. The unfinished
  // line is dropped in favour of an error.
  closeFd(w);
  log.clear();
  auto got = cui::GetLine("? ");
  ASSERT_FALSE(got.has_value());
  EXPECT_FALSE(got.error().empty());
  EXPECT_EQ(log, (std::vector<std::string>{"run stty -cbreak echo", "write ? ",
                                           "run stty cbreak -echo", "write \033[?25l"}));
}

// A secret is read in line mode with nothing shown, and so is a prompt for one
// taken up again after a stop.
TEST_F(CuiTest, SecretLineIsReadWithoutEcho) {
  const int w = feedInput();
  send(w, "hunter2\n");
  log.clear();
  auto got = cui::GetLine("? ", cui::Echo::Off);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, "hunter2");
  EXPECT_EQ(log, (std::vector<std::string>{"run stty -cbreak -echo", "write ? ",
                                           "run stty cbreak -echo", "write \033[?25l"}));
  log.clear();
  cui::InitTermForLine(cui::Echo::Off);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "run stty -cbreak -echo");
}

// The line reader's switch back to character mode may still be running when
// the stop key's way out begins; the way out waits for it, so its own switch
// to line mode is the last one before the stop.
TEST(CuiModes, TheWayOutWaitsForAModeSwitchInProgress) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> log;
  bool began = false, release = false;
  auto record = [&](std::string entry) {
    std::lock_guard<std::mutex> hold(mu);
    log.push_back(std::move(entry));
  };
  cui::SetSink([&](std::string_view s) { record("write " + std::string(s)); });
  proc::SetRunner([&](const std::string& program, const std::vector<std::string>& args, std::string*) {
    std::string call = program;
    for (const auto& a : args) call += " " + a;
    record("begin " + call);
    // Holds the reader in the middle of its switch until the test sets release. Entries are
    // recorded before and after mu is taken here, never inside, because the mutex cannot be locked
    // twice by one thread.
    if (call == "stty cbreak -echo") {
      std::unique_lock<std::mutex> hold(mu);
      began = true;
      cv.notify_all();
      cv.wait(hold, [&] { return release; });
    }
    record("end " + call);
    return 0;
  });
  std::thread reader([] { cui::SetCharMode(); });
  {
    // The reader must be inside stty before the way out starts, or the way out might go first and
    // have nothing to wait for.
    std::unique_lock<std::mutex> hold(mu);
    cv.wait(hold, [&] { return began; });
  }
  std::atomic<pid_t> wayOutTid{0};
  std::thread wayOut([&] {
    wayOutTid = ::gettid();
    cui::CleanupTerm();
  });
  while (wayOutTid == 0) std::this_thread::yield();
  // EXPECT and not ASSERT: after a failure the reader still has to be released and both threads
  // joined.
  EXPECT_TRUE(waitsForALock(wayOutTid)) << "the way out never waited";
  {
    std::lock_guard<std::mutex> hold(mu);
    release = true;
    cv.notify_all();
  }
  reader.join();
  wayOut.join();
  cui::SetSink(nullptr);
  proc::SetRunner(nullptr);
  ASSERT_GE(log.size(), 4u);
  // The first output of the way out, "\033[500B", must come after the end of the reader's stty and
  // its hiding of the cursor. Without the wait it would stand before that end.
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4),
            (std::vector<std::string>{"begin stty cbreak -echo", "end stty cbreak -echo",
                                      "write \033[?25l", "write \033[500B"}));
}

TEST_F(CuiTest, GetchReturnsFirstCodePointOfOneRead) {
  const int w = feedInput();
  send(w, "\xc3\xa9");
  EXPECT_EQ(cui::Getch(), char32_t{0xE9});
  send(w, "\033[A");
  // A cursor key arrives as three bytes in one read. Getch returns the escape and drops "[A", so
  // the next call waits for a new key instead of returning "[".
  EXPECT_EQ(cui::Getch(), char32_t{0x1B});
  send(w, "j");
  EXPECT_EQ(cui::Getch(), U'j') << "the rest of the cursor key was dropped";
  send(w, "\xff");
  EXPECT_EQ(cui::Getch(), char32_t{0xFFFD});
  closeFd(w);
  // End of input is reported as "@", and a byte that is not UTF-8, above, as U+FFFD, so the caller
  // gets a character in either case.
  EXPECT_EQ(cui::Getch(), U'@');
  EXPECT_TRUE(log.empty()) << "Getch changes no mode";
}

TEST(CuiWrite, ConcurrentWritesNeverOverlapInTheSink) {
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::size_t bytes = 0;
  cui::SetSink([&](std::string_view s) {
    // fetch_add returns the count before this call, so anything but 0 means another thread is in
    // the sink. The yield below gives the others a chance to get in. bytes is a plain number and
    // itself relies on the calls being one at a time.
    if (inside.fetch_add(1) != 0) overlapped = true;
    bytes += s.size();
    std::this_thread::yield();
    inside.fetch_sub(1);
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([] {
      for (int i = 0; i < 2000; ++i) cui::Write("0123456789");
    });
  for (auto& t : writers) t.join();
  cui::SetSink(nullptr);
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(bytes, 4u * 2000u * 10u);
}

// The default writer on a non-blocking pipe standing in for standard output:
// partial writes and EAGAIN must not lose or repeat bytes.
TEST(CuiWrite, DefaultWriterDeliversEverythingThroughPartialWrites) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // Only the write end stops blocking; the reads below still wait for data.
  ASSERT_EQ(::fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
  // Text still buffered for standard output has to leave now, or it would end up in the pipe among
  // the test's bytes.
  std::fflush(stdout);
  const int savedOut = ::dup(1);
  ASSERT_GE(savedOut, 0);
  ASSERT_EQ(::dup2(p[1], 1), 1);
  std::string big;
  // A repeating alphabet shows lost or doubled blocks: 8192 leaves a remainder of 2 when divided
  // by 26, so a missing block of that size shifts every letter after it.
  for (int i = 0; i < 300000; ++i) big += static_cast<char>('a' + i % 26);
  std::atomic<bool> written{false};
  std::thread writer([&] {
    cui::Write(big);
    // Tells the loop to stop waiting for a full pipe; the last bytes do not fill it, and the loop
    // would otherwise wait for ever.
    written = true;
  });
  // Each read waits until the pipe is full, so every write after the first
  // meets a full pipe and ends short or with EAGAIN.
  const int capacity = ::fcntl(p[0], F_GETPIPE_SZ);
  std::string got;
  char buf[8192];
  while (got.size() < big.size()) {
    while (!written && unread(p[0]) < capacity) std::this_thread::yield();
    const ssize_t n = ::read(p[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  writer.join();
  ::dup2(savedOut, 1);
  ::close(savedOut);
  ::close(p[0]);
  ::close(p[1]);
  // Checked after standard output is back, so a failure report does not go into the pipe. The
  // comparison below is a plain truth test, which keeps 300000 letters out of the report.
  EXPECT_EQ(got.size(), big.size());
  EXPECT_TRUE(got == big);
}

}  // namespace
