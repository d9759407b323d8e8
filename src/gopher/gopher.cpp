#include "gopher/gopher.hpp"

#include <array>
#include <cstdint>

#include "gopher/menu.hpp"
#include "gopher/types.hpp"
#include "net/net.hpp"
#include "text/text.hpp"
#include "uri/uri.hpp"

namespace gopher {

namespace {

using F = Follow;
// Info lines ("i") have no label: they are laid out before any label is read.
// The rows without a label show "???" before their entries.
constexpr std::array<ItemType, 29> itemTypes = {{
    {'0', "TXT", F::Show, "gopher"},       {'1', "MAP", F::Show, "gopher"},
    {'2', "", F::Unsupported, "gopher"},   {'3', "ERR", F::ErrorLine, "gopher"},
    {'4', "BIN", F::Save, "gopher"},       {'5', "DOS", F::Save, "gopher"},
    {'6', "UUE", F::Save, "gopher"},       {'7', "FTS", F::Show, "gopher"},
    {'8', "TEL", F::Elsewhere, "telnet"},  {'9', "BIN", F::Save, "gopher"},
    {'+', "", F::OtherServer, "gopher"},   {'g', "GIF", F::Save, "gopher"},
    {'G', "GEM", F::Elsewhere, "gemini"},  {'h', "HTM", F::Show, "gopher"},
    {'I', "IMG", F::Save, "gopher"},       {'i', "", F::InfoLine, "gopher"},
    {'p', "PNG", F::Save, "gopher"},       {'s', "SND", F::Save, "gopher"},
    {'S', "SSH", F::Save, "gopher"},       {'T', "TEL", F::Elsewhere, "telnet"},
    // Documents, video, images and sound as servers list them beyond the
    // types with labels.
    {'d', "", F::Save, "gopher"},          {';', "", F::Save, "gopher"},
    {':', "", F::Save, "gopher"},          {'<', "", F::Save, "gopher"},
    {'c', "", F::Save, "gopher"},          {'M', "", F::Save, "gopher"},
    {'P', "", F::Save, "gopher"},          {'x', "", F::Save, "gopher"},
    {'r', "", F::Save, "gopher"},
}};

// Every byte's row, so a long menu costs no search per entry.
constexpr std::array<const ItemType*, 256> typesByByte = [] {
  std::array<const ItemType*, 256> rows{};
  for (const ItemType& t : itemTypes) rows[static_cast<unsigned char>(t.type)] = &t;
  return rows;
}();

// Info lines are indented by the width of an entry's prefix, "(LBL) nn   ",
// so their text lines up with the entries' text.
constexpr std::string_view infoIndent = "           ";

constexpr std::string_view urlPrefix = "URL:";

}  // namespace

Fields SplitFields(std::string_view line) {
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

std::string_view TrimLineEnds(std::string_view s) {
  while (!s.empty() && (s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

const ItemType* FindItemType(char type) { return typesByByte[static_cast<unsigned char>(type)]; }

bool IsAddressType(char c) {
  const ItemType* row = FindItemType(c);
  return row != nullptr && row->scheme == "gopher";
}

Follow FollowOf(std::string_view mime) {
  const ItemType* row = mime.size() == 1 ? FindItemType(mime[0]) : nullptr;
  return row == nullptr ? Follow::Save : row->follow;
}

bool IsWebEntry(std::string_view type, std::string_view selector) {
  return type == "h" && selector.size() >= urlPrefix.size() && selector[3] == ':' &&
         text::ToUpper(selector.substr(0, 3)) == urlPrefix.substr(0, 3);
}

void AppendLink(std::string& out, std::string_view host, std::string_view port, std::string_view gtype,
                std::string_view resource) {
  if (IsWebEntry(gtype, resource)) {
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
  uri::AppendHost(out, host);
  out += ':';
  out += port;
  if (scheme == "telnet") return;
  if (scheme != "gemini") {
    out += '/';
    // Read back, a type without a row would begin the selector of a menu.
    out += row == nullptr ? UnknownTypeInAddress : row->type;
  } else if (!resource.starts_with('/')) {
    // A gemini path starts with "/": without it the selector would run on
    // from the port.
    out += '/';
  }
  out += resource;
}

MenuLayout::MenuLayout(std::string_view reply) {
  // No line comes out longer than it came.
  text_.reserve(reply.size());
  // An entry's address is about half its line.
  links_.reserve(0, reply.size() / 2);
  read_ = reply.substr(layOutLines(reply, 0));
}

std::span<char> MenuLayout::Room(std::size_t most) {
  unread_ = read_.size();
  const std::size_t room = net::GrowForRead(read_, most, net::MaxReplyBytes);
  return {read_.data() + unread_, room};
}

void MenuLayout::Took(std::size_t n) {
  read_.resize(unread_ + n);
  // Room for what has arrived is room for its lines: the text grows as a
  // reply's buffer does, a few times in all.
  const std::size_t kept = text_.size();
  net::GrowForRead(text_, read_.size(), net::MaxReplyBytes);
  text_.resize(kept);
  read_.erase(0, layOutLines(read_, unread_));
}

Document MenuLayout::Finish() {
  layOut(read_, false);
  return Document{std::move(text_), std::move(links_), std::move(prefixes_)};
}

std::size_t MenuLayout::layOutLines(std::string_view bytes, std::size_t from) {
  for (std::size_t start = 0;;) {
    const std::size_t end = bytes.find('\n', from);
    if (end == std::string_view::npos) return start;
    layOut(bytes.substr(start, end - start), true);
    start = from = end + 1;
  }
}

void MenuLayout::layOut(std::string_view line, bool lineFeed) {
  // The line's prefix is left to the screen, as its kind. (The menu's kinds
  // of prefix are its labels and the indent, far fewer than LinePrefixes has
  // room for.)
  std::uint8_t kind = LinePrefixes::None;
  std::string_view body = line;
  const std::string_view trimmed = TrimLineEnds(line);
  const Fields fields = SplitFields(trimmed);
  const std::string_view first = fields.f[0];
  // A line that begins with a tab has no type character and stays as it is.
  if (trimmed == ".") {
    body = {};
  } else if (fields.count >= 2 && first.starts_with('i')) {
    if (infoKind_ == LinePrefixes::None) infoKind_ = prefixes_.KindOf(infoIndent, false, "");
    kind = infoKind_;
    body = first.substr(1);
  } else if (fields.count >= 4 && !first.empty()) {
    const std::string_view type = first.substr(0, 1);
    links_.AddWith(
        [&](std::string& to) { AppendLink(to, fields.f[2], fields.f[3], type, fields.f[1]); });
    std::uint8_t& entry = entryKinds_[static_cast<unsigned char>(type[0])];
    if (entry == LinePrefixes::None) {
      const ItemType* row = FindItemType(type[0]);
      const std::string_view label = row == nullptr || row->label.empty() ? "???" : row->label;
      entry = prefixes_.KindOf("(" + std::string(label) + ") ", true, "   ");
    }
    kind = entry;
    body = first.substr(1);
  }
  prefixes_.Add(kind);
  text_ += body;
  if (lineFeed) text_ += '\n';
}

Document parseMap(std::string_view text) { return MenuLayout(text).Finish(); }

namespace {

// Connects and sends the selector and a line feed; a wait for the
// connection that interrupt cuts short calls interrupted.
Result<net::Conn> request(const std::string& host, const std::string& port,
                          const std::string& resource, std::chrono::milliseconds connect,
                          int interrupt, const std::function<void()>& interrupted) {
  if (host.empty() || port.empty()) return Err("Incomplete request url");
  auto conn = net::Dial(host, port, connect, interrupt, interrupted);
  if (!conn) return Err(conn.error());
  if (auto sent = net::WriteAll(*conn, resource + "\n"); !sent) return Err(sent.error());
  return conn;
}

}  // namespace

Result<std::string> Retrieve(const std::string& host, const std::string& port,
                             const std::string& resource, const Limits& limits,
                             net::Reader* reader, text::Progress* progress) {
  const int interrupt = reader != nullptr ? reader->Interrupt() : -1;
  auto conn = request(host, port, resource, limits.connect, interrupt,
                      [reader] { reader->Interrupted({}); });
  if (!conn) return Err(conn.error());
  return net::ReadAll(*conn, limits.idle, net::MaxReplyBytes, reader, progress);
}

Result<Document> Visit(const std::string& gophertype, const std::string& host,
                       const std::string& port, const std::string& resource,
                       const Limits& limits, text::Progress* progress, MenuLayout* menu) {
  if (gophertype != "1") {
    auto reply = Retrieve(host, port, resource, limits, nullptr, progress);
    if (!reply) return Err(reply.error());
    return Document{std::move(*reply), {}, {}};
  }
  // A menu is laid out as it arrives.
  MenuLayout own;
  MenuLayout& layout = menu != nullptr ? *menu : own;
  auto conn = request(host, port, resource, limits.connect, layout.Interrupt(),
                      [&layout] { layout.Interrupted(); });
  if (!conn) return Err(conn.error());
  if (Status read = net::ReadEach(*conn, limits.idle, layout, net::MaxReplyBytes, progress); !read) {
    return Err(read.error());
  }
  return layout.Finish();
}

}  // namespace gopher
