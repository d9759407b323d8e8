#pragma once
// The screen: the terminal's size as last read, the two bars, and the frame
// composed from them, the page's rows, the bookmark panel and the message row.
#include <string>
#include <utility>

#include "core/bookmarks.hpp"
#include "core/footbar.hpp"
#include "core/headbar.hpp"
#include "core/pages.hpp"

class Screen {
 public:
  explicit Screen(std::string title) { top_.title = std::move(title); }

  int Height() const { return height_; }
  int Width() const { return width_; }
  int BodyRows() const { return height_ - 3; }
  // Nothing is drawn before the first size reading.
  bool Sized() const { return height_ > 0 && width_ > 0; }
  void Resize(int rows, int cols) {
    height_ = rows;
    width_ = cols;
  }

  Headbar& TopBar() { return top_; }
  Footbar& FootBar() { return foot_; }

  // The whole frame, written after homing the cursor: top, the body's rows
  // from lines (beside marks' panel when it is open), message (a row as the
  // message line renders it) and foot at history position.
  std::string Compose(const std::string& theme, const Headbar& top, const LinesView& lines,
                      const Bookmarks& marks, const std::string& message, const Footbar& foot,
                      int position) const;

 private:
  int height_ = 0;
  int width_ = 0;
  Headbar top_;
  Footbar foot_;
};
