/*
 * Draws title and address as one bar, cut to width.
 */
#pragma once
#include <string>

struct Headbar {
  std::string title;
  std::string url;
  std::string Render(int width, const std::string& theme) const;
};
