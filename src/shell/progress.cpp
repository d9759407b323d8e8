/*
 * Limits how often a running load redraws its message and cleans up when a load fails. Reached
 * moves its deadline on even when it draws nothing. FirstScreen sets the flag by which Failed
 * chooses between a full redraw and the message line.
 */
#include "shell/progress.hpp"

#include <utility>

#include "cui/cui.hpp"
#include "shell/client.hpp"

LoadMeter::LoadMeter(client& c, std::string message, std::chrono::milliseconds quiet,
                     std::chrono::milliseconds step)
    : c_(c), message_(std::move(message)), step_(step), due_(Clock::now() + quiet) {}

void LoadMeter::Reached(std::uint64_t bytes, std::uint64_t total) {
  // The one cost on every read that is not due: a look at the clock.
  const Clock::time_point now = Clock::now();
  if (now < due_) return;
  due_ = now + step_;
  if (bytes == 0) return;
  std::string line = message_ + " " + text::ArrivedText(bytes, total);
  if (line == shown_ || !cui::HasRoom()) return;
  c_.ShowMessage(line, false);
  // Remembered only after drawing, so a line skipped for want of room can still appear later.
  shown_ = std::move(line);
}

void VisitWatch::Failed(const std::string& error) {
  c_.SetMessage(error, true);
  if (drawnAhead_) {
    c_.DrawWithoutAhead();
  } else {
    c_.DrawMessage();
  }
}

void VisitWatch::FirstScreen(const WrappedLines& rows, std::size_t lines) {
  c_.DrawAhead(u_, rows, lines);
  drawnAhead_ = true;
}
