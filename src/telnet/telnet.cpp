#include "telnet/telnet.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "cui/cui.hpp"
#include "proc/proc.hpp"
#include "text/text.hpp"

namespace telnet {
namespace {

const std::string errorPrefix = "Telnet error response: ";

// Waits for the end. A stopped child (a suspend key, or a read before it was
// given the terminal where it cannot take the terminal itself) is handed the
// terminal again and continued: there is no shell here to resume it later.
Result<int> waitFor(pid_t pid, bool ownGroup) {
  int status = 0;
  while (proc::Wait(pid, status, WUNTRACED) >= 0) {
    if (!WIFSTOPPED(status)) return status;
    if (ownGroup) cui::GiveTerminal(pid);
    ::kill(ownGroup ? -pid : pid, SIGCONT);
  }
  return Err(std::strerror(errno));
}

Status runOnTerminal(const std::string& program, const std::vector<std::string>& args) {
  const bool ownGroup = cui::OwnsTerminal();
  proc::SpawnOptions how;
  if (ownGroup) how.group = proc::Group::Foreground;
  auto pid = proc::Spawn(program, args, how);
  if (!pid) {
    // A child that failed to run may have taken the terminal first.
    if (ownGroup) cui::GiveTerminal(::getpgrp());
    return Err(program + ": " + pid.error());
  }
  if (ownGroup) cui::GiveTerminal(*pid);
  auto status = waitFor(*pid, ownGroup);
  if (ownGroup) cui::GiveTerminal(::getpgrp());
  if (!status) return Err(status.error());
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return Ok();
  return Err(proc::DescribeStatus(*status));
}

void restoreTerminal() {
  cui::Tput("reset");
  cui::InitTerm();
}

}  // namespace

Result<std::string> StartSession(const std::string& host, const std::string& port,
                                 const std::string& program) {
  // The program would read these as options.
  if (host.starts_with("-"))
    return Err(errorPrefix + "host name " + text::Quote(host) + " begins with \"-\"");
  if (port.starts_with("-"))
    return Err(errorPrefix + "port " + text::Quote(port) + " begins with \"-\"");

  cui::Write(std::string(cui::Erasure("screen")) + cui::CursorTo(0, 0));
  Status ran;
  try {
    ran = runOnTerminal(program, {host, port});
  } catch (...) {
    restoreTerminal();
    throw;
  }
  restoreTerminal();
  if (!ran) return Err(errorPrefix + ran.error());
  return std::string("Telnet session terminated");
}

}  // namespace telnet
