// Local capsules and gopher holes, laid out as their servers would show them,
// so that what an author writes can be read, and its links followed, before
// it is published.
#include <sys/stat.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gemini/gemini.hpp"
#include "gopher/gopher.hpp"
#include "local/local.hpp"
#include "text/text.hpp"
#include "uri/uri.hpp"

namespace local {
namespace {

std::string directoryOf(const std::string& path) { return CleanPath(path + "/.."); }

// A directory its server answers with an index file: the link leads there.
std::string withIndex(std::string path, std::string_view index) {
  if (!pathIsDir(path)) return path;
  std::string file = CleanPath(path + "/" + std::string(index));
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? file : path;
}

}  // namespace

Layout LayoutOf(std::string_view path) {
  const std::string_view name = LastPiece(path);
  const std::string lower = text::ToLower(name);
  if (lower.ends_with(".gmi") || lower.ends_with(".gemini")) return Layout::Gemtext;
  if (name == "gophermap" || name.ends_with(".gophermap")) return Layout::Gophermap;
  return Layout::Text;
}

Document LayOutGemtext(std::string text, const std::string& path) {
  const std::string dir = directoryOf(path);
  // An address with a scheme is kept; a path is a file beside the page, or
  // from its own directory when it begins with "/".
  const auto resolve = [&dir](std::string_view target) {
    if (target.empty() || uri::SchemeLength(target) > 0) return std::string(target);
    return dir + (target.front() == '/' ? "" : "/") + std::string(target);
  };
  // Laid out in the file's own memory, so a long page is held once.
  Document doc = gemini::parseGemini(std::move(text), 0, resolve);
  LinkList links;
  for (const std::string& link : doc.Links) {
    if (!link.starts_with('/')) {
      links.push_back(link);
      continue;
    }
    // A query or a fragment names no other file.
    const std::string_view target = std::string_view(link).substr(0, link.find_first_of("?#"));
    links.push_back(withIndex(CleanPath(uri::PercentDecode(target)), "index.gmi"));
  }
  doc.Links = std::move(links);
  return doc;
}

Document LayOutGophermap(std::string map, const std::string& path) {
  const std::string_view text = map;
  const std::string dir = directoryOf(path);
  // The map becomes the menu a server would send; items without a host get
  // their local path in place of the link the menu layout makes for them.
  std::string menu;
  std::vector<std::string> localLinks;  // empty where the menu's own link stays
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    line = gopher::TrimLineEnds(line);  // as a menu's lines are read
    if (line == ".") break;
    if (line.starts_with('#')) continue;
    if (line.find('\t') == std::string_view::npos) {
      if (line.starts_with('!')) line.remove_prefix(1);
      menu += "i";
      menu += line;
      menu += "\t\t\t\n";
      continue;
    }
    const std::array<std::string_view, 4> f = gopher::SplitFields(line).f;
    if (f[0].empty() || f[0][0] == 'i') {
      menu += line;
      menu += '\n';
      continue;
    }
    std::string_view selector = f[1].empty() ? f[0].substr(1) : f[1];
    std::string local;
    if (f[2].empty() && !gopher::IsWebEntry(f[0].substr(0, 1), selector)) {
      const std::string from = selector.starts_with('/') ? dir : dir + "/";
      local = withIndex(CleanPath(from + std::string(selector)), "gophermap");
    }
    localLinks.push_back(std::move(local));
    menu += f[0];
    menu += '\t';
    menu += selector;
    menu += '\t';
    menu += f[2];
    menu += '\t';
    menu += f[3].empty() && !f[2].empty() ? std::string_view("70") : f[3];
    menu += '\n';
  }
  map = std::string();  // the menu takes its place
  Document doc = gopher::parseMap(std::move(menu));
  LinkList links;
  for (std::size_t i = 0; i < doc.Links.size(); ++i)
    links.push_back(i < localLinks.size() && !localLinks[i].empty() ? localLinks[i] : doc.Links[i]);
  doc.Links = std::move(links);
  return doc;
}

}  // namespace local
