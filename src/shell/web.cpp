// Web addresses, by the webmode setting: refused, handed to the desktop's
// browser, or rendered to text by an outside text browser.
#include <string>
#include <string_view>

#include "shell/client.hpp"
#include "http/http.hpp"
#include "local/local.hpp"
#include "text/text.hpp"

namespace {

// The text after the last "/" of the address, unless that "/" begins or ends
// it or there is none.
std::string webFileName(std::string_view full) {
  std::string_view piece = local::LastPiece(full);
  if (piece.empty() || piece.size() + 1 >= full.size()) return "marrowfern.download";
  return std::string(piece);
}

}  // namespace

void client::handleWeb(const Url& u) {
  const std::string wm = text::ToLower(Settings().Get("webmode"));
  if (wm == "gui") {
    ShowMessage("Attempting to open in gui web browser", false);
    Result<std::string> opened = http::OpenInBrowser(u.Full);
    ShowMessage(opened ? *opened : opened.error(), !opened);
    return;
  }
  if (!http::IsTextBrowser(wm)) {
    ShowMessage("Current 'webmode' setting does not allow http/https", false);
    return;
  }
  if (!http::IsTextFile(u.Full)) {
    ShowMessage("The file is non-text: writing to disk...", false);
    saveFile(u, webFileName(u.Full));
    return;
  }
  Result<http::Page> pg = http::Visit(wm, u.Full, Width() - 1);
  if (!pg) {
    ShowMessage(wm + " error: " + pg.error(), true);
    return;
  }
  showPage(MakePage(u, std::move(pg->Content), std::move(pg->Links)));
}
