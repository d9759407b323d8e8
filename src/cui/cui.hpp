#pragma once
// Terminal control: modes through stty and tput, the named control sequences,
// cursor and erase sequences, the terminal's foreground job, key and line
// input, the ordered way out, and the bookmark panel's frame characters.
// Nothing else in the program changes the terminal's modes or builds a
// control sequence.
#include <sys/types.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "text/result.hpp"

namespace cui {

// ---- the one output writer ------------------------------------------------
// All terminal output of the program goes through Write. By default it writes
// straight to standard output, unbuffered; one Write never interleaves with
// another. Tests install their own sink.
using Sink = std::function<void(std::string_view)>;
void Write(std::string_view s);
// Whether the terminal has taken what was written before, so that a short
// Write goes out without waiting. Always true for a sink.
bool HasRoom();
void SetSink(Sink sink);   // an empty function restores the default

// ---- named sequences --------------------------------------------------------
// Every control sequence the program itself sends is one of these or comes from
// the cursor, erase and title operations below. Text from a page keeps its own
// colour sequences only in the "color" theme; that is the page's, not ours.
namespace seq {
inline constexpr char Plain[] = "\033[0m";  // every attribute off
inline constexpr char Reverse[] = "\033[7m";
inline constexpr char ReverseOff[] = "\033[27m";
inline constexpr char Dim[] = "\033[2m";
inline constexpr char DimReverse[] = "\033[2;7m";
inline constexpr char ReverseNotDim[] = "\033[7;22m";
inline constexpr char ErrorBar[] = "\033[41;1;7m";  // red, bold, reversed
inline constexpr char ErrorText[] = "\033[31;1m";   // red, bold
inline constexpr char HideCursor[] = "\033[?25l";
inline constexpr char ShowCursor[] = "\033[?25h";
inline constexpr char SaveTitle[] = "\033[22;0t";
inline constexpr char RestoreTitle[] = "\033[23;0t";
}  // namespace seq

// ---- input ---------------------------------------------------------------------
void SetInputFd(int fd);  // tests; default 0

// A failed stty: the program cannot work without its input mode.
struct TermError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Whether the terminal shows what is typed on a line; a secret is read with
// nothing shown.
enum class Echo : bool { Off, On };

// Frame characters of the bookmark panel, one column each.
extern const std::map<std::string, std::string> Shapes;

void InitTerm();                 // SetCharMode, tput rmam, tput smcup
// Program mode for a prompt that still waits for its line after the process
// was stopped: as InitTerm, but with line input, so what was typed before the
// stop stays in the terminal's line editor.
void InitTermForLine(Echo echo = Echo::On);
// Back to the shell's terminal state. Every step runs even when stty fails;
// the TermError is thrown after the last one.
void CleanupTerm();
[[noreturn]] void Exit(int exitCode, const std::string& msg);
// The way out after a failure the program cannot go on from (a failed stty,
// an internal error, memory run out): the terminal restored as by Exit, then
// "marrowfern: " and what failed on standard error, and FailureStatus.
inline constexpr int FailureStatus = 70;
[[noreturn]] void Fail(std::string_view what);
// What failed, for the exception being handled (inside a catch block, or a
// terminate handler): its what(), "out of memory" for std::bad_alloc,
// "unexpected failure" for any other or none. It lasts as the exception does.
std::string_view FailureText();
// Fail with FailureText().
[[noreturn]] void FailFromException();
// The stop key's action: CleanupTerm, then the process stops itself. Returns
// once it has been continued. A mode switch still running (a line just read
// going back to character mode) finishes first, and none runs in between, so
// the shell always gets line input with echo.
void Suspend();
void SetCharMode();              // stty cbreak -echo; hide the cursor. Throws TermError.
void SetLineMode(Echo echo = Echo::On);  // stty -cbreak echo (or -echo). Throws TermError.
void Tput(const std::string& opt);
void MoveCursorTo(int row, int col);
// The sequences that move the cursor and that erase, by direction ("up",
// "down", "left", "right"; erasing also "line" and "screen"), for a caller
// that composes them into one write. An unknown direction gives "".
std::string CursorTo(int row, int col);
std::string CursorToward(std::string_view dir, int amount);
std::string_view Erasure(std::string_view dir);
// Saves the terminal's title and sets it to title; Exit restores it.
void SetTitle(std::string_view title);
// The first code point of one read from the input; what else that read
// delivered (the rest of a cursor key's sequence) is dropped. '@' when the
// read fails.
char32_t Getch();
// One typed line without its "\n", read in line mode; character mode comes
// back afterwards even when the read fails ("EOF" or the system's error text).
Result<std::string> GetLine(const std::string& prefix, Echo echo = Echo::On);

// ---- whether the terminal can run the program -------------------------------
// The directories where terminal descriptions are looked for, in order:
// $TERMINFO, ~/.terminfo, $TERMINFO_DIRS (an empty entry stands for the
// system's), then the system's own.
std::vector<std::string> TerminfoDirs();
// Why a terminal of type term cannot show the program, or "" when it can:
// no type at all, "dumb", a type none of dirs describes, or one that cannot
// move its cursor. Reads files only; runs nothing and writes nothing.
std::string TerminalProblem(std::string_view term, const std::vector<std::string>& dirs);
// Whether a compiled terminal description has cursor addressing ("cup").
bool CanAddressCursor(std::string_view compiled);

// ---- the terminal's foreground job -----------------------------------------
// Whether the browser is the foreground job of the terminal on standard input;
// only then may it hand the terminal to a program it starts.
bool OwnsTerminal();
// Makes process group pgid the terminal's foreground job (also from the
// background, where this would otherwise raise SIGTTOU).
void GiveTerminal(pid_t pgid);

// Exit ends the process through this hook (default std::_Exit, which runs no
// static destructors while other threads live). Tests replace it with a hook
// that throws; should a hook return, the process ends with std::_Exit anyway.
void SetExitHook(std::function<void(int)> hook);

}  // namespace cui
