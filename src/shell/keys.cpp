// Single-key control: the key table, scrolling and reload.
#include <algorithm>
#include <string>
#include <string_view>

#include "shell/client.hpp"
#include "cui/cui.hpp"
#include "shell/settings.hpp"
#include "text/text.hpp"

namespace {

void limit(client& c, const std::string& text) {
  c.ShowMessage(text, false);
  cui::Write("\a");
}

// A refused move leaves the page as it is and only changes the message. After a real move the
// header and percentage are taken from the new current page, so both must be set before Draw.
void moveHistory(client& c, int qty) {
  Status moved = c.History().NavigateHistory(qty);
  if (!moved) {
    c.ShowMessage(moved.error(), false);
    return;
  }
  c.SetHeaderUrl();
  c.SetPercentRead();
  c.Draw();
}

// Serves as a scroll distance for G and g: a whole page length overshoots from wherever the page
// stands, and the clamping further on stops it at the end. Without a page it is 0.
int pageLines(client& c) {
  Page* pg = c.History().Current();
  return pg == nullptr ? 0 : static_cast<int>(pg->WrappedContent.size());
}

// The bar drawn under a prompt on the message line: a reverse-video row in the
// themes whose message line is a bar.
std::string promptBar(const client& c) {
  std::string th = c.theme();
  if (th != "normal" && th != "color") return "";
  // The closing carriage return puts the cursor back at the row's start, so the question is
  // written over the bar. A negative width has to become 0 before the cast, which would turn it
  // into a huge count.
  return cui::seq::Reverse + std::string(static_cast<std::size_t>(c.Width() > 0 ? c.Width() : 0), ' ') + "\r";
}

void commandEntry(client& c) {
  Result<std::string> line = c.ReadLine("", ": ");
  if (!line) return c.ShowMessage(line.error(), true);
  if (text::TrimSpace(*line).empty()) return c.DrawMessage();
  Result<cmdparse::Command> com = cmdparse::Parse(*line);
  if (!com) return c.ShowMessage(com.error(), true);
  Status done = c.routeCommandInput(*com);
  if (!done) c.ShowMessage(done.error(), true);
}

void findEntry(client& c) {
  Result<std::string> line = c.ReadLine("", "/");
  if (!line) return c.ShowMessage(line.error(), true);
  Status found = c.find(*line);
  if (!found) c.ShowMessage(found.error(), true);
  // A step of 0 goes to the current hit, and ScrollWithin draws the screen on the way. Its error
  // is dropped so that the message from find stands; the screen then still needs its own Draw.
  if (!c.NextSearchItem(0)) c.Draw();
}

void stepSearch(client& c, int dir) {
  Status stepped = c.NextSearchItem(dir);
  if (!stepped) c.ShowMessage(stepped.error(), false);
}

struct KeyBinding {
  // Each character is a separate key for the same action, and case counts: n and N step in
  // opposite directions.
  std::u32string_view keys;
  bool clear;  // ClearMessage() before the action
  void (*action)(client&);
};

constexpr KeyBinding keyTable[] = {
    {U"\t", false, [](client& c) {
       if (c.Marks().IsOpen()) c.Marks().ToggleFocused();
       c.Draw();
     }},
    {U" :", true, commandEntry},
    {U"/", true, findEntry},
    {U"B", false, [](client& c) {
       c.Marks().ToggleOpen();
       c.Draw();
     }},
    {U"Ff", true, [](client& c) { moveHistory(c, 1); }},
    {U"b", true, [](client& c) { moveHistory(c, -1); }},
    {U"Jj", true, [](client& c) { c.Scroll(1); }},
    {U"Kk", true, [](client& c) { c.Scroll(-1); }},
    {U"d", true, [](client& c) { c.Scroll(c.Height() - c.Height() / 4); }},
    {U"u", true, [](client& c) { c.Scroll(c.Height() / 4 - c.Height()); }},
    {U"G", true, [](client& c) { c.Scroll(pageLines(c)); }},
    {U"g", true, [](client& c) { c.Scroll(-pageLines(c)); }},
    {U"n", true, [](client& c) { stepSearch(c, 1); }},
    {U"N", true, [](client& c) { stepSearch(c, -1); }},
    {U"R", true, [](client& c) { c.ReloadPage(); }},
    {U"Qq", false, [](client& c) { c.Settings().ExitAfterSaving(0); }},
};

void scrollPanel(client& c, int amount) {
  Bookmarks& bm = c.Marks();
  // The panel shows Height() - 5 bookmarks: 30 of them at height 24 give a last position of 11. A
  // negative value means they all fit and there is nothing to scroll.
  int bottom = bm.Length() - (c.Height() - 5);
  if (amount < 0 && bm.Position() == 0) return limit(c, "The bookmark ladder does not go up any further");
  if ((amount > 0 && bm.Position() == bottom) || bottom < 0) {
    return limit(c, "Feel the ground beneath your bookmarks");
  }
  long long next = static_cast<long long>(bm.Position()) + amount;
  bm.ScrollTo(static_cast<int>(next < 0 ? 0 : next > bottom ? bottom : next));
  c.Draw();
}

void scrollPage(client& c, const Page& pg, int amount) {
  // The last position that still fills the body. A page shorter than the body makes it negative,
  // which counts as fully read.
  int bottom = static_cast<int>(pg.WrappedContent.size()) - c.BodyRows();
  if (amount < 0 && pg.ScrollPosition == 0) return limit(c, "You are already at the top");
  if ((amount > 0 && pg.ScrollPosition == bottom) || bottom < 0) {
    c.FootBar().SetPercentRead(100);
    return limit(c, "You are already at the bottom");
  }
  c.ScrollWithin(amount);
}

}  // namespace

