#pragma once
// What a protocol module hands back for display: text and its numbered links
// (link n is element n - 1).
#include <cstddef>
#include <initializer_list>
#include <iterator>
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
    starts_.reserve(count / runLength + 1);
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

  std::vector<std::string> ToVector() const;
  friend bool operator==(const LinkList& a, const LinkList& b) {
    return a.size_ == b.size_ && a.bytes_ == b.bytes_;
  }
  friend bool operator==(const LinkList& a, const std::vector<std::string>& b);

 private:
  // Adds the record of the link just written to its place in recent_.
  void keep();

  static constexpr std::size_t runLength = 64;   // links from one kept whole to the next
  static constexpr std::size_t recentCount = 4;  // the links a record may share with

  std::string bytes_;                // the records, end to end
  std::vector<std::size_t> starts_;  // where each run of 64 records starts
  std::size_t size_ = 0;
  // The last four links added, whole, and room for the next (eight places,
  // a link's place being its number's last three bits).
  static constexpr std::size_t recentSlots = 8;
  std::string recent_[recentSlots];
};

struct Document {
  std::string Text;
  LinkList Links;
};
