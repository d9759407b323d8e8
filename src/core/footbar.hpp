#pragma once
#include <string>

struct Footbar {
  std::string PercentRead = "---";
  std::string Render(int termWidth, int position, const std::string& theme) const;
  void SetPercentRead(int p);
};

// The read percentage of a page of n wrapped lines scrolled to s on a terminal
// of height rows: 100 when the page fits, otherwise (s + height - 3) / n * 100
// in single precision, truncated (29 of 100 lines at scroll 8 on 24 rows: 29).
int ReadPercent(int s, int height, int n);
