#pragma once
// The client: the record that composes the shell's parts (screen.hpp,
// message.hpp, settings.hpp, the history and the bookmark panel) and the
// operations of the application shell: drawing, keys, navigation, commands,
// search, saving.
//
// The client lock (Lock) guards every part and all terminal output after
// start-up. The key loop takes it when a key has arrived and holds it while the
// key's action runs; prompts release it while they wait for typing; a
// background visit holds it for its whole run; the size poller and the signal
// watcher take it only for their redraw steps.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/bookmarks.hpp"
#include "cmdparse/cmdparse.hpp"
#include "cui/cui.hpp"
#include "core/defaults.hpp"
#include "core/footbar.hpp"
#include "gemini/gemini.hpp"
#include "load/load.hpp"
#include "core/headbar.hpp"
#include "core/pages.hpp"
#include "shell/message.hpp"
#include "shell/screen.hpp"
#include "shell/settings.hpp"
#include "text/result.hpp"
#include "core/url.hpp"

struct client {
  explicit client(std::string name);
  ~client();  // waits for background visits, which use the record

  std::mutex& Lock() { return lock_; }

  int Height() const { return screen_.Height(); }
  int Width() const { return screen_.Width(); }
  // The page's rows, between the top bar and the message and foot rows.
  int BodyRows() const { return screen_.BodyRows(); }
  // A size reading; the caller draws.
  void Resize(int rows, int cols) { screen_.Resize(rows, cols); }
  Headbar& TopBar() { return screen_.TopBar(); }
  Footbar& FootBar() { return screen_.FootBar(); }

  Pages& History() { return history_; }
  Bookmarks& Marks() { return marks_; }
  gemini::TofuDigest& Certs() { return certs_; }
  SettingsStore& Settings() { return settings_; }
  const SettingsStore& Settings() const { return settings_; }

  // ---- screen ----------------------------------------------------------------
  void Draw();
  std::string Compose();  // the text Draw writes after homing the cursor
  // The frame the visit of u will draw once its page is added, while the
  // reply still arrives: rows are the page's first lines, of lines so far.
  void DrawAhead(const Url& u, const WrappedLines& rows, std::size_t lines);
  // Takes a frame drawn ahead off again after the visit failed: the screen
  // shows what it showed before the visit, with the message. During a
  // reload, whose history cursor is moved while it visits, ReloadPage draws
  // that once the cursor is back.
  void DrawWithoutAhead();
  void SetMessage(const std::string& msg, bool isError);
  void ShowMessage(const std::string& msg, bool isError);  // SetMessage, then DrawMessage
  void ClearMessage();
  const MessageLine& Message() const { return message_; }
  std::string RenderMessage() const;
  void DrawMessage();
  void ClearMessageLine();
  void SetPercentRead();

  // ---- keys --------------------------------------------------------------------
  void TakeControlInput();
  void Scroll(int amount);
  // Moves the page amount lines, stopping at its ends, and draws.
  void ScrollWithin(int amount);
  // Clears the message and visits the current page's address again in its
  // place, then draws the screen; says so when there is no page.
  void ReloadPage();

  // ---- navigation ----------------------------------------------------------------
  void Visit(const std::string& url);
  void Visit(const Url& u);
  // A link's or a redirect's target as the address to visit, from a page of
  // the scheme from: an absolute reference, whose scheme is whatever stands
  // before its first colon. A scheme without a handler is refused by name,
  // and a page from the network never opens a local file; what ("Link",
  // "Redirect") begins that refusal.
  Result<Url> LinkTarget(const std::string& target, std::string_view from, std::string_view what) const;
  void handleGemini(const Url& u);
  void handleWeb(const Url& u);
  void goToURL(const std::string& u);
  void goToLink(const std::string& l);
  void SetHeaderUrl();
  void showPage(Page pg);

  // ---- commands ----------------------------------------------------------------
  Status routeCommandInput(const cmdparse::Command& com);

