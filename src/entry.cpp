// Program entry: flags, terminal mode, the client, the two background tasks,
// the first visit and the endless key loop.
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "shell/client.hpp"
#include "cui/cui.hpp"
#include "dump/dump.hpp"
#include "flags.hpp"
#include "load/load.hpp"
#include "local/local.hpp"
#include "shell/settings.hpp"
#include "sys/sys.hpp"

namespace {

void writeFd(int fd, const std::string& s) { (void)local::WriteAll(fd, s); }

sigset_t watchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTSTP, SIGCONT, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
  return set;
}

// An ending signal leaves as quitting does, with status 128 + its number. The
// terminal may be gone (a closed window sends the hang-up), so restoring it
// is given a moment and no more: whatever it waits on, the process ends.
[[noreturn]] void endBySignal(client& c, int sig) {
  const int status = 128 + sig;
  auto hold = c.Settings().FinishSaving();
  std::thread([status] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::_Exit(status);
  }).detach();
  cui::Exit(status, "");
}

// Stop, continue and the ending signals arrive here, one at a time, never in
// a handler: the terminal is restored and repainted under the client lock.
// An ending signal does not wait for that lock, which a page being loaded or
// a prompt holds.
[[noreturn]] void handleSignals(sigset_t set) {
  client& c = TheClient();
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    try {
      if (sig != SIGTSTP && sig != SIGCONT) endBySignal(c, sig);
      std::lock_guard<std::mutex> hold(c.Lock());
      if (sig == SIGTSTP)
        cui::Suspend();
      else
        c.Resume();
    } catch (...) {
      cui::FailFromException();
    }
  }
}

[[noreturn]] void pollSize() {
  try {
    TheClient().PollSize();
  } catch (...) {
    cui::FailFromException();
  }
}

}  // namespace

int main(int argc, char** argv) {
  sys::GiveBackLargeBlocks();
  FlagOutcome parsed = ParseFlags(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.kind != FlagOutcome::Ok) {
    if (parsed.kind == FlagOutcome::Error) writeFd(2, parsed.diagnostic + "\n");
    writeFd(1, HelpText());
    writeFd(2, FlagList());
    return 2;
  }
  const Flags& flags = parsed.flags;
  if (flags.version) {
    writeFd(1, "Marrowfern " + version + " - build " + build + "\n");
    return 0;
  }

  // A dump writes to standard output and never touches the terminal, not
  // even to fail.
  if (flags.dump || flags.source) {
    return dump::Run(flags.dump ? dump::Form::LaidOut : dump::Form::Source, flags.rest.front(),
                     flags.widthCols);
  }

  // An exception that leaves a thread no guard covers ends the program as
  // one caught by the guard does.
  std::set_terminate([] { cui::FailFromException(); });

  // Blocked here, before any thread exists, so that every thread inherits the
  // mask and only the watcher ever takes these signals.
  sigset_t set = watchedSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  // The start address is fetched while the terminal is set up and the
  // configuration read.
  std::unique_ptr<load::Load> early = flags.rest.empty() ? nullptr : load::Early(flags.rest.front());

  // The client and its default settings (a user-database lookup) are made
  // while stty and tput set the terminal up; the configuration file is read
  // after them, so that what the reading writes or reports comes once the
  // terminal is set up. Every way out of main waits for it.
  std::unique_ptr<client> made;
  std::exception_ptr makingFailed;
  std::jthread making([&made, &makingFailed] {
    try {
      made = MakeClient("  ((( Marrowfern )))  ");
    } catch (...) {
      makingFailed = std::current_exception();
    }
  });
  // Checked beside the early tasks, which touch no terminal, so that a start
  // on a terminal that can show the program waits for nothing more.
  const char* term = std::getenv("TERM");
  if (std::string why = cui::TerminalProblem(term == nullptr ? "" : term, cui::TerminfoDirs());
      !why.empty()) {
    writeFd(2, "marrowfern: cannot run on this terminal: " + why +
                   ".\nmarrowfern -dump ADDRESS writes a document without a terminal.\n");
    return 1;
  }
  try {
    cui::InitTerm();
  } catch (const std::exception& e) {
    writeFd(2, std::string("marrowfern: cannot set up the terminal: ") + e.what() + "\n");
    return 1;
  }
  if (flags.title) cui::SetTitle("Marrowfern");
  making.join();

  try {
    if (makingFailed) std::rethrow_exception(makingFailed);
    SetClient(std::move(made));
    client& c = TheClient();
    c.Settings().Load();
    std::thread(handleSignals, set).detach();
    c.FirstSize();
    std::thread(pollSize).detach();
    {
      std::lock_guard<std::mutex> hold(c.Lock());
      if (early) early->WrapFor(c.FirstWrapForScreen());
      c.Adopt(std::move(early));
      c.Visit(flags.rest.empty() ? c.Settings().Get("homeurl") : flags.rest.front());
    }
    for (;;) c.TakeControlInput();
  } catch (...) {
    cui::FailFromException();
  }
}
