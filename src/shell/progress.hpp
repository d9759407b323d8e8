#pragma once
// The message line while a long load runs.
#include <chrono>
#include <cstdint>
#include <string>

#include "text/progress.hpp"

struct client;

// Once a load has run for quiet, the message line shows how much has arrived
// after the message the load began with ("Loading... 3.2 MB"), at most once
// a step and only when the terminal has taken the line before: a slow
// terminal is sent fewer lines, never a queue of them. It lives on the task
// that holds the client lock, the one that may draw.
class LoadMeter final : public text::Progress {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds Quiet{500};
  static constexpr std::chrono::milliseconds Step{250};

  LoadMeter(client& c, std::string message, std::chrono::milliseconds quiet = Quiet,
            std::chrono::milliseconds step = Step);
  // For a reply read on this same task: draws once due.
  void Reached(std::uint64_t bytes, std::uint64_t total) override;
  // Draws the line for bytes and total, if it is due and says something new;
  // nothing before the first byte.
  void Show(std::uint64_t bytes, std::uint64_t total);
  // When Show next draws.
  Clock::time_point Due() const { return due_; }

 private:
  client& c_;
  std::string message_;
  std::chrono::milliseconds step_;
  Clock::time_point due_;
  std::string shown_;
};
