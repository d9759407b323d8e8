// Gemini addresses: show documents, ask for input, confirm redirects and hand
// other media to saving.
#include <map>
#include <string>
#include <variant>

#include "shell/client.hpp"
#include "cui/cui.hpp"
#include "gemini/gemini.hpp"
#include "local/local.hpp"
#include "shell/progress.hpp"
#include "shell/settings.hpp"
#include "text/text.hpp"

void client::handleGemini(const Url& u) {
  const std::map<std::string, std::string> pinsBefore = Certs().Pins();
  VisitWatch watch(*this, u);
  Result<load::Loaded> got = StartLoad(u)->Take(watch);
  // A pin taken during the request reaches the file, whatever the reply; the
  // write itself needs no lock, so it runs on while the page is shown.
  std::vector<ConfigChange> pinned = pinChanges(pinsBefore, Certs().Pins());
  if (!pinned.empty()) Settings().SaveInBackground(std::move(pinned));
  if (!got) return watch.Failed(got.error());
  gemini::Capsule* capsule = &std::get<gemini::Capsule>(*got);

  switch (capsule->Status) {
    case 1:
      return search("", u.Full, capsule->Content, capsule->Sensitive ? cui::Echo::Off : cui::Echo::On);
    case 2:
      if (capsule->MimeMaj == "text") {
        showPage(MakePage(u, std::move(capsule->Content), std::move(capsule->Links), {},
                          std::move(capsule->Breaks)));
        if (!capsule->Notice.empty()) ShowMessage(capsule->Notice, true);
        return;
      }
      ShowMessage("The file is non-text: writing to disk...", false);
      // The file name of a downloaded body: the last piece of the resource.
      return saveFileFromData(capsule->Content, std::string(local::LastPiece(u.Resource)));
    case 3: {
      // Relative targets are already on the server that sent them; an
      // absolute one may still name the user's own files, and no server has
      // any business sending the browser there. The question shows the
      // address that will be visited.
      Result<Url> next = LinkTarget(capsule->Content, u.Scheme, "Redirect");
      if (!next) {
        ShowMessage(next.error(), true);
        return;
      }
      ShowMessage("Follow redirect (y/n): " + text::VisibleAddress(next->Full) + "?", false);
      char32_t key = Unlocked([] { return cui::Getch(); });
      if (key == U'y' || key == U'Y') return Visit(*next);
      ShowMessage("Redirect aborted", false);
      return;
    }
    default:
      return;
  }
}
