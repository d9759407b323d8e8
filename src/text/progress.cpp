#include "text/progress.hpp"

namespace text {

std::string Amount(std::uint64_t bytes) {
  struct Unit {
    std::uint64_t size;
    const char* name;
  };
  static constexpr Unit units[] = {{1000 * 1000, " MB"}, {1000, " KB"}};
  for (const Unit& u : units) {
    if (bytes < u.size) continue;
    // Tenths of the unit, cut down.
    const std::uint64_t tenths = bytes / (u.size / 10);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + u.name;
  }
  return std::to_string(bytes) + " B";
}

std::string ArrivedText(std::uint64_t bytes, std::uint64_t total) {
  // A server that sends more than it announced announced the wrong length.
  if (total == 0 || bytes > total) return Amount(bytes);
  // bytes <= total here; the product stays in range for any reply the
  // program would keep.
  const std::uint64_t percent =
      total > UINT64_MAX / 100 ? bytes / (total / 100) : bytes * 100 / total;
  return Amount(bytes) + " of " + Amount(total) + " (" + std::to_string(percent) + "%)";
}

}  // namespace text
