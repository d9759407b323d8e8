#pragma once
// The pieces of the menu layout, for the module's own code and its tests.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "net/net.hpp"
#include "text/document.hpp"

namespace gopher {

struct LineLayout;

// Writes the address of one menu entry, by its type, at the end of out:
// telnet and gemini entries link by their own scheme, an "h" entry with a
// "URL:" selector (in any case) to that address.
void AppendLink(std::string& out, std::string_view host, std::string_view port, std::string_view gtype,
                std::string_view resource);

// A menu laid out while its reply arrives, in the reply's own buffer: each
// read goes after what the buffer keeps, and the lines it completes are laid
// out at once, each where the text so far ends, over lines already read. So
// the buffer holds the text, the line still arriving and a read, not the
// whole reply; the pages it has been read past are given back as it goes.
// The lines' prefixes (an entry's label and number, an info line's indent) are
// left to the screen (Document::Prefixes), so no line is laid out longer than
// it came.
class MenuLayout : public net::Sink {
 public:
  MenuLayout() = default;
  // A whole reply, laid out at once by Finish.
  explicit MenuLayout(std::string&& reply);

  std::span<char> Room(std::size_t most) override;
  void Took(std::size_t n) override;
  // The text of the lines laid out so far, valid until the next call.
  std::string_view TextSoFar() const { return std::string_view(buf_).substr(0, w_); }
  // The prefixes of those lines.
  const LinePrefixes& PrefixesSoFar() const { return prefixes_; }
  // The menu: the bytes after the last line feed are its last line.
  Document Finish();

 private:
  // Lays out every line the bytes taken complete.
  void layOutLines();
  // Lays out the line from r_ to end, and the line feed after it when there is one.
  void layOut(std::size_t end, bool lineFeed);
  // The kind of prefix of a line laid out.
  std::uint8_t kindOf(const LineLayout& l);
  // Moves the bytes not yet laid out down to just past the text.
  void compact();
  // Gives back the whole pages between the text and the bytes not yet laid
  // out, a step at a time, or at once when now.
  void giveBack(bool now);

  // The text [0, w_), bytes read past [w_, r_), bytes not yet laid out from r_.
  std::string buf_;
  std::size_t w_ = 0;
  std::size_t r_ = 0;
  std::size_t looked_ = 0;  // how far the next line feed has been looked for
  std::size_t given_ = 0;   // where the pages given back end
  std::size_t old_ = 0;     // the size before the room Room gave last
  std::size_t taken_ = 0;   // the bytes Took was told of
  LinkList links_;
  LinePrefixes prefixes_;
  std::uint8_t infoKind_ = LinePrefixes::None;
  std::array<std::uint8_t, 256> entryKinds_{};  // by type byte
};

}  // namespace gopher
