#pragma once
// The pieces of the menu layout, for the module's own code and its tests.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "net/net.hpp"
#include "text/document.hpp"

namespace gopher {

// Writes the address of one menu entry, by its type, at the end of out:
// telnet and gemini entries link by their own scheme, an "h" entry with a
// "URL:" selector (in any case) to that address.
void AppendLink(std::string& out, std::string_view host, std::string_view port, std::string_view gtype,
                std::string_view resource);

// A menu laid out while its reply arrives: each read goes into one small
// buffer, used again for the next, and the lines it completes are laid out at
// once into the menu's own text. So the layout holds the text, the line still
// arriving and a read, never the whole reply.
// The lines' prefixes (an entry's label and number, an info line's indent) are
// left to the screen (Document::Prefixes), so no line is laid out longer than
// it came.
class MenuLayout : public net::Sink {
 public:
  MenuLayout() = default;
  // A whole reply, laid out at once by Finish.
  explicit MenuLayout(std::string_view reply);

  std::span<char> Room(std::size_t most) override;
  void Took(std::size_t n) override;
  // The text of the lines laid out so far, valid until the next call.
  std::string_view TextSoFar() const { return text_; }
  // The prefixes of those lines.
  const LinePrefixes& PrefixesSoFar() const { return prefixes_; }
  // The menu: the bytes after the last line feed are its last line.
  Document Finish();

 private:
  // Lays out every line of bytes that a line feed ends, the search for the
  // first line feed starting at from; returns where the last one ends.
  std::size_t layOutLines(std::string_view bytes, std::size_t from);
  // Lays out one line (without its line feed) as parseMap says, and a line
  // feed after it when lineFeed.
  void layOut(std::string_view line, bool lineFeed);

  std::string text_;
  std::string read_;        // the line still arriving, then the room for a read
  std::size_t unread_ = 0;  // where the room Room gave last begins
  LinkList links_;
  LinePrefixes prefixes_;
  std::uint8_t infoKind_ = LinePrefixes::None;
  std::array<std::uint8_t, 256> entryKinds_{};  // by type byte
};

}  // namespace gopher
