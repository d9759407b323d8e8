/*
 * Builds the bar's text from a position and a stored percentage, which reads "---" until
 * SetPercentRead replaces it; ReadPercent computes such a percentage but stores nothing.
 */
#include "core/footbar.hpp"

#include <algorithm>
#include <string>

#include "cui/cui.hpp"
#include "text/text.hpp"

std::string Footbar::Render(int termWidth, int position, const std::string& theme) const {
  // The slot has at least two digits.
  const int slot = position + 1;
  const std::string zero = slot >= 0 && slot < 10 ? "0" : "";
  std::string pre = "HST: (" + zero + std::to_string(slot) + ") - - - " +
                    text::Pad(PercentRead, 4, -1, false) + " Read ";
  // One column is held back for the space added after the field.
  int width = termWidth - 1 < 0 ? 0 : termWidth - 1;
  std::string field = text::Pad(pre, width, width, false);
  if (theme == "inverse") return cui::seq::Reverse + field + " " + cui::seq::Plain;
  return cui::seq::Plain + field + " ";
}

void Footbar::SetPercentRead(int p) {
  PercentRead = std::to_string(std::clamp(p, 0, 100)) + "%";
}

int ReadPercent(int s, int height, int n) {
  int rows = height - 3;
  if (n < rows || n <= 0) return 100;
  // Single precision on purpose: 29 of 100 lines reads 29, double would give 28.
  float shown = static_cast<float>(s + rows);
  float pct = shown / static_cast<float>(n) * 100.0f;
  // Both bounds are checked before the conversion to int; a negative s or a height under 3 can
  // make pct negative.
  if (!(pct < 100.0f)) return 100;
  if (pct < 0.0f) return 0;
  return static_cast<int>(pct);
}
