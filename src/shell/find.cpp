// Finding text in the current page.
#include "shell/client.hpp"
#include "text/text.hpp"

Status client::find(const std::string& s) {
  Page* pg = History().Current();
  if (pg == nullptr) return Err("There is no page to search");
  pg->SearchTerm = s;
  pg->FindText(theme() == "inverse");
  // An empty term is no failure even with no hits, so only a term that was really typed reports a
  // miss.
  if (!s.empty() && pg->FoundLinkLines.empty()) {
    return Err("No text matching " + text::Quote(s) + " was found");
  }
  return Ok();
}

Status client::NextSearchItem(int dir) {
  Page* pg = History().Current();
  if (pg == nullptr || pg->FoundLinkLines.empty()) {
    return Err("The search is over before it has begun");
  }
  const long hits = static_cast<long>(pg->FoundLinkLines.size());
  const long index = static_cast<long>(pg->SearchIndex) + dir;
  // The index stays on a valid hit at both ends: with 3 hits, a step of 1 from index 2 gives 3,
  // which is put back to 2 and reported.
  if (index < 0) {
    pg->SearchIndex = 0;
    return Err("You are at the beginning of the search path");
  }
  if (index >= hits) {
    pg->SearchIndex = static_cast<int>(hits - 1);
    return Err("The search path goes no further");
  }
  pg->SearchIndex = static_cast<int>(index);
  ScrollWithin(pg->FoundLinkLines[static_cast<std::size_t>(index)] - pg->ScrollPosition);
  return Ok();
}
