// -dump and -source: the browser's fetch and layout, with the questions it
// would ask and the saves it would make turned into messages, and the result
// written to a descriptor instead of the screen.
#include "dump/dump.hpp"

#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/page.hpp"
#include "core/url.hpp"
#include "cui/cui.hpp"
#include "finger/finger.hpp"
#include "gemini/gemini.hpp"
#include "gopher/gopher.hpp"
#include "http/http.hpp"
#include "local/local.hpp"
#include "shell/client.hpp"
#include "shell/settings.hpp"
#include "text/text.hpp"

namespace dump {
namespace {

// Where the browser would ask or save, a dump stops and says why.
constexpr std::string_view notText = "The file is non-text; -source writes its bytes";
constexpr std::string_view searchAsked = "The address asks for a search query; add it after %09";

// A line on standard error. In pieces: the failure texts are short enough to
// be held in place, so saying that memory ran out needs none.
void say(std::string_view message) {
  (void)local::WriteAll(2, "marrowfern: ");
  (void)local::WriteAll(2, text::Visible(message));
  (void)local::WriteAll(2, "\n");
}

// The pins a request took, saved at once as the browser saves them.
void savePins(client& c, const std::map<std::string, std::string>& before) {
  const std::vector<ConfigChange> pinned = pinChanges(before, c.Certs().Pins());
  if (pinned.empty()) return;
  if (Status saved = c.Settings().SaveNow(pinned); !saved) {
    say("the new certificate pin was not saved: " + saved.error());
  }
}

// A gemini reply read for display, with what the browser would ask turned
// into failures.
Result<gemini::Capsule> shownCapsule(Result<gemini::Capsule> capsule) {
  if (!capsule) return capsule;
  if (capsule->Status == 1) return Err("The server asks for input: " + capsule->Content);
  if (capsule->Status == 3) return Err("Redirect to: " + capsule->Content);
  return capsule;
}

Result<http::Page> webPage(const std::string& webmode, const Url& u, int widthCols) {
  if (webmode == "gui") return Err("The 'webmode' setting hands web addresses to the desktop browser");
  if (!http::IsTextBrowser(webmode)) return Err("Current 'webmode' setting does not allow http/https");
  if (!http::IsTextFile(u.Full)) return Err(std::string(notText));
  Result<http::Page> pg = http::Visit(webmode, u.Full, widthCols - 1);
  if (!pg) return Err(webmode + " error: " + pg.error());
  return pg;
}

// The page the browser would show for u, not yet wrapped.
Result<Page> fetchPage(client& c, const Url& u, int widthCols) {
  if (u.Scheme == "gopher") {
    if (u.Mime == "7") return Err(std::string(searchAsked));
    if (u.DownloadOnly) return Err(std::string(notText));
    load::Watch none;
    Result<load::Loaded> got =
        load::Load(u, nullptr, load::FirstWrap{widthCols - 1, false, 0}).Take(none);
    if (!got) return Err(got.error());
    Page pg = std::get<Page>(std::move(*got));
    pg.Location = u;
    return pg;
  }
  if (u.Scheme == "gemini") {
    const std::map<std::string, std::string> before = c.Certs().Pins();
    Result<gemini::Capsule> capsule = shownCapsule(gemini::Visit(u.Host, u.Port, u.Resource, c.Certs()));
    savePins(c, before);
    if (!capsule) return Err(capsule.error());
    if (capsule->MimeMaj != "text") {
      return Err(std::string(notText) + " (" + capsule->MimeMaj + "/" + capsule->MimeMin + ")");
    }
    // What the browser says beside the page (a character set it could not
    // read) goes beside the dump.
    if (!capsule->Notice.empty()) say(capsule->Notice);
    return MakePage(u, std::move(capsule->Content), std::move(capsule->Links));
  }
  if (u.Scheme == "finger") {
    Result<std::string> reply = finger::Finger(u.Host, u.Port, u.Resource);
    if (!reply) return Err(reply.error());
    return MakePage(u, std::move(*reply), {});
  }
  if (u.Scheme == "local") return LocalPage(u);
  if (u.Scheme == "http" || u.Scheme == "https") {
    Result<http::Page> pg = webPage(text::ToLower(c.Settings().Get("webmode")), u, widthCols);
    if (!pg) return Err(pg.error());
    return MakePage(u, std::move(pg->Content), std::move(pg->Links));
  }
  if (u.Scheme == "telnet") return Err("A telnet session needs a terminal");
  return Err(text::Quote(u.Scheme) + " is not a supported protocol");
}

// The document's bytes as they came: a menu unlaid, gemtext unrendered, a
// binary as it is.
Result<std::string> fetchSource(client& c, const Url& u) {
  if (u.Scheme == "gopher") {
    if (u.Mime == "7") return Err(std::string(searchAsked));
    return gopher::Retrieve(u.Host, u.Port, u.Resource);
  }
  if (u.Scheme == "gemini") {
    const std::map<std::string, std::string> before = c.Certs().Pins();
    Result<std::string> raw = gemini::Retrieve(u.Host, u.Port, u.Resource, c.Certs());
    savePins(c, before);
    if (!raw) return raw;
    if (raw->starts_with('2')) return gemini::ReadBody(std::move(*raw));
    // Anything else is a question or a failure, said as -dump says it.
    Result<gemini::Capsule> capsule =
        shownCapsule(gemini::ReadCapsule(std::move(*raw), u.Host, u.Port, u.Resource));
    return Err(capsule ? "Invalid response status from server" : capsule.error());
  }
  if (u.Scheme == "finger") return finger::Finger(u.Host, u.Port, u.Resource);
  if (u.Scheme == "local") {
    if (local::pathIsDir(u.Resource)) return Err(u.Resource + " is a directory; -dump lists it");
    return local::ReadFile(u.Resource);
  }
  if (u.Scheme == "http" || u.Scheme == "https") {
    const std::string webmode = text::ToLower(c.Settings().Get("webmode"));
    if (webmode == "none") return Err("Current 'webmode' setting does not allow http/https");
    return http::Fetch(u.Full);
  }
  if (u.Scheme == "telnet") return Err("A telnet session needs a terminal");
  return Err(text::Quote(u.Scheme) + " is not a supported protocol");
}

int fail(std::string_view message, int status = 1) {
  say(message);
  return status;
}

int run(Form form, const std::string& address, int widthCols) {
  std::unique_ptr<client> made = MakeClient("");
  client& c = *made;
  if (Status read = c.Settings().Read(); !read) return fail(read.error(), 4);
  Result<Url> u = MakeUrl(UnescapeTabs(address), c.Settings().Get("defaultscheme"));
  if (!u) return fail(u.error());
  std::string written;
  if (form == Form::Source) {
    Result<std::string> bytes = fetchSource(c, *u);
    if (!bytes) return fail(bytes.error());
    written = std::move(*bytes);
  } else {
    Result<Page> pg = fetchPage(c, *u, widthCols);
    if (!pg) return fail(pg.error());
    written = dump::LaidOut(*pg, widthCols);
  }
  if (Status st = local::WriteAll(1, written); !st) return fail("write: " + st.error());
  return 0;
}

}  // namespace

std::string LaidOut(Page& pg, int widthCols) {
  pg.WrapContent(widthCols - 1, false);
  std::string out;
  // The empty lines that end the text end it on the screen too, below its
  // last line; a dump ends at that line.
  std::size_t keptBytes = 0;
  pg.WrappedContent.ForEach(0, pg.WrappedContent.size(), [&](std::size_t, std::string_view line) {
    out += line;
    out += '\n';
    if (!line.empty()) keptBytes = out.size();
  });
  out.resize(keptBytes);
  if (pg.Links.empty()) return out;
  out += "\nReferences\n\n";
  for (std::size_t i = 0; i < pg.Links.size(); ++i) {
    out += std::to_string(i + 1) + ". " + text::Visible(pg.Links[i]) + "\n";
  }
  return out;
}

int Run(Form form, const std::string& address, int widthCols) {
  // What the browser's guard would catch ends a dump as it ends the browser,
  // with its status and its text, but the terminal is left alone.
  std::set_terminate([] { std::_Exit(fail(cui::FailureText(), cui::FailureStatus)); });
  try {
    return run(form, address, widthCols);
  } catch (...) {
    return fail(cui::FailureText(), cui::FailureStatus);
  }
}

}  // namespace dump
