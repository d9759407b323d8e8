/*
 * Turns a program name, its arguments and an output stream into one proc::Spawn call, and puts the
 * program's name into any error.
 */
#include "http/process.hpp"

namespace http {

Result<pid_t> spawnProgram(const std::string& program, const std::vector<std::string>& args,
                           proc::Stream out) {
  proc::SpawnOptions how;
  how.in = proc::DevNull();
  how.out = out;
  how.err = proc::DevNull();
  how.group = proc::Group::Session;
  Result<pid_t> pid = proc::Spawn(program, args, how);
  if (!pid) return Err("could not run " + program + ": " + pid.error());
  return pid;
}

}  // namespace http
