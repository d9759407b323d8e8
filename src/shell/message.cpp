// The message line's text and its row.
#include "shell/message.hpp"

#include "core/url.hpp"
#include "cui/cui.hpp"
#include "text/text.hpp"

namespace {

struct MessageStyle {
  std::string_view in;
  std::string_view out;
};

MessageStyle messageStyle(const std::string& theme, bool isError) {
  bool barTheme = theme == "normal" || theme == "color";
  if (isError) {
    return barTheme ? MessageStyle{cui::seq::ErrorBar, cui::seq::Plain}
                    : MessageStyle{cui::seq::ErrorText, cui::seq::Plain};
  }
  return barTheme ? MessageStyle{cui::seq::Reverse, cui::seq::Plain} : MessageStyle{"", ""};
}

}  // namespace

void MessageLine::Set(const std::string& msg, bool isError) {
  isError_ = isError;
  text_ = text::Visible(EscapeTabs(msg));
}

void MessageLine::Clear() {
  isError_ = false;
  text_.clear();
}

std::string MessageLine::Row(std::string_view visible, bool isError, const std::string& theme, int widthCols) {
  MessageStyle style = messageStyle(theme, isError);
  std::string out(style.in);
  out += text::Fit(visible, widthCols > 0 ? widthCols : 0);
  out += style.out;
  return out;
}
