#include "gopher/gopher.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "gopher/menu.hpp"
#include "gopher/types.hpp"
#include "net/net.hpp"
#include "text/text.hpp"

namespace gopher {

namespace {

// Info lines ("i") have no label: they are laid out before any label is read.
constexpr std::array<ItemType, 18> itemTypes = {{
    {'0', "TXT", true, true, "gopher"},    {'1', "MAP", true, true, "gopher"},
    {'3', "ERR", true, false, "gopher"},   {'4', "BIN", true, false, "gopher"},
    {'5', "DOS", true, false, "gopher"},   {'6', "UUE", true, false, "gopher"},
    {'7', "FTS", true, true, "gopher"},    {'8', "TEL", false, false, "telnet"},
    {'9', "BIN", true, false, "gopher"},   {'g', "GIF", true, false, "gopher"},
    {'G', "GEM", false, false, "gemini"},  {'h', "HTM", true, true, "gopher"},
    {'I', "IMG", true, false, "gopher"},   {'i', "", true, false, "gopher"},
    {'p', "PNG", true, false, "gopher"},   {'s', "SND", true, false, "gopher"},
    {'S', "SSH", false, false, "gopher"},  {'T', "TEL", false, false, "telnet"},
}};

// Every byte's row, looked up once so a long menu costs no search per entry.
const std::array<const ItemType*, 256>& typesByByte() {
  static const std::array<const ItemType*, 256> rows = [] {
    std::array<const ItemType*, 256> a{};
    for (const ItemType& t : itemTypes) a[static_cast<unsigned char>(t.type)] = &t;
    return a;
  }();
  return rows;
}

// Info lines are indented by the width of an entry's prefix, "(LBL) nn   ",
// so their text lines up with the entries' text.
constexpr std::string_view infoIndent = "           ";

std::string_view labelOf(const ItemType* row) {
  return row == nullptr || row->label.empty() ? "???" : row->label;
}

// The first four tab-separated fields of a menu line and how many fields the
// line has, counted up to five (fields after the fourth are ignored).
struct Fields {
  std::array<std::string_view, 4> f;
  int count = 0;
};

Fields splitFields(std::string_view line) {
  Fields out;
  std::size_t start = 0;
  while (out.count < 5) {
    std::size_t tab = line.find('\t', start);
    if (out.count < 4) out.f[out.count] = line.substr(start, tab == std::string_view::npos ? tab : tab - start);
    ++out.count;
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return out;
}

// Menu lines end in CR LF or LF; a CR or LF at either end is not text.
std::string_view trimLineEnds(std::string_view s) {
  while (!s.empty() && (s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// "(LBL) nn   text": numbers below 10 take two columns, longer ones their
// natural width.
void appendEntry(std::string& out, std::string_view label, std::size_t number,
                 std::string_view display) {
  char prefix[48];
  char* p = prefix;
  *p++ = '(';
  p = std::copy(label.begin(), label.end(), p);
  *p++ = ')';
  *p++ = ' ';
  if (number < 10) *p++ = ' ';
  p = std::to_chars(p, prefix + sizeof prefix, number).ptr;
  p = std::copy_n("   ", 3, p);
  out.append(prefix, static_cast<std::size_t>(p - prefix));
  out += display;
}

constexpr std::string_view urlPrefix = "URL:";

bool hasUrlPrefix(std::string_view resource) {
  return resource.size() >= urlPrefix.size() && resource[3] == ':' &&
         text::ToUpper(resource.substr(0, 3)) == urlPrefix.substr(0, 3);
}

// Writes the address of one menu entry at the end of out.
void appendLink(std::string& out, std::string_view host, std::string_view port,
                std::string_view gtype, std::string_view resource) {
  if (gtype == "h" && hasUrlPrefix(resource)) {
    const std::string_view address = resource.substr(urlPrefix.size());
    const std::size_t scheme = address.find("://");
    if (scheme == std::string_view::npos || scheme == 0) out += "http://";
    out += address;
    return;
  }
  const ItemType* row = gtype.size() == 1 ? FindItemType(gtype[0]) : nullptr;
  const std::string_view scheme = row == nullptr ? "gopher" : row->scheme;
  out += scheme;
  out += "://";
  out += host;
  out += ':';
  out += port;
  if (scheme == "telnet") return;
  if (scheme != "gemini") {
    out += '/';
    out += gtype;
  }
  out += resource;
}

void layoutLine(std::string_view line, Document& doc) {
  std::string_view trimmed = trimLineEnds(line);
  if (trimmed == ".") return;
  Fields fields = splitFields(trimmed);
  std::string_view first = fields.f[0];
  std::string_view display = first.size() > 1 ? first.substr(1) : std::string_view();
  // A line that begins with a tab has no type character and stays as it is.
  if (fields.count >= 2 && !first.empty() && first[0] == 'i') {
    doc.Text += infoIndent;
    doc.Text += display;
  } else if (fields.count >= 4 && !first.empty()) {
    std::string_view type = first.substr(0, 1);
    doc.Links.AddWith([&](std::string& out) { appendLink(out, fields.f[2], fields.f[3], type, fields.f[1]); });
    appendEntry(doc.Text, labelOf(FindItemType(type[0])), doc.Links.size(), display);
  } else {
    doc.Text += line;
  }
}

}  // namespace

const ItemType* FindItemType(char type) { return typesByByte()[static_cast<unsigned char>(type)]; }

std::string getType(std::string_view t) {
  return std::string(labelOf(t.size() == 1 ? FindItemType(t[0]) : nullptr));
}

std::pair<std::string, bool> isWebLink(std::string_view resource) {
  if (!hasUrlPrefix(resource)) return {"", false};
  return {std::string(resource.substr(urlPrefix.size())), true};
}

std::string buildLink(std::string_view host, std::string_view port, std::string_view gtype,
                      std::string_view resource) {
  std::string out;
  out.reserve(16 + host.size() + port.size() + gtype.size() + resource.size());
  appendLink(out, host, port, gtype, resource);
  return out;
}

Document parseMap(std::string_view text) {
  Document doc;
  doc.Text.reserve(text.size() + text.size() / 4);
  // An entry's address is about half its line.
  doc.Links.reserve(0, text.size() / 2);
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('\n', start);
    layoutLine(text.substr(start, end == std::string_view::npos ? end : end - start), doc);
    if (end == std::string_view::npos) break;
    doc.Text += '\n';
    start = end + 1;
  }
  return doc;
}

Result<std::string> Retrieve(const std::string& host, const std::string& port,
                             const std::string& resource, std::chrono::milliseconds idle) {
  if (host.empty() || port.empty()) return Err("Incomplete request url");
  auto conn = net::Dial(host, port, ConnectTimeout);
  if (!conn) return Err(conn.error());
  if (auto sent = net::WriteAll(*conn, resource + "\n"); !sent) return Err(sent.error());
  return net::ReadAll(*conn, idle);
}

Result<Document> Visit(const std::string& gophertype, const std::string& host,
                       const std::string& port, const std::string& resource,
                       std::chrono::milliseconds idle) {
  auto reply = Retrieve(host, port, resource, idle);
  if (!reply) return Err(reply.error());
  if (gophertype == "1") return parseMap(*reply);
  return Document{std::move(*reply), {}};
}

}  // namespace gopher
