#pragma once
// What a protocol module hands back for display: text and its numbered links
// (link n is element n - 1).
#include <string>
#include <vector>

struct Document {
  std::string Text;
  std::vector<std::string> Links;
};
