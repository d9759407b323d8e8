// The whole screen in one write, the message line, and the size poller.
#include <algorithm>
#include <charconv>
#include <climits>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "shell/client.hpp"
#include "cui/cui.hpp"
#include "proc/proc.hpp"
#include "text/text.hpp"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Characters taken by escape sequences (ESC "[", digits and semicolons, one
// ASCII letter): they take no columns, so a row's padding grows by this much.
int escapeLength(std::string_view s) {
  int total = 0;
  std::size_t i = 0;
  while (i + 1 < s.size()) {
    if (s[i] != '\033' || s[i + 1] != '[') {
      ++i;
      continue;
    }
    std::size_t j = i + 2;
    while (j < s.size() && (isDigit(s[j]) || s[j] == ';')) ++j;
    if (j < s.size() && text::IsAsciiLetter(static_cast<unsigned char>(s[j]))) {
      total += static_cast<int>(j + 1 - i);
      i = j + 1;
    } else {
      i = j;  // nothing between i and j can start a sequence
    }
  }
  return total;
}

// lines[i] fitted to widthCols visible columns, or blanks past the page's end.
// A row with joined emoji is erased first: a terminal that draws them merged
// ends the row early, and would keep what the last frame had there.
void appendBodyText(std::string& out, const LinesView& lines, std::size_t i, int widthCols) {
  if (i < lines.size()) {
    std::string_view line = lines[i];
    if (text::HasJoinedGlyphs(line)) out += cui::Erasure("line");
    out += text::Fit(line, widthCols + escapeLength(line));
  } else if (widthCols > 0) {
    out.append(static_cast<std::size_t>(widthCols), ' ');
  }
}

struct PanelStyle {
  std::string before;
  std::string_view after;
};

PanelStyle panelStyle(const std::string& theme, bool focused) {
  std::string_view reset = theme == "color" ? cui::seq::Plain : "";
  if (focused) return {std::string(reset), ""};
  if (theme == "inverse") return {cui::seq::DimReverse, cui::seq::ReverseNotDim};
  if (theme == "color") return {std::string(cui::seq::Dim) + cui::seq::Plain, cui::seq::Plain};
  return {cui::seq::Dim, cui::seq::Plain};
}

// The body rows with the bookmark panel at the right edge; on terminals no
// wider than the panel, the panel alone.
void appendPanelRows(std::string& out, const LinesView& lines, const Bookmarks& marks,
                     const std::string& theme, int width, int height) {
  std::vector<std::string> bm = marks.Render(width, height);
  int bmWidth = bm.empty() ? (width < 40 ? width : 40) : static_cast<int>(text::Columns(bm[0]));
  PanelStyle style = panelStyle(theme, marks.IsFocused());
  // To the panel's edge: the far right, then back over the panel's columns.
  const std::string toPanel = cui::CursorToward("right", 500) + cui::CursorToward("left", 39);
  for (int i = 0; i < height - 3; ++i) {
    auto row = static_cast<std::size_t>(i);
    if (row < bm.size() && text::HasJoinedGlyphs(bm[row])) out += cui::Erasure("line");
    if (width > bmWidth) {
      appendBodyText(out, lines, row, width - bmWidth);
      // The cut at the panel's edge can fall inside a find mark and leave
      // its attribute on; the panel starts from the body's own attributes.
      out += theme == "inverse" ? cui::seq::Reverse : cui::seq::Plain;
      out += toPanel;
    }
    out += style.before;
    if (row < bm.size()) out += text::CutColumns(bm[row], static_cast<std::size_t>(width));
    out += style.after;
    out += '\n';
  }
}

