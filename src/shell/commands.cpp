// Carrying out one parsed command line.
#include <charconv>
#include <cstdint>
#include <optional>

#include "shell/client.hpp"
#include "cui/cui.hpp"
#include "shell/settings.hpp"
#include "text/text.hpp"

namespace {

Status doCommandAs(client& c, const std::string& action, std::vector<std::string> values);

constexpr const char* noCurrentPage = "No page has been visited yet";
constexpr const char* unknownStructure = "Unknown command structure";

// One row of an executor's table: the one-letter alias, the long form and
// what it does.
template <class Run>
struct Action {
  // Rows are matched on either spelling, so alias and name must be upper case where the caller
  // upper-cases what was typed, as simpleCommand does. SEARCH has no short form and carries the
  // same word twice.
  std::string_view alias;
  std::string_view name;
  Run run;
};

// Runs the row of table for action with c and args; unknown is the error when
// there is none.
template <class Run, std::size_t N, class... Args>
Status runRow(const Action<Run> (&table)[N], const std::string& action, const std::string& unknown,
              client& c, Args&&... args) {
  for (const auto& row : table) {
    if (action == row.alias || action == row.name) return row.run(c, std::forward<Args>(args)...);
  }
  return Err(unknown);
}

// Puts one space between words and none at the ends, so {"My", "page"} gives "My page". An empty
// range gives an empty string. Runs of spaces the parser split on are not restored.
std::string join(std::vector<std::string>::const_iterator first,
                 std::vector<std::string>::const_iterator last) {
  std::string out;
  for (auto it = first; it != last; ++it) {
    if (it != first) out += ' ';
    out += *it;
  }
  return out;
}

// Accepts a whole decimal number only: "12" gives 12 and "-1" gives -1, while "12a", "+3", " 3",
// an empty string and a value beyond 64 bits give nullopt. Negative numbers pass, so range checks
// are left to the code that uses n.
std::optional<std::int64_t> toNumber(const std::string& t) {
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // from_chars stops at the first character that is not a digit without reporting an error, so the
  // end pointer has to be compared too; otherwise "12a" would count as 12.
  if (ec != std::errc() || end != t.data() + t.size() || t.empty()) return std::nullopt;
  return n;
}

// The current page, or nullptr (and a message) before the first.
const Page* currentPage(client& c) {
  const Page* page = c.History().Current();
  if (page == nullptr) c.ShowMessage(noCurrentPage, false);
  return page;
}

// The address "." stands for; false (and a message) when there is no page yet.
bool expandCurrentAddress(client& c, std::string& value) {
  if (value != ".") return true;
  const Page* page = currentPage(c);
  if (page != nullptr) value = page->Location.Full;
  return page != nullptr;
}

// Saves the document at u, or says why there is none.
Status saveAt(client& c, const Result<Url>& u) {
  if (!u) return Err(u.error());
  c.saveFile(*u, downloadName(u->Resource, "index"));
  return Ok();
}

// Saves one change made by a command: whether it reached the file, or the
// file's error when the file changed and can no longer be read, so the
// change is refused.
Result<bool> commit(client& c, ConfigChange change) {
  SaveOutcome saved = c.Settings().Commit({std::move(change)});
  if (saved.refused) return Err(saved.error);
  return saved.error.empty();
}

Status purge(client& c, const std::string& host) {
  // A host without a pin: Purge's error says so.
  if (host != "*" && !c.Certs().Exists(host)) return c.Certs().Purge(host);
  using Kind = ConfigChange::Kind;
  const auto written = commit(c, {host == "*" ? Kind::UnpinAll : Kind::Unpin, host, ""});
  if (!written) return Err(written.error());
  (void)c.Certs().Purge(host);  // a pin the file cannot hold is gone only now
  if (host == "*") {
    c.ShowMessage("All certificates have been purged", false);
  } else {
    c.ShowMessage("The certificate for " + text::Quote(text::ToLower(host)) + " has been purged", false);
  }
  if (!*written) return Err("Error saving purge to file");
  return Ok();
}

// values: the address, then the words of the title.
Status addBookmark(client& c, const std::vector<std::string>& values) {
  if (values.size() >= 2) {
    std::string reason = unstorableReason("The address", values[0], false);
    if (reason.empty()) reason = unstorableReason("The title", join(values.begin() + 1, values.end()), true);
    if (!reason.empty()) return Err(reason);
  }
  Bookmarks one;
  auto added = one.Add(values);
  if (!added) return Err(added.error());
  const auto written = commit(c, {ConfigChange::Kind::AddBookmark, one.Title(0), one.Link(0)});
  if (!written) return Err(written.error());
  c.ShowMessage(*added, false);
  if (!*written) c.ShowMessage("Error saving bookmark to file", true);
  if (c.Marks().IsOpen()) c.Draw();
  return Ok();
}

// n is the number this window shows; the entry it shows there is deleted,
// wherever another window's saves have moved it in the file.
Status deleteBookmark(client& c, std::int64_t n) {
  Bookmarks shown = c.Marks();
  auto deleted = shown.Delete(n);
  if (!deleted) return Err(deleted.error());
  const auto i = static_cast<std::size_t>(n);
  const auto written =
      commit(c, {ConfigChange::Kind::DeleteBookmark, c.Marks().Title(i), c.Marks().Link(i)});
  if (!written) return Err(written.error());
  c.ShowMessage(*deleted, false);
  if (!*written) c.ShowMessage("Error saving bookmark deletion to file", true);
  if (c.Marks().IsOpen()) c.Draw();
  return Ok();
}

Status setOption(client& c, const std::vector<std::string>& values) {
  const std::string& key = values[0];
  std::string value = join(values.begin() + 1, values.end());
  if (!c.Settings().Has(key)) return Err("Unable to set " + key + ", it does not exist");
  if (!validateOpt(key, value)) return Err("Invalid setting for " + text::Quote(key));
  if (key == "configlocation") return Err("Cannot set READ ONLY setting 'configlocation'");
  if (std::string reason = unstorableReason("The value", value, false); !reason.empty()) {
    return Err(reason);
  }
  value = lowerCaseOpt(key, value);
  const auto written = commit(c, {ConfigChange::Kind::Set, key, value});
  if (!written) return Err(written.error());
  if (key == "tlskey" || key == "tlscertificate") {
    c.Certs().LoadCertificate(c.Settings().Get("tlscertificate"), c.Settings().Get("tlskey"));
  }
  if (!*written) return Err("Value set, but error saving config to file");
  c.SetMessage(key + " is now set to " + text::Quote(value), false);
  c.Draw();
  return Ok();
}

Status checkLink(client& c, std::int64_t n, const std::string& t) {
  const Page* page = currentPage(c);
  if (page == nullptr) return Ok();
  const std::optional<std::string> link = page->Link(n);
  if (!link) return Err("Invalid link id: " + t);
  c.ShowMessage("[" + std::to_string(n) + "] " + text::VisibleAddress(*link), false);
  return Ok();
}

Status writeLink(client& c, std::int64_t n) {
  const Page* page = currentPage(c);
  if (page == nullptr) return Ok();
  const std::optional<std::string> link = page->Link(n);
  if (!link) return Err("Invalid link ID");
  return saveAt(c, c.LinkTarget(*link, page->Location.Scheme, "Link"));
}

Status visitBookmark(client& c, std::int64_t n) {
  if (n < 0 || static_cast<std::uint64_t>(n) >= static_cast<std::uint64_t>(c.Marks().Length())) {
    return Err("There is no bookmark with ID " + std::to_string(n));
  }
  c.Visit(c.Marks().Link(static_cast<std::size_t>(n)));
  return Ok();
}

Status goHome(client& c) {
  const std::string home = c.Settings().Get("homeurl");
  if (home == "unset") {
    c.ShowMessage("No home address has been set", false);
  } else {
    c.StartBackgroundVisit(home);
  }
  return Ok();
}

using SimpleRun = Status (*)(client&);
const Action<SimpleRun> simpleActions[] = {
    {"?", "HELP", [](client& c) { c.StartBackgroundVisit(helplocation); return Ok(); }},
    {"B", "BOOKMARKS",
     [](client& c) {
       c.Marks().ToggleOpen();
       c.Draw();
       return Ok();
     }},
    {"H", "HOME", goHome},
    {"Q", "QUIT", [](client& c) -> Status { c.Settings().ExitAfterSaving(0); }},
    {"R", "RELOAD", [](client& c) { c.ReloadPage(); return Ok(); }},
    {"SEARCH", "SEARCH", [](client& c) { c.search("", "", "?"); return Ok(); }},
};

Status displayConfigValue(client& c, const std::string& setting) {
  if (!c.Settings().Has(setting)) return Err("Invalid: " + text::Quote(setting) + " does not exist");
  c.ShowMessage(setting + " is set to: " + text::Quote(c.Settings().Get(setting)), false);
  return Ok();
}

using DoRun = Status (*)(client&, std::string&);
const Action<DoRun> doActions[] = {
    {"C", "CHECK", [](client& c, std::string& v) { return displayConfigValue(c, v); }},
    {"P", "PURGE", [](client& c, std::string& v) { return purge(c, v); }},
    {"W", "WRITE",
     [](client& c, std::string& v) {
       if (!expandCurrentAddress(c, v)) return Ok();
       return saveAt(c, MakeUrl(v, c.Settings().Get("defaultscheme")));
     }},
    {"SEARCH", "SEARCH", [](client& c, std::string& v) { c.search(v, "", ""); return Ok(); }},
};

using DoAsRun = Status (*)(client&, std::vector<std::string>&);
const Action<DoAsRun> doAsActions[] = {
    {"A", "ADD", [](client& c, std::vector<std::string>& v) { return addBookmark(c, v); }},
    {"S", "SET", [](client& c, std::vector<std::string>& v) { return setOption(c, v); }},
    {"SEARCH", "SEARCH",
     [](client& c, std::vector<std::string>& v) {
       c.search(join(v.begin(), v.end()), "", "");
       return Ok();
     }},
};

using DoLinkRun = Status (*)(client&, std::int64_t, const std::string&);
const Action<DoLinkRun> doLinkActions[] = {
    {"B", "BOOKMARKS",
     [](client& c, std::int64_t n, const std::string&) { return visitBookmark(c, n); }},
    {"C", "CHECK", checkLink},
    {"D", "DELETE",
     [](client& c, std::int64_t n, const std::string&) { return deleteBookmark(c, n); }},
    {"W", "WRITE", [](client& c, std::int64_t n, const std::string&) { return writeLink(c, n); }},
};

// list: link n's address followed by the further words.
using DoLinkAsRun = Status (*)(client&, const std::string& action, std::vector<std::string>&);
const Action<DoLinkAsRun> doLinkAsActions[] = {
    {"A", "ADD",
     [](client& c, const std::string&, std::vector<std::string>& list) {
       return addBookmark(c, list);
     }},
    // Saving a link under a name typed after it is not offered: the list goes
    // to the general form, which has no write.
    {"W", "WRITE",
     [](client& c, const std::string& action, std::vector<std::string>& list) {
       return doCommandAs(c, action, std::move(list));
     }},
};

// The executors behind routeCommandInput, one per shape of command: the
// action (upper-case, as the parser gives it) looked up in that shape's table.
Status simpleCommand(client& c, const std::string& typed) {
  const std::string action = text::ToUpper(typed);
  return runRow(simpleActions, action, "Unknown action " + text::Quote(action), c);
}

Status doCommand(client& c, const std::string& action, const std::vector<std::string>& values) {
  if (values.size() != 1) {
    return Err("Expected 1 argument, received " + std::to_string(values.size()));
  }
  std::string v = values[0];
  return runRow(doActions, action, "Unknown action " + text::Quote(action), c, v);
}

Status doCommandAs(client& c, const std::string& action, std::vector<std::string> values) {
  if (values.size() < 2) {
    return Err("Expected 2+ arguments, received " + std::to_string(values.size()));
  }
  if (!expandCurrentAddress(c, values[0])) return Ok();
  return runRow(doAsActions, action, unknownStructure, c, values);
}

Status doLinkCommand(client& c, const std::string& action, const std::string& target) {
  auto n = toNumber(target);
  if (!n) return Err("Expected number, got " + text::Quote(target));
  return runRow(doLinkActions, action, unknownStructure, c, *n, target);
}

Status doLinkCommandAs(client& c, const std::string& action, const std::string& target,
                       const std::vector<std::string>& values) {
  auto n = toNumber(target);
  if (!n) return Err("Expected link number, got " + text::Quote(target));
  const Page* page = currentPage(c);
  if (page == nullptr) return Ok();
  const std::optional<std::string> link = page->Link(*n);
  if (!link) return Err("Invalid link id: " + target);
  std::vector<std::string> list{*link};
  list.insert(list.end(), values.begin(), values.end());
  return runRow(doLinkAsActions, action, unknownStructure, c, action, list);
}

}  // namespace

Status client::routeCommandInput(const cmdparse::Command& com) {
  Status done = Ok();
  switch (com.Type) {
    case cmdparse::GoURL: goToURL(com.Target); break;
    case cmdparse::GoLink: goToLink(com.Target); break;
    case cmdparse::Simple: done = simpleCommand(*this, com.Action); break;
    case cmdparse::DoLink: done = doLinkCommand(*this, com.Action, com.Target); break;
    case cmdparse::DoLinkAs:
      done = doLinkCommandAs(*this, com.Action, com.Target, com.Value);
      break;
    case cmdparse::DoAs: done = doCommandAs(*this, com.Action, com.Value); break;
    case cmdparse::Do: done = doCommand(*this, com.Action, com.Value); break;
    default: return Err("Unknown command entry");
  }
  // What a command went wrong with is shown here, as an error.
  if (!done) ShowMessage(done.error(), true);
  return Ok();
}
