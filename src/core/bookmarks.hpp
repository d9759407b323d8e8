/*
 * Keeps bookmarks as two parallel vectors, where Titles[i] belongs to Links[i], along with the
 * open, focus and scroll state used to draw them.
 */
#pragma once
// The user's saved addresses and the side panel's state.
#include <string>
#include <vector>

#include "text/result.hpp"

struct Bookmarks {
  bool IsOpen = false;
  bool IsFocused = false;
  int Position = 0;
  // Add() and Delete() set it to the size of Links.
  int Length = 0;
  std::vector<std::string> Titles;
  std::vector<std::string> Links;

  Result<std::string> Add(const std::vector<std::string>& v);
  Result<std::string> Delete(long long i);
  std::vector<std::string> List() const;
  std::string IniDump() const;
  std::vector<std::string> Render(int termwidth, int termheight) const;
  void ToggleOpen();
  void ToggleFocused();
};