// Rows then columns as "stty size" prints them; a value that cannot be read
// is 0, and so is any after it. A failing stty ends the program with status 5.
std::pair<int, int> readTermSize() {
  std::string out;
  if (proc::Run("stty", {"size"}, &out) != 0) cui::Exit(5, "Fatal error: Unable to retrieve terminal size");
  int size[2] = {0, 0};
  const char* at = out.data();
  const char* end = at + out.size();
  for (int& v : size) {
    while (at < end && (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r')) ++at;
    const auto [next, ec] = std::from_chars(at, end, v);
    if (ec != std::errc() || v < 0) {
      v = 0;
      break;
    }
    at = next;
  }
  return {size[0], size[1]};
}

}  // namespace

std::string Screen::Compose(const std::string& th, const Headbar& top, const LinesView& lines,
                            const Bookmarks& marks, const std::string& message, const Footbar& foot,
                            int position) const {
  std::string out;
  out.reserve(static_cast<std::size_t>(height_ + 1) * static_cast<std::size_t>(width_ > 0 ? width_ : 0) * 4 +
              256);

  out += cui::seq::Plain;
  out += top.Render(width_, th);
  out += '\n';
  if (th == "inverse") out += cui::seq::Reverse;

  if (marks.IsOpen()) {
    appendPanelRows(out, lines, marks, th, width_, height_);
  } else {
    for (int i = 0; i < BodyRows(); ++i) {
      appendBodyText(out, lines, static_cast<std::size_t>(i), width_);
      out += '\n';
    }
  }

  out += cui::seq::Plain;
  out += message;
  out += '\n';
  out += foot.Render(width_, position, th);
  return out;
}

std::string client::Compose() {
  const std::string th = theme();
  LinesView lines = history_.Render(Height(), Width() - 1, th == "color", th == "inverse");
  return screen_.Compose(th, screen_.TopBar(), lines, marks_, RenderMessage(), screen_.FootBar(),
                         history_.Position());
}

void client::DrawAhead(const Url& u, const WrappedLines& rows, std::size_t lines) {
  if (!screen_.Sized()) return;
  // What showPage leaves: the address in the top bar, no message, the
  // page's history slot, and its percentage where the lines so far tell it
  // (it only falls as lines are added), else none yet.
  Headbar top = screen_.TopBar();
  top.url = EscapeTabs(u.Full);
  Footbar foot = screen_.FootBar();
  const int most = static_cast<int>(std::min<std::size_t>(lines, INT_MAX));
  if (ReadPercent(0, Height(), most) == 0) {
    foot.SetPercentRead(0);
  } else {
    foot.PercentRead = Footbar().PercentRead;
  }
  const LinesView body(&rows, 0, static_cast<std::size_t>(std::max(0, BodyRows())));
  const std::string th = theme();
  std::string screen = screen_.Compose(th, top, body, marks_, MessageLine::Row("", false, th, Width()), foot,
                                       history_.PositionAfterAdd());
  cui::MoveCursorTo(0, 0);
  cui::Write(screen);
}

void client::Draw() {
  if (!screen_.Sized()) return;  // no size reading yet
  std::string screen = Compose();
  cui::MoveCursorTo(0, 0);
  cui::Write(screen);
}

void client::DrawWithoutAhead() {
  // A reload's cursor is off the page shown while it visits; ReloadPage
  // draws once the cursor is back.
  if (!reloading_) Draw();
}

void client::SetMessage(const std::string& msg, bool isError) { message_.Set(msg, isError); }

void client::ShowMessage(const std::string& msg, bool isError) {
  SetMessage(msg, isError);
  DrawMessage();
}

void client::ClearMessage() { message_.Clear(); }

std::string client::RenderMessage() const { return message_.Render(theme(), Width()); }

void client::DrawMessage() {
  if (Height() <= 0) return;
  cui::MoveCursorTo(Height() - 1, 0);
  cui::Write(RenderMessage());
}

void client::ClearMessageLine() {
  if (Height() <= 0) return;
  cui::MoveCursorTo(Height() - 1, 0);
  cui::Write(cui::Erasure("line"));
}

void client::SetPercentRead() {
  // With no page there is nothing to measure; the bar keeps what it shows.
  Page* pg = history_.Current();
  if (pg == nullptr) return;
  // Measured on the lines the next frame shows: after a resize, or on a page
  // last drawn at another size, the stored lines are those of the old width.
  if (screen_.Sized()) {
    const std::string th = theme();
    history_.Render(Height(), Width() - 1, th == "color", th == "inverse");
  }
  FootBar().SetPercentRead(
      ReadPercent(pg->ScrollPosition, Height(), static_cast<int>(pg->WrappedContent.size())));
}

void client::FirstSize() {
  auto [rows, cols] = readTermSize();
  std::lock_guard<std::mutex> hold(lock_);
  Resize(rows, cols);
  SetMessage("Loading...", false);
  Draw();
}

void client::PollSize() {
  for (;;) {
    auto [r, c] = readTermSize();
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (r != Height() || c != Width()) {
        Resize(r, c);
        SetPercentRead();
        Draw();
        redrawWaitingLine();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}
