// The gopher menu layout: one screen line per menu line, one link per entry,
// and every link an address. An entry whose host is a plain host name and
// whose port is digits links to exactly that host and port, by its type's
// scheme, with its selector as the resource and its type as the item type
// (a binary file's for a type without a row). The menu repeated past the
// length whose lines are kept in the raw text wraps, with its lines' starts
// put back by the page, to the lines of its text with the starts written in.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "address.hpp"
#include "core/page.hpp"
#include "fixtures/test_util.hpp"
#include "gopher/gopher.hpp"
#include "gopher/menu.hpp"
#include "gopher/types.hpp"
#include "text/text.hpp"
#include "fixtures/lines.hpp"
#include "fixtures/shown.hpp"

namespace {

bool only(std::string_view s, bool (*in)(unsigned char)) {
  for (unsigned char c : s)
    if (!in(c)) return false;
  return true;
}

bool hostChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

// An "h" entry whose selector begins with "URL:", in any case, links to the
// address after it.
bool isWebEntry(char type, std::string_view selector) {
  return type == 'h' && selector.size() >= 4 && selector[3] == ':' && text::ToUpper(selector.substr(0, 3)) == "URL";
}

// What an entry's link must parse to, given its four fields.
void checkLink(const std::string& link, std::string_view type, std::string_view selector,
               std::string_view host, std::string_view port) {
  auto url = fuzz::ParseAddress(link);
  if (url) fuzz::CheckCanonical(*url);
  if (isWebEntry(type[0], selector) || host.empty() || !only(host, hostChar) || !only(port, digit))
    return;
  fuzz::Check(url.has_value(), "a menu entry with a plain host links to no address", link);
  const gopher::ItemType* row = gopher::FindItemType(type[0]);
  const std::string_view scheme = row == nullptr ? "gopher" : row->scheme;
  fuzz::Check(url->Scheme == scheme && url->Host == host, "a menu link goes to another host", link);
  if (scheme == "gopher") {
    fuzz::Check(url->Port == (port.empty() ? "70" : port), "a menu link goes to another port",
                link);
    fuzz::Check(url->Resource == selector, "a menu link asks for another selector", link);
    // An empty selector or "/" is a menu whatever the type; a type without a
    // row is saved as a binary file.
    std::string mime(1, row == nullptr ? gopher::UnknownTypeInAddress : type[0]);
    if (selector.empty() || selector == "/") mime = "1";
    fuzz::Check(url->Mime == mime, "a menu link asks for another item type", link);
  }
}

void checkStartsPutBack(std::string_view menu) {
  if (menu.empty()) return;
  std::string longer;
  while (longer.size() < 5000) longer += menu;
  const Document doc = gopher::parseMap(longer);
  Url where;
  where.Scheme = "gopher";
  where.Mime = "1";
  Page kept = MakePage(where, doc.Text, doc.Links, doc.Prefixes);
  Page written = MakePage(where, fixture::ShownText(doc), doc.Links);
  const int width = 1 + static_cast<int>(menu.size() % 97);
  for (const bool color : {false, true}) {
    kept.WrapContent(width, color);
    written.WrapContent(width, color);
    fuzz::Check(fixture::LinesOf(kept.WrappedContent) == fixture::LinesOf(written.WrappedContent),
                "a menu's lines with their starts put back differ from its text's", menu);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view menu(reinterpret_cast<const char*>(data), size);
  const Document doc = gopher::parseMap(menu);
  // As it arrives, in reads of lengths drawn from the menu's size.
  gopher::MenuLayout layout;
  std::uint32_t draw = static_cast<std::uint32_t>(size) * 2654435761u;
  for (std::size_t at = 0; at < size;) {
    draw = draw * 1103515245u + 12345u;
    const std::span<char> room = layout.Room(1 + (draw >> 16) % 97);
    const std::size_t n = std::min(room.size(), size - at);
    std::memcpy(room.data(), data + at, n);
    layout.Took(n);
    at += n;
  }
  layout.Room(1);
  layout.Took(0);
  const Document arrived = layout.Finish();
  fuzz::Check(arrived.Text == doc.Text && arrived.Links == doc.Links && arrived.Prefixes == doc.Prefixes,
              "a menu laid out as it arrives differs", menu);
  const auto lines = fixture::Split(menu, '\n');
  fuzz::Check(fixture::Split(fixture::ShownText(doc), '\n').size() == lines.size(), "menu lines and screen lines differ",
              menu);
  std::size_t entry = 0;
  for (std::string_view line : lines) {
    const auto fields = fixture::Split(text::Trim(line, "\r\n"), '\t');
    if (fields.size() < 4 || fields[0].empty() || fields[0][0] == 'i') continue;
    fuzz::Check(entry < doc.Links.size(), "a menu entry without a link", menu);
    checkLink(std::string(doc.Links[entry++]), fields[0].substr(0, 1), fields[1], fields[2], fields[3]);
  }
  fuzz::Check(entry == doc.Links.size(), "a link without a menu entry", menu);
  checkStartsPutBack(menu);
  return 0;
}
