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
// its addresses' bytes and an offset each, not an allocation each.
class LinkList {
 public:
  LinkList() = default;
  LinkList(std::initializer_list<std::string_view> links);
  // From the protocols that collect their links one string at a time.
  LinkList(const std::vector<std::string>& links);  // NOLINT: implicit on purpose

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t from = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(from, ends_[i] - from);
  }
  void push_back(std::string_view link) {
    bytes_ += link;
    ends_.push_back(bytes_.size());
  }
  // Adds a link that write(buffer) appends to the end of buffer, so a link
  // made of pieces is written once, in place.
  template <class Write>
  void AddWith(Write write) {
    write(bytes_);
    ends_.push_back(bytes_.size());
  }
  // Room for count links of bytes in all.
  void reserve(std::size_t count, std::size_t bytes) {
    ends_.reserve(count);
    bytes_.reserve(bytes);
  }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    const_iterator() = default;
    const_iterator(const LinkList* list, std::size_t i) : list_(list), i_(i) {}
    std::string_view operator*() const { return (*list_)[i_]; }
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
  friend bool operator==(const LinkList&, const LinkList&) = default;
  friend bool operator==(const LinkList& a, const std::vector<std::string>& b);

 private:
  std::string bytes_;
  std::vector<std::size_t> ends_;  // where each link ends in bytes_
};

struct Document {
  std::string Text;
  LinkList Links;
};
