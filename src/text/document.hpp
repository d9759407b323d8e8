#pragma once
// What a protocol module hands back for display: text and its numbered links
// (link n is element n - 1).
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Link targets kept end to end in one buffer: a menu of 50,000 entries costs
// what its addresses do not share and a few bytes each, not an allocation
// each. A link is kept as the one of the four links before it that it
// shares most with, the length it shares, and the bytes that follow; every
// 64th link starts afresh, so reading one goes over at most 64 records.
class LinkList {
 public:
  LinkList() = default;
  LinkList(std::initializer_list<std::string_view> links);
  // From the protocols that collect their links one string at a time.
  LinkList(const std::vector<std::string>& links);  // NOLINT: implicit on purpose

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string operator[](std::size_t i) const;
  void push_back(std::string_view link) {
    AddWith([&](std::string& to) { to += link; });
  }
  // Adds a link that write(buffer) appends to the end of buffer, so a link
  // made of pieces is written once, in place.
  template <class Write>
  void AddWith(Write write) {
    std::string& link = recent_[size_ % recentSlots];
    link.clear();
    write(link);
    keep();
  }
  // Room for count links of bytes in all.
  void reserve(std::size_t count, std::size_t bytes) {
    runStarts_.reserve(count / runLength + 1);
    bytes_.reserve(bytes);
  }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string;
    const_iterator() = default;
    const_iterator(const LinkList* list, std::size_t i) : list_(list), i_(i) {}
    std::string operator*() const { return (*list_)[i_]; }
    const_iterator& operator++() { ++i_; return *this; }
    const_iterator operator++(int) { const_iterator was = *this; ++i_; return was; }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    const LinkList* list_ = nullptr;
    std::size_t i_ = 0;
  };
  using iterator = const_iterator;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  // Equal lists hold the same links: a list's records follow from its links.
  friend bool operator==(const LinkList& a, const LinkList& b) {
    return a.size_ == b.size_ && a.bytes_ == b.bytes_;
  }

 private:
  // Adds the record of the link just written to its place in recent_.
  void keep();

  static constexpr std::size_t runLength = 64;   // links from one kept whole to the next
  static constexpr std::size_t recentCount = 4;  // the links a record may share with

  std::string bytes_;                // the records, end to end
  std::vector<std::size_t> runStarts_;  // where each run of 64 records starts
  std::size_t size_ = 0;
  // The last four links added, whole, and room for the next (eight places,
  // a link's place being its number's last three bits).
  static constexpr std::size_t recentSlots = 8;
  std::string recent_[recentSlots];
};

// The prefixes a menu leaves out of its text's lines, for the screen to put
// back: an entry's label and link number ("(TXT) 12   ") and an info line's
// indent. Each line has a kind of prefix or none; a kind is fixed text before
// the line's link number and after it, or fixed text alone, all printable
// ASCII. Written into the text, the prefixes would lengthen every line of a
// long menu; kept this way they cost a byte a line.
class LinePrefixes {
 public:
  static constexpr std::uint8_t None = 0;
  static constexpr std::size_t MaxBytes = 64;  // the longest prefix written

  // The kind of prefix made of before, the line's link number when numbered
  // (two columns at least), and after; None when there is no room for one
  // more kind (there are 255).
  std::uint8_t KindOf(std::string_view before, bool numbered, std::string_view after);
  // Tells the next line's prefix.
  void Add(std::uint8_t kind) {
    kinds_.push_back(kind);
    numbered_ += Numbered(kind);
  }
  void reserve(std::size_t lines) { kinds_.reserve(lines); }

  // The lines told; the lines after them have no prefix.
  std::size_t size() const { return kinds_.size(); }
  bool empty() const { return kinds_.empty(); }
  std::uint8_t Kind(std::size_t line) const { return line < kinds_.size() ? kinds_[line] : None; }
  std::span<const std::uint8_t> Kinds() const { return kinds_; }
  // 1 when a prefix of kind counts and shows a link number, else 0.
  std::size_t Numbered(std::uint8_t kind) const { return numberedBy_[kind]; }
  // Writes the prefix of kind (not None) with link number number to out, which
  // has room for MaxBytes; returns its length, which is also its columns.
  std::size_t Write(std::uint8_t kind, std::size_t number, char* out) const;
  // The length of that prefix, which is also its columns.
  std::size_t Columns(std::uint8_t kind, std::size_t number) const {
    std::size_t digits = 2;
    for (std::size_t p = 100; number >= p && digits < 20; p *= 10) ++digits;
    return fixed_[kind] + Numbered(kind) * digits;
  }
  // The columns of the widest prefix the lines told can have.
  std::size_t Widest() const;

  friend bool operator==(const LinePrefixes&, const LinePrefixes&) = default;

 private:
  struct Prefix {
    std::string before;
    std::string after;
    bool numbered = false;
    friend bool operator==(const Prefix&, const Prefix&) = default;
  };
  std::vector<Prefix> prefixes_;  // kind k's is prefixes_[k - 1]
  // By kind, so that lines of mixed kinds take no branch: whether it is
  // numbered, and its before and after's length.
  std::array<std::uint8_t, 256> numberedBy_{};
  std::array<std::uint8_t, 256> fixed_{};
  std::vector<std::uint8_t> kinds_;
  std::size_t numbered_ = 0;  // the numbered lines told
};

// Where a document's lines break on the screen: at any character, or at the
// last space that fits (gemtext), but for the lines kept as they stand.
struct LineBreaks {
  bool AtWords = false;
  // With AtWords, the lines broken at any character all the same, by number
  // from 0: ascending runs from first up to end.
  struct Run {
    std::size_t first;
    std::size_t end;
    friend bool operator==(const Run&, const Run&) = default;
  };
  std::vector<Run> Preformatted;
  friend bool operator==(const LineBreaks&, const LineBreaks&) = default;
};

struct Document {
  std::string Text;
  LinkList Links;
  // The prefixes of Text's lines that it leaves out (a menu's).
  LinePrefixes Prefixes;
  LineBreaks Breaks = {};
};