void client::TakeControlInput() {
  WaitForBackground();
  char32_t key = cui::Getch();
  // The lock is taken only once a key has arrived, so waiting for one does not keep other tasks
  // out. The action then runs under it.
  std::lock_guard<std::mutex> hold(lock_);
  for (const KeyBinding& b : keyTable) {
    if (b.keys.find(key) == std::u32string_view::npos) continue;
    if (b.clear) ClearMessage();
    b.action(*this);
    return;
  }
}

Result<std::string> client::ReadLine(const std::string& question, const std::string& prefix,
                                     cui::Echo echo) {
  ClearMessageLine();
  const std::string bar = promptBar(*this);
  if (!bar.empty() || !question.empty()) cui::Write(bar + question);
  // The prompt is recorded before the lock is let go for the read, because Resume and
  // redrawWaitingLine may need it while GetLine is still waiting.
  lineWaiting_ = true;
  resumedDuringLine_ = false;
  lineQuestion_ = question;
  linePrefix_ = prefix;
  lineEcho_ = echo;
  // Ends the waiting state on every way out of ReadLine, an exception included; otherwise a later
  // Resume would set up line input with no line being read.
  struct EndWait {
    bool& waiting;
    ~EndWait() { waiting = false; }
  } endWait{lineWaiting_};
  Result<std::string> line = Unlocked([&] { return cui::GetLine(prefix, echo); });
  // A continue during the wait left line input on, possibly after GetLine had
  // already gone back to character mode.
  if (resumedDuringLine_) cui::SetCharMode();
  ClearMessageLine();
  return line;
}

void client::redrawWaitingLine() {
  if (!lineWaiting_) return;
  ClearMessageLine();
  cui::Write(promptBar(*this) + lineQuestion_ + linePrefix_);
}

void client::Resume() {
  if (lineWaiting_) {
    // Character mode now would hand the half-typed line to the waiting read
    // and leave the rest of it unechoed.
    cui::InitTermForLine(lineEcho_);
    resumedDuringLine_ = true;
  } else {
    cui::InitTerm();
  }
  // The page goes first and the prompt after it, so that the prompt ends up on top of the redrawn
  // screen with the cursor behind it.
  Draw();
  redrawWaitingLine();
}

void client::Scroll(int amount) {
  if (Marks().IsFocused()) return scrollPanel(*this, amount);
  Page* pg = History().Current();
  // No page to move (the first visit failed): only the cleared message is redrawn.
  if (pg == nullptr) return Draw();
  scrollPage(*this, *pg, amount);
}

void client::ScrollWithin(int amount) {
  Page* pg = History().Current();
  if (pg != nullptr) {
    const long lines = static_cast<long>(pg->WrappedContent.size());
    const long target = static_cast<long>(pg->ScrollPosition) + amount;
    // Never below 0, since std::clamp needs its upper bound to be no less than the lower. With 100
    // lines and 20 body rows bottom is 80, so 18 down from 75 stops at 80.
    const long bottom = std::max(0L, lines - BodyRows());
    const long pos = std::clamp(target, 0L, bottom);
    pg->ScrollPosition = static_cast<int>(pos);
    FootBar().SetPercentRead(ReadPercent(static_cast<int>(pos), Height(), static_cast<int>(lines)));
  }
  Draw();
}

void client::ReloadPage() {
  ClearMessage();
  if (History().Length() < 1) return ShowMessage("There is no page to reload", false);
  // Copied out of the page, because the visit inside ReloadInPlace changes the history while the
  // address is still in use.
  std::string address = History().Current()->Location.Full;
  History().ReloadInPlace([&] {
    reloading_ = true;
    Visit(address);
    reloading_ = false;
  });
  Draw();
}
