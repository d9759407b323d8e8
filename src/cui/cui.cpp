// Placeholder implementations; the real ones replace these.
#include "cui/cui.hpp"

#include <unistd.h>

#include <cstdlib>

namespace cui {
namespace {
Sink sink;
}
const std::map<std::string, std::string> Shapes = {};
void Write(std::string_view s) { if (sink) sink(s); else { auto r = ::write(1, s.data(), s.size()); (void)r; } }
void SetSink(Sink s) { sink = std::move(s); }
void ResetSink() { sink = nullptr; }
int Run(const std::string&, const std::vector<std::string>&, std::string*) { return 0; }
void SetRunner(Runner) {}
void ResetRunner() {}
void SetInputFd(int) {}
void InitTerm() {}
void CleanupTerm() {}
void Exit(int exitCode, const std::string&) { std::_Exit(exitCode); }
void SetCharMode() {}
void SetLineMode() {}
void Tput(const std::string&) {}
void MoveCursorTo(int, int) {}
void moveCursorToward(const std::string&, int) {}
void Clear(const std::string&) {}
char32_t Getch() { return U'@'; }
Result<std::string> GetLine(const std::string&) { return Err("not available"); }
void SetExitHook(std::function<void(int)>) {}
}  // namespace cui
