// Search queries: ask for the query when there is none, attach it to the
// search address as its scheme expects, and visit the result.
#include <string>

#include "client.hpp"
#include "cui/cui.hpp"
#include "text/text.hpp"

namespace {

void errorMessage(client& c, const std::string& msg) {
  c.SetMessage(msg, true);
  c.DrawMessage();
}

// The question goes out on the message line: reverse video stays on in the
// bar themes so the typing appears in the bar. It may come from a gemini
// server, so it is shown only as visible text.
Result<std::string> askForQuery(client& c, const std::string& question) {
  c.ClearMessage();
  c.ClearMessageLine();
  std::string th = c.theme();
  if (th == "normal" || th == "color")
    cui::Write("\033[7m" + std::string(static_cast<std::size_t>(c.Width > 0 ? c.Width : 0), ' ') + "\r");
  cui::Write(text::Visible(question));
  Result<std::string> line = c.Unlocked([] { return cui::GetLine("? "); });
  c.ClearMessageLine();
  return line;
}

}  // namespace

void client::search(const std::string& query, const std::string& url, const std::string& question) {
  std::string q = query;
  if (q.empty()) {
    Result<std::string> line = askForQuery(*this, question);
    if (!line) return errorMessage(*this, line.error());
    if (text::TrimSpace(*line).empty()) {
      ClearMessage();
      DrawMessage();
      return;
    }
    q = std::move(*line);
  }
  Result<Url> u = MakeUrl(url.empty() ? Options.at("searchengine") : url);
  if (!u) return errorMessage(*this, "The search url is not a valid url");
  if (u->Scheme == "gopher") return StartBackgroundVisit(u->Full + "\t" + q);
  if (u->Scheme == "gemini") return StartBackgroundVisit(u->Full + "?" + q);
  if (u->Scheme == "http" || u->Scheme == "https") return Visit(u->Full);
  errorMessage(*this, text::Quote(u->Scheme) + " is not a supported protocol");
}
