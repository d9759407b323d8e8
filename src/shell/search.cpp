// Search queries: ask for the query when there is none, attach it to the
// search address as its scheme expects, and visit the result.
#include <string>

#include "gemini/gemini.hpp"
#include "shell/client.hpp"
#include "text/text.hpp"

void client::search(const std::string& query, const std::string& url, const std::string& question,
                    cui::Echo echo) {
  std::string q = query;
  if (q.empty()) {
    ClearMessage();
    // The question may come from a gemini server, so it is shown only as
    // visible text. ReadLine draws the bar and the question, and draws them
    // again after a resize or a suspend while the user types.
    Result<std::string> line = ReadLine(text::Visible(question), "? ", echo);
    if (!line) return ShowMessage(line.error(), true);
    if (text::TrimSpace(*line).empty()) {
      ClearMessage();
      DrawMessage();
      return;
    }
    q = std::move(*line);
  }
  Result<Url> u =
      MakeUrl(url.empty() ? Settings().Get("searchengine") : url, Settings().Get("defaultscheme"));
  if (!u) return ShowMessage("The search url is not a valid url", true);
  if (u->Scheme == "gopher") return StartBackgroundVisit(u->Full + "\t" + q);
  // The answer takes the place of the address's query: an earlier answer
  // (a password too) never goes out again with a later one.
  if (u->Scheme == "gemini") {
    std::string address = gemini::WithQuery(u->Full, q);
    if (echo == cui::Echo::Off) secretAddresses_.push_back(address);
    return StartBackgroundVisit(address);
  }
  if (u->Scheme == "http" || u->Scheme == "https") return Visit(u->Full);
  ShowMessage(text::Quote(u->Scheme) + " is not a supported protocol", true);
}
