#pragma once
// The message line: the row above the foot bar that tells what happened, an
// error or not.
#include <string>
#include <string_view>

class MessageLine {
 public:
  // Messages carry server errors and addresses from links: the text is kept
  // as text::Visible makes it, so no control character of theirs reaches the
  // terminal.
  void Set(const std::string& msg, bool isError);
  void Clear();
  const std::string& Text() const { return text_; }
  bool IsError() const { return isError_; }

  // The row as the theme shows it, fitted to widthCols columns.
  std::string Render(const std::string& theme, int widthCols) const { return Row(text_, isError_, theme, widthCols); }
  // The row for visible, text already made visible.
  static std::string Row(std::string_view visible, bool isError, const std::string& theme, int widthCols);

 private:
  std::string text_;
  bool isError_ = false;
};
