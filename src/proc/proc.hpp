#pragma once
// Outside programs: the one way to start one (from an argument vector, never
// through a shell, with a clean signal state), the one description of how one
// ended, and a wait that a signal does not cut short.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "text/result.hpp"

namespace proc {

// Where one standard stream of the child goes: the browser's own, /dev/null,
// or a descriptor of the caller's (the caller closes its own copy).
struct Stream {
  enum Kind { Inherit, Null, Fd } kind = Inherit;
  int fd = -1;
};
inline Stream DevNull() { return {Stream::Null}; }
inline Stream ToFd(int fd) { return {Stream::Fd, fd}; }

enum class Group {
  Inherit,     // the browser's own process group
  Foreground,  // a group of its own that takes the terminal (standard input) before it runs
  Session,     // a session of its own: no controlling terminal, no keyboard signals
};

struct SpawnOptions {
  Stream in, out, err;
  Group group = Group::Inherit;
  // The keyboard's signals (interrupt, quit, stop) stay blocked in the child.
  bool keyboardSignalsBlocked = false;
  // The child runs in the C locale (LC_ALL=C), the rest of the environment
  // as the browser's.
  bool cLocale = false;
};

// Starts program (looked up on PATH) with args after its name. The child starts
// with an empty signal mask (unless keyboardSignalsBlocked) and every signal at
// its default action: the browser blocks its watched signals in all threads,
// and a program that inherited that mask could not be interrupted or stopped.
// The error is the system's text for why it could not start.
Result<pid_t> Spawn(const std::string& program, const std::vector<std::string>& args,
                    const SpawnOptions& how = {});

// How a child that waitpid reported ended: "exit status N", "signal: NAME" or
// "ended abnormally".
std::string DescribeStatus(int status);

// waitpid, begun again whenever a signal interrupts it; the result and errno
// are those of the last call.
pid_t Wait(pid_t pid, int& status, int options = 0);

// Runs one of the browser's own terminal helpers (stty, tput) with the terminal
// as its standard input and output and its standard error discarded, and waits
// for it. The keyboard's signals stay blocked in it: a Ctrl-Z typed while it
// runs goes to the browser alone and cannot leave the helper stopped while the
// browser waits for it, terminal lock held. It runs in the C locale: what it
// says is discarded and what it prints is digits or terminal sequences, so
// the user's locale would only cost it the loading of its files. Returns the
// exit status (-1 when it could not run or was ended by a signal). When
// capture is given the standard output is collected there instead.
using Runner = std::function<int(const std::string& program,
                                 const std::vector<std::string>& args,
                                 std::string* capture)>;
int Run(const std::string& program, const std::vector<std::string>& args,
        std::string* capture = nullptr);
void SetRunner(Runner runner);  // tests; nullptr restores the default

}  // namespace proc
