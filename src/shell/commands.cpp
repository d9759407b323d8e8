// Carrying out one parsed command line.
#include <charconv>
#include <cstdint>
#include <optional>

#include "shell/client.hpp"
#include "cui/cui.hpp"
#include "shell/settings.hpp"
#include "text/text.hpp"

namespace {

void doCommandAs(client& c, const std::string& action, std::vector<std::string> values);

constexpr const char* noCurrentPage = "No page has been visited yet";
constexpr const char* unknownStructure = "Unknown command structure";

// One row of an executor's table: the one-letter alias, the long form and
// what it does.
template <class Run>
struct Action {
  std::string_view alias;
  std::string_view name;
  Run run;
};

// Runs the row of table for action with c and args, or shows unknown when
// there is none.
template <class Run, std::size_t N, class... Args>
void runRow(const Action<Run> (&table)[N], const std::string& action, const std::string& unknown,
            client& c, Args&&... args) {
  for (const auto& row : table) {
    if (action == row.alias || action == row.name) return row.run(c, std::forward<Args>(args)...);
  }
  c.ShowMessage(unknown, true);
}

std::string join(std::vector<std::string>::const_iterator first,
                 std::vector<std::string>::const_iterator last) {
  std::string out;
  for (auto it = first; it != last; ++it) {
    if (it != first) out += ' ';
    out += *it;
  }
  return out;
}

std::optional<std::int64_t> toNumber(const std::string& t) {
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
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
void saveAt(client& c, const Result<Url>& u) {
  if (!u) {
    c.ShowMessage(u.error(), true);
    return;
  }
  c.saveFile(*u, downloadName(u->Resource, "index"));
}

// Saves one change made by a command: whether it reached the file, or
// std::nullopt when the file changed and can no longer be read, so the
// change is refused and the file's error shown.
std::optional<bool> commit(client& c, ConfigChange change) {
  SaveOutcome saved = c.Settings().Commit({std::move(change)});
  if (saved.refused) {
    c.ShowMessage(saved.error, true);
    return std::nullopt;
  }
  return saved.error.empty();
}

void purge(client& c, const std::string& host) {
  if (host != "*" && !c.Certs().Exists(host)) {
    c.ShowMessage(c.Certs().Purge(host).error(), true);
    return;
  }
  using Kind = ConfigChange::Kind;
  const auto written = commit(c, {host == "*" ? Kind::UnpinAll : Kind::Unpin, host, ""});
  if (!written) return;
  (void)c.Certs().Purge(host);  // a pin the file cannot hold is gone only now
  if (host == "*") {
    c.ShowMessage("All certificates have been purged", false);
  } else {
    c.ShowMessage("The certificate for " + text::Quote(text::ToLower(host)) + " has been purged", false);
  }
  if (!*written) c.ShowMessage("Error saving purge to file", true);
}

// values: the address, then the words of the title.
void addBookmark(client& c, const std::vector<std::string>& values) {
  if (values.size() >= 2) {
    std::string reason = unstorableReason("The address", values[0], false);
    if (reason.empty()) reason = unstorableReason("The title", join(values.begin() + 1, values.end()), true);
    if (!reason.empty()) {
      c.ShowMessage(reason, true);
      return;
    }
  }
  Bookmarks one;
  auto added = one.Add(values);
  if (!added) {
    c.ShowMessage(added.error(), true);
    return;
  }
  const auto written = commit(c, {ConfigChange::Kind::AddBookmark, one.Title(0), one.Link(0)});
  if (!written) return;
  c.ShowMessage(*added, false);
  if (!*written) c.ShowMessage("Error saving bookmark to file", true);
  if (c.Marks().IsOpen()) c.Draw();
}

// n is the number this window shows; the entry it shows there is deleted,
// wherever another window's saves have moved it in the file.
void deleteBookmark(client& c, std::int64_t n) {
  Bookmarks shown = c.Marks();
  auto deleted = shown.Delete(n);
  if (!deleted) {
    c.ShowMessage(deleted.error(), true);
    return;
  }
  const auto i = static_cast<std::size_t>(n);
  const auto written =
      commit(c, {ConfigChange::Kind::DeleteBookmark, c.Marks().Title(i), c.Marks().Link(i)});
  if (!written) return;
  c.ShowMessage(*deleted, false);
  if (!*written) c.ShowMessage("Error saving bookmark deletion to file", true);
  if (c.Marks().IsOpen()) c.Draw();
}

void setOption(client& c, const std::vector<std::string>& values) {
  const std::string& key = values[0];
  std::string value = join(values.begin() + 1, values.end());
  if (!c.Settings().Has(key)) {
    c.ShowMessage("Unable to set " + key + ", it does not exist", true);
    return;
  }
  if (!validateOpt(key, value)) {
    c.ShowMessage("Invalid setting for " + text::Quote(key), true);
    return;
  }
  if (key == "configlocation") {
    c.ShowMessage("Cannot set READ ONLY setting 'configlocation'", true);
    return;
  }
  if (std::string reason = unstorableReason("The value", value, false); !reason.empty()) {
    c.ShowMessage(reason, true);
    return;
  }
  value = lowerCaseOpt(key, value);
  const auto written = commit(c, {ConfigChange::Kind::Set, key, value});
  if (!written) return;
  if (key == "tlskey" || key == "tlscertificate") {
    c.Certs().LoadCertificate(c.Settings().Get("tlscertificate"), c.Settings().Get("tlskey"));
  }
  if (!*written) {
    c.ShowMessage("Value set, but error saving config to file", true);
    return;
  }
  c.SetMessage(key + " is now set to " + text::Quote(value), false);
  c.Draw();
}

void checkLink(client& c, std::int64_t n, const std::string& t) {
  const Page* page = currentPage(c);
  if (page == nullptr) return;
  if (const std::optional<std::string> link = page->Link(n)) {
    c.ShowMessage("[" + std::to_string(n) + "] " + text::VisibleAddress(*link), false);
  } else {
    c.ShowMessage("Invalid link id: " + t, true);
  }
}

void writeLink(client& c, std::int64_t n) {
  const Page* page = currentPage(c);
  if (page == nullptr) return;
  const std::optional<std::string> link = page->Link(n);
  if (!link) {
    c.ShowMessage("Invalid link ID", true);
    return;
  }
  saveAt(c, c.LinkTarget(*link, page->Location.Scheme, "Link"));
}

void visitBookmark(client& c, std::int64_t n) {
  if (n < 0 || static_cast<std::uint64_t>(n) >= static_cast<std::uint64_t>(c.Marks().Length())) {
    c.ShowMessage("There is no bookmark with ID " + std::to_string(n), true);
    return;
  }
  c.Visit(c.Marks().Link(static_cast<std::size_t>(n)));
}

void goHome(client& c) {
  const std::string home = c.Settings().Get("homeurl");
  if (home == "unset") {
    c.ShowMessage("No home address has been set", false);
  } else {
    c.StartBackgroundVisit(home);
  }
}

using SimpleRun = void (*)(client&);
const Action<SimpleRun> simpleActions[] = {
    {"?", "HELP", [](client& c) { c.StartBackgroundVisit(helplocation); }},
    {"B", "BOOKMARKS",
     [](client& c) {
       c.Marks().ToggleOpen();
       c.Draw();
     }},
    {"H", "HOME", goHome},
    {"Q", "QUIT", [](client& c) { c.Settings().ExitAfterSaving(0); }},
    {"R", "RELOAD", [](client& c) { c.ReloadPage(); }},
    {"SEARCH", "SEARCH", [](client& c) { c.search("", "", "?"); }},
};

void displayConfigValue(client& c, const std::string& setting) {
  auto it = c.Settings().All().find(setting);
  if (it == c.Settings().All().end()) {
    c.ShowMessage("Invalid: " + text::Quote(setting) + " does not exist", true);
    return;
  }
  c.ShowMessage(setting + " is set to: " + text::Quote(it->second), false);
}

using DoRun = void (*)(client&, std::string&);
const Action<DoRun> doActions[] = {
    {"C", "CHECK", [](client& c, std::string& v) { displayConfigValue(c, v); }},
    {"P", "PURGE", [](client& c, std::string& v) { purge(c, v); }},
    {"W", "WRITE",
     [](client& c, std::string& v) {
       if (expandCurrentAddress(c, v)) saveAt(c, MakeUrl(v, c.Settings().Get("defaultscheme")));
     }},
    {"SEARCH", "SEARCH", [](client& c, std::string& v) { c.search(v, "", ""); }},
};

using DoAsRun = void (*)(client&, std::vector<std::string>&);
const Action<DoAsRun> doAsActions[] = {
    {"A", "ADD", [](client& c, std::vector<std::string>& v) { addBookmark(c, v); }},
    {"S", "SET", [](client& c, std::vector<std::string>& v) { setOption(c, v); }},
    {"SEARCH", "SEARCH",
     [](client& c, std::vector<std::string>& v) { c.search(join(v.begin(), v.end()), "", ""); }},
};

using DoLinkRun = void (*)(client&, std::int64_t, const std::string&);
const Action<DoLinkRun> doLinkActions[] = {
    {"B", "BOOKMARKS", [](client& c, std::int64_t n, const std::string&) { visitBookmark(c, n); }},
    {"C", "CHECK", checkLink},
    {"D", "DELETE", [](client& c, std::int64_t n, const std::string&) { deleteBookmark(c, n); }},
    {"W", "WRITE", [](client& c, std::int64_t n, const std::string&) { writeLink(c, n); }},
};

// list: link n's address followed by the further words.
using DoLinkAsRun = void (*)(client&, const std::string& action, std::vector<std::string>&);
const Action<DoLinkAsRun> doLinkAsActions[] = {
    {"A", "ADD", [](client& c, const std::string&, std::vector<std::string>& list) { addBookmark(c, list); }},
    // Saving a link under a name typed after it is not offered: the list goes
    // to the general form, which has no write.
    {"W", "WRITE",
     [](client& c, const std::string& action, std::vector<std::string>& list) {
       doCommandAs(c, action, std::move(list));
     }},
};

// The executors behind routeCommandInput, one per shape of command: the
// action (upper-case, as the parser gives it) looked up in that shape's table.
void simpleCommand(client& c, const std::string& typed) {
  const std::string action = text::ToUpper(typed);
  runRow(simpleActions, action, "Unknown action " + text::Quote(action), c);
}

void doCommand(client& c, const std::string& action, const std::vector<std::string>& values) {
  if (values.size() != 1) {
    c.ShowMessage("Expected 1 argument, received " + std::to_string(values.size()), true);
    return;
  }
  std::string v = values[0];
  runRow(doActions, action, "Unknown action " + text::Quote(action), c, v);
}

void doCommandAs(client& c, const std::string& action, std::vector<std::string> values) {
  if (values.size() < 2) {
    c.ShowMessage("Expected 2+ arguments, received " + std::to_string(values.size()), true);
    return;
  }
  if (!expandCurrentAddress(c, values[0])) return;
  runRow(doAsActions, action, unknownStructure, c, values);
}

void doLinkCommand(client& c, const std::string& action, const std::string& target) {
  auto n = toNumber(target);
  if (!n) {
    c.ShowMessage("Expected number, got " + text::Quote(target), true);
    return;
  }
  runRow(doLinkActions, action, unknownStructure, c, *n, target);
}

void doLinkCommandAs(client& c, const std::string& action, const std::string& target,
                     const std::vector<std::string>& values) {
  auto n = toNumber(target);
  if (!n) {
    c.ShowMessage("Expected link number, got " + text::Quote(target), true);
    return;
  }
  const Page* page = currentPage(c);
  if (page == nullptr) return;
  const std::optional<std::string> link = page->Link(*n);
  if (!link) {
    c.ShowMessage("Invalid link id: " + target, true);
    return;
  }
  std::vector<std::string> list{*link};
  list.insert(list.end(), values.begin(), values.end());
  runRow(doLinkAsActions, action, unknownStructure, c, action, list);
}

}  // namespace

Status client::routeCommandInput(const cmdparse::Command& com) {
  switch (com.Type) {
    case cmdparse::GoURL: goToURL(com.Target); return Ok();
    case cmdparse::GoLink: goToLink(com.Target); return Ok();
    case cmdparse::Simple: simpleCommand(*this, com.Action); return Ok();
    case cmdparse::DoLink: doLinkCommand(*this, com.Action, com.Target); return Ok();
    case cmdparse::DoLinkAs: doLinkCommandAs(*this, com.Action, com.Target, com.Value); return Ok();
    case cmdparse::DoAs: doCommandAs(*this, com.Action, com.Value); return Ok();
    case cmdparse::Do: doCommand(*this, com.Action, com.Value); return Ok();
  }
  return Err("Unknown command entry");
}
