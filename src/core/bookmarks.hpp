#pragma once
// The user's saved addresses and the side panel's state.
#include <cstddef>
#include <string>
#include <vector>

#include "text/result.hpp"

class Bookmarks {
 public:
  Result<std::string> Add(const std::vector<std::string>& v);
  Result<std::string> Delete(long long i);
  // Takes the list of from and keeps this panel's state.
  void TakeEntries(Bookmarks from);

  int Length() const { return static_cast<int>(marks_.size()); }
  const std::string& Title(std::size_t i) const { return marks_[i].title; }
  const std::string& Link(std::size_t i) const { return marks_[i].link; }
  std::vector<std::string> List() const;
  std::string IniDump() const;

  bool IsOpen() const { return open_; }
  bool IsFocused() const { return focused_; }  // only while open
  void ToggleOpen();
  void ToggleFocused();
  // The bookmark shown in the panel's first body row; it may lie outside the
  // list, where the rows are left empty.
  int Position() const { return position_; }
  void ScrollTo(int first) { position_ = first; }
  std::vector<std::string> Render(int termwidth, int termheight) const;

 private:
  bool open_ = false;
  bool focused_ = false;
  int position_ = 0;
  struct Mark {
    std::string title;
    std::string link;
  };
  std::vector<Mark> marks_;
};
