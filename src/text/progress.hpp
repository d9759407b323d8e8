#pragma once
// How much of a reply has arrived: told while it arrives, and written out
// for the message line.
#include <cstdint>
#include <string>

namespace text {

// Told on the task that reads a reply, after each read that brought bytes:
// it is told often, so it must be cheap. bytes is the reply so far; total
// the length the server announced ahead, 0 when it announced none.
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void Reached(std::uint64_t bytes, std::uint64_t total) = 0;
};

// An amount in decimal units with one decimal, cut down: "512 B", "48.8 KB",
// "3.2 MB"; where a total is known and not yet passed, the total and the
// whole percentage reached too: "3.2 MB of 10.0 MB (32%)".
std::string ArrivedText(std::uint64_t bytes, std::uint64_t total);

}  // namespace text
