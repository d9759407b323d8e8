#pragma once
// The message line while a long load runs.
#include <chrono>
#include <cstdint>
#include <string>

#include "core/url.hpp"
#include "load/load.hpp"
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
  // Draws the line for bytes and total, if it is due and says something new;
  // nothing before the first byte. For a reply read on this same task.
  void Reached(std::uint64_t bytes, std::uint64_t total) override;
  // When Reached next draws.
  Clock::time_point Due() const { return due_; }

 private:
  client& c_;
  std::string message_;
  std::chrono::milliseconds step_;
  Clock::time_point due_;
  std::string shown_;
};

// What a visit shows while its load runs: the meter, and the first screen of
// a long text drawn ahead of the reply's end (client::DrawAhead). Made and
// used by the task that holds the client lock.
class VisitWatch final : public load::Watch {
 public:
  VisitWatch(client& c, const Url& u) : c_(c), u_(u), meter_(c, "Loading...") {}
  void FirstScreen(const WrappedLines& rows, std::size_t lines) override;
  void Arrived(std::uint64_t bytes, std::uint64_t total) override { meter_.Reached(bytes, total); }
  Clock::time_point Due() const override { return meter_.Due(); }
  // Shows error as the load's failure. A frame drawn ahead is taken off
  // again: the screen is what the failure would have left without it.
  void Failed(const std::string& error);

 private:
  client& c_;
  const Url& u_;
  LoadMeter meter_;
  bool drawnAhead_ = false;
};
