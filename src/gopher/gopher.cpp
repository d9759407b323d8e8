#include "gopher/gopher.hpp"

#include <array>

#include "net/net.hpp"
#include "text/text.hpp"

namespace gopher {

const std::map<std::string, std::string> types = {
    {"0", "TXT"}, {"1", "MAP"}, {"3", "ERR"}, {"4", "BIN"}, {"5", "DOS"}, {"6", "UUE"},
    {"7", "FTS"}, {"8", "TEL"}, {"9", "BIN"}, {"g", "GIF"}, {"G", "GEM"}, {"h", "HTM"},
    {"I", "IMG"}, {"p", "PNG"}, {"s", "SND"}, {"S", "SSH"}, {"T", "TEL"},
};

namespace {

// Info lines are indented by the width of an entry's prefix, "(LBL) nn   ",
// so their text lines up with the entries' text.
constexpr std::string_view infoIndent = "           ";

// The label of every byte, looked up once so a long menu costs no map search
// per entry.
const std::array<std::string, 256>& labelsByByte() {
  static const std::array<std::string, 256> labels = [] {
    std::array<std::string, 256> a;
    for (int b = 0; b < 256; ++b) a[b] = getType(std::string(1, static_cast<char>(b)));
    return a;
  }();
  return labels;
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

void appendEntry(std::string& out, std::string_view label, std::size_t number,
                 std::string_view display) {
  out += '(';
  out += label;
  out += ") ";
  if (number < 10) out += ' ';
  out += std::to_string(number);
  out += "   ";
  out += display;
}

void layoutLine(std::string_view line, Document& doc) {
  std::string_view trimmed = text::Trim(line, "\r\n");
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
    doc.Links.push_back(buildLink(fields.f[2], fields.f[3], type, fields.f[1]));
    appendEntry(doc.Text, labelsByByte()[static_cast<unsigned char>(type[0])], doc.Links.size(),
                display);
  } else {
    doc.Text += line;
  }
}

}  // namespace

std::string getType(std::string_view t) {
  auto it = types.find(std::string(t));
  return it == types.end() ? "???" : it->second;
}

std::pair<std::string, bool> isWebLink(std::string_view resource) {
  std::size_t colon = resource.find(':');
  if (colon == std::string_view::npos || text::ToUpper(resource.substr(0, colon)) != "URL") {
    return {"", false};
  }
  return {std::string(resource.substr(colon + 1)), true};
}

std::string buildLink(std::string_view host, std::string_view port, std::string_view gtype,
                      std::string_view resource) {
  if (gtype == "h") {
    auto [address, isWeb] = isWebLink(resource);
    if (isWeb) {
      std::size_t scheme = address.find("://");
      return scheme != std::string::npos && scheme != 0 ? address : "http://" + address;
    }
  }
  bool telnet = gtype == "8" || gtype == "T";
  bool gemini = gtype == "G";
  std::string out;
  out.reserve(16 + host.size() + port.size() + gtype.size() + resource.size());
  out += telnet ? "telnet://" : gemini ? "gemini://" : "gopher://";
  out += host;
  out += ':';
  out += port;
  if (telnet) return out;
  if (!gemini) {
    out += '/';
    out += gtype;
  }
  out += resource;
  return out;
}

Document parseMap(std::string_view text) {
  Document doc;
  doc.Text.reserve(text.size() + text.size() / 4);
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
