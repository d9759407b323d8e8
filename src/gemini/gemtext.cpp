// Gemtext: link lines become numbered entries, preformatted blocks are kept
// as they stand, and every other line is kept too.
#include <cstring>

#include "gemini/gemini.hpp"
#include "text/text.hpp"
#include "uri/uri.hpp"

namespace gemini {

namespace {

constexpr std::string_view lineEnds = "\r\n";
constexpr std::string_view linkSpace = "\r\n\t \a";

// Where laid-out text goes: appended to a text of its own, or written over
// the reply it is read from, from the reply's start on. Writing over the reply
// keeps one copy of a long document in memory instead of two; it works while
// what is written stays behind what is still to be read, which the header's
// removal and the link lines' shorter entries nearly always allow. When a
// piece would overtake the reading, what was written moves to a text of its
// own and the rest is appended there.
class sink {
 public:
  explicit sink(std::size_t reserve) { out_.reserve(reserve); }
  // reply must live on the heap (longer than any short-string buffer): views
  // into it stay valid while it moves between the members.
  sink(std::string&& reply, std::size_t from) : out_(std::move(reply)), inPlace_(true), read_(from) {}

  // The reply up to offset at is read: writing may reach that far.
  void readFrom(std::size_t at) { read_ = at; }

  // piece is the reply's own bytes, not before the written part, or text of
  // its own.
  void add(std::string_view piece) {
    if (inPlace_) {
      if (written_ + piece.size() <= read_) {
        std::memmove(out_.data() + written_, piece.data(), piece.size());
        written_ += piece.size();
        return;
      }
      moveOut();
    }
    out_ += piece;
  }

  std::string take() && {
    if (inPlace_) out_.resize(written_);
    return std::move(out_);
  }

 private:
  void moveOut() {
    const std::size_t unread = out_.size() - read_;
    std::string own;
    own.reserve(written_ + unread + unread / 8);
    own.append(out_, 0, written_);
    reply_ = std::move(out_);  // the unread part stays where it is
    out_ = std::move(own);
    inPlace_ = false;
  }

  std::string out_;
  std::string reply_;
  bool inPlace_ = false;
  std::size_t read_ = 0;
  std::size_t written_ = 0;
};

std::string linkEntry(std::string_view line, const LinkResolver& resolve, LinkList& links) {
  std::string_view rest = text::Trim(line.substr(2), linkSpace);
  std::string_view target = rest;
  std::string_view label = rest;
  std::size_t gap = rest.find_first_of(" \t");
  if (gap != std::string_view::npos) {
    target = text::Trim(rest.substr(0, gap), linkSpace);
    label = text::Trim(rest.substr(gap), linkSpace);
  }
  links.push_back(resolve(target));
  std::string entry = text::Pad("[" + std::to_string(links.size()) + "]", 5, -1, true);
  entry += ' ';
  // A link without a label shows its address.
  entry += gap == std::string_view::npos ? text::VisibleAddress(label) : std::string(label);
  return entry;
}

// The gemtext b, line by line, through out; b starts at offset bodyAt of the
// reply that out may be writing over. Lines between two toggle lines ("```")
// are preformatted: kept as they stand, no link made of them, and broken at
// any character; the toggle lines themselves are not shown.
Document layOut(std::string_view b, sink out, std::size_t bodyAt, const LinkResolver& resolve) {
  Document d;
  d.Breaks.AtWords = true;
  bool preformatted = false;
  std::size_t lines = 0;      // the lines written
  std::size_t blockFrom = 0;  // the first line of the open block
  for (std::size_t start = 0;;) {
    std::size_t end = b.find('\n', start);
    std::string_view line = b.substr(start, end == std::string_view::npos ? end : end - start);
    // Each piece written stands for the input up to the end of its line,
    // which it may overwrite.
    const std::size_t lineEnd = bodyAt + start + line.size();
    out.readFrom(lineEnd);
    if (line.starts_with("```")) {
      if (preformatted && lines > blockFrom) d.Breaks.Preformatted.push_back({blockFrom, lines});
      preformatted = !preformatted;
      blockFrom = lines;
      if (end == std::string_view::npos) break;
      start = end + 1;
      continue;
    }
    if (!preformatted && line.starts_with("=>") && text::CountRunes(line) > 3) {
      out.add(linkEntry(line, resolve, d.Links));
    } else {
      out.add(text::Trim(line, lineEnds));
    }
    if (end == std::string_view::npos) break;
    out.readFrom(lineEnd + 1);
    out.add("\n");
    ++lines;
    start = end + 1;
  }
  if (preformatted) d.Breaks.Preformatted.push_back({blockFrom, lines + 1});
  d.Text = std::move(out).take();
  return d;
}

// Below this a reply is laid out into a text of its own: a short one may sit
// inside its string, where no view survives a move.
constexpr std::size_t minInPlaceBytes = 4096;

LinkResolver againstBase(std::string_view baseUrl) {
  return [resolve = uri::Resolver(baseUrl)](std::string_view target) {
    return target.empty() ? std::string() : resolve(target);
  };
}

}  // namespace

Document parseGemini(std::string_view b, std::string_view baseUrl) {
  return layOut(b, sink(b.size() + b.size() / 8), 0, againstBase(baseUrl));
}

Document parseGemini(std::string&& reply, std::size_t bodyAt, std::string_view baseUrl) {
  return parseGemini(std::move(reply), bodyAt, againstBase(baseUrl));
}

Document parseGemini(std::string&& reply, std::size_t bodyAt, const LinkResolver& resolve) {
  const std::string_view b = std::string_view(reply).substr(bodyAt);
  if (reply.size() < minInPlaceBytes) return layOut(b, sink(b.size() + b.size() / 8), 0, resolve);
  return layOut(b, sink(std::move(reply), bodyAt), bodyAt, resolve);
}

}  // namespace gemini
