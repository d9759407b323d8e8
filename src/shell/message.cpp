// The message line's text and its row.
#include "shell/message.hpp"

#include "core/url.hpp"
#include "cui/cui.hpp"
#include "text/text.hpp"

void MessageLine::Set(const std::string& msg, bool isError) {
  isError_ = isError;
  text_ = text::Visible(EscapeTabs(msg));
}

void MessageLine::Clear() {
  isError_ = false;
  text_.clear();
}

// Plain is added only where a style was opened: an error in every theme, other text just in the
// bar themes. Elsewhere an ordinary message is bare text. A negative width is fitted as 0 columns.
std::string MessageLine::Row(std::string_view visible, bool isError, const std::string& theme, int widthCols) {
  const bool barTheme = theme == "normal" || theme == "color";
  std::string out = isError ? (barTheme ? cui::seq::ErrorBar : cui::seq::ErrorText)
                            : (barTheme ? cui::seq::Reverse : "");
  out += text::Fit(visible, widthCols > 0 ? widthCols : 0);
  if (isError || barTheme) out += cui::seq::Plain;
  return out;
}
