#include "text/progress.hpp"

namespace text {
namespace {

// Cut (never rounded) down, so that it never shows more than has arrived.
std::string amount(std::uint64_t bytes) {
  const auto tenths = [bytes](std::uint64_t unit, const char* name) {
    const std::uint64_t t = bytes / (unit / 10);
    return std::to_string(t / 10) + "." + std::to_string(t % 10) + name;
  };
  if (bytes >= 1000 * 1000) return tenths(1000 * 1000, " MB");
  if (bytes >= 1000) return tenths(1000, " KB");
  return std::to_string(bytes) + " B";
}

}  // namespace

std::string ArrivedText(std::uint64_t bytes, std::uint64_t total) {
  // A server that sends more than it announced announced the wrong length.
  if (total == 0 || bytes > total) return amount(bytes);
  // bytes <= total here; the product stays in range for any reply the
  // program would keep.
  const std::uint64_t percent =
      total > UINT64_MAX / 100 ? bytes / (total / 100) : bytes * 100 / total;
  return amount(bytes) + " of " + amount(total) + " (" + std::to_string(percent) + "%)";
}

}  // namespace text