  // ---- search, find, save ----------------------------------------------------------
  // A secret (echo Off) is read with nothing shown as it is typed.
  void search(const std::string& query, const std::string& url, const std::string& question,
              cui::Echo echo = cui::Echo::On);
  Status find(const std::string& s);
  Status NextSearchItem(int dir);
  // The wanted name comes from outside; the file is named by local::SafeFileName.
  void saveFile(const Url& u, const std::string& wanted);
  void saveFileFromData(const std::string& d, const std::string& wanted);

  // ---- tasks -------------------------------------------------------------------
  // Starts Visit(url) on a background task. The caller holds the lock; the
  // task takes it itself once the caller lets go.
  void StartBackgroundVisit(const std::string& url);
  // The key loop calls this, without the lock, before it reads the next key.
  void WaitForBackground();
  // Releases the lock while a prompt waits for the user, then takes it back.
  template <class F>
  auto Unlocked(F&& f) {
    struct Relock {
      std::mutex& m;
      ~Relock() { m.lock(); }
    };
    lock_.unlock();
    Relock relock{lock_};
    return f();
  }
  // The prompt on the message line: clears it, draws the bar (in the themes
  // with one) and the question, then reads one typed line after prefix
  // (GetLine) without holding the lock, and clears the line again. While it
  // waits, a redraw by the size poller or after a stop and continue shows the
  // prompt again.
  Result<std::string> ReadLine(const std::string& question, const std::string& prefix,
                               cui::Echo echo = cui::Echo::On);
  // The continue signal's action: program mode again and a full repaint; a
  // prompt that still waits keeps line input and is shown again.
  void Resume();
  // The first size reading and the first frame ("Loading..."), which the
  // first visit follows; then PollSize, on a thread of its own, reads the
  // size every half second and redraws when it has changed. Call them
  // without the lock.
  void FirstSize();
  [[noreturn]] void PollSize();
  // The first wrap of a page for the current size and theme, with the first
  // screen shown ahead of the reply's end once so many lines are wrapped that
  // the page reads 0% however long it turns out.
  load::FirstWrap FirstWrapForScreen() const;
  // A load begun before the client was made (the start address's): the first
  // visit of its address takes it up instead of fetching again.
  void Adopt(std::unique_ptr<load::Load> early);
  // The load of u for a visit: the adopted one when it is u's (once), else
  // one begun now and wrapped for the screen. Call it under the lock.
  std::unique_ptr<load::Load> StartLoad(const Url& u);

  std::string theme() const { return settings_.Get("theme"); }

 private:
  std::mutex lock_;
  Screen screen_;
  Pages history_;
  Bookmarks marks_;
  gemini::TofuDigest certs_;
  SettingsStore settings_{defaultOptions(), marks_, certs_};
  MessageLine message_;
  std::unique_ptr<load::Load> early_;
  std::mutex bgMu_;
  std::condition_variable bgCv_;
  int background_ = 0;
  bool reloading_ = false;  // ReloadPage's visit runs
  // The prompt waiting in ReadLine, under the lock.
  bool lineWaiting_ = false;
  bool resumedDuringLine_ = false;
  cui::Echo lineEcho_ = cui::Echo::On;
  std::string lineQuestion_;
  std::string linePrefix_;
  // Addresses whose query is an answer typed without echo: the title bar
  // shows their query masked, as the prompt showed nothing of it.
  std::vector<std::string> secretAddresses_;
  void redrawWaitingLine();
};

std::unique_ptr<client> MakeClient(const std::string& name);

// The file name a downloaded item is saved under: the last piece of its
// selector or path, trimmed, or fallback when nothing is left.
std::string downloadName(std::string_view resource, std::string_view fallback = "gopherfile");

// Why nothing is sent for the gopher item u (an error or information line, an
// alternative server, a CSO phone book), or "" when its selector is fetched.
std::string_view NothingToFetch(const Url& u);

// The page of a local file or directory, not yet wrapped: a directory's
// listing, a capsule's gemtext or a gophermap's menu laid out, any other file
// as its text.
Result<Page> LocalPage(const Url& u);

// The program-wide record: made at start-up, replaced by SetClient (tests
// install their own; nullptr removes it).
client& TheClient();
void SetClient(std::unique_ptr<client> c);
