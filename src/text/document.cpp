#include "text/document.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

// A record is two lengths and the link's own bytes. The first length says
// how many bytes the link shares with one of the four links before it, times
// four, plus which one (0 the one just before); the second how many bytes
// follow. A length is written 7 bits a byte, low bits first, the top bit
// saying another byte follows.

namespace {

char* writeLength(char* to, std::size_t n) {
  for (; n >= 0x80; n >>= 7) *to++ = static_cast<char>(0x80 | (n & 0x7f));
  *to++ = static_cast<char>(n);
  return to;
}

std::size_t readLength(const char*& from) {
  std::size_t n = 0;
  for (int shift = 0;; shift += 7) {
    const auto b = static_cast<unsigned char>(*from++);
    n |= static_cast<std::size_t>(b & 0x7f) << shift;
    if (b < 0x80) return n;
  }
}

// Eight bytes a step: the first differing byte is the lowest set byte of
// the two words' difference (x86-64 and the other little-endian machines).
std::size_t sharedLength(std::string_view a, std::string_view b) {
  const std::size_t most = std::min(a.size(), b.size());
  std::size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; n + 8 <= most; n += 8) {
      std::uint64_t x, y;
      std::memcpy(&x, a.data() + n, 8);
      std::memcpy(&y, b.data() + n, 8);
      if (x != y) return n + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
    }
  }
  while (n < most && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

LinkList::LinkList(std::initializer_list<std::string_view> links) {
  for (std::string_view l : links) push_back(l);
}

LinkList::LinkList(const std::vector<std::string>& links) {
  std::size_t bytes = 0;
  for (const std::string& l : links) bytes += l.size();
  reserve(links.size(), bytes / 2);
  for (const std::string& l : links) push_back(l);
}

void LinkList::keep() {
  const std::string& link = recent_[size_ % recentSlots];
  const std::size_t inRun = size_ % runLength;
  if (inRun == 0) runStarts_.push_back(bytes_.size());
  std::size_t shared = 0, which = 0;
  // The search ends at a link that leaves no more than a word unshared.
  for (std::size_t back = 0; back < std::min(inRun, recentCount) && shared + 8 < link.size(); ++back) {
    const std::size_t s = sharedLength(link, recent_[(size_ - 1 - back) % recentSlots]);
    if (s > shared) shared = s, which = back;
  }
  const std::size_t own = link.size() - shared;
  const std::size_t from = bytes_.size();
  bytes_.resize_and_overwrite(from + 20 + own, [&](char* to, std::size_t) {
    char* at = writeLength(writeLength(to + from, shared * recentCount + which), own);
    std::memcpy(at, link.data() + shared, own);
    return static_cast<std::size_t>(at + own - to);
  });
  ++size_;
}

std::string LinkList::operator[](std::size_t i) const {
  std::string recent[recentCount];
  const std::size_t first = i - i % runLength;
  const char* at = bytes_.data() + runStarts_[i / runLength];
  for (std::size_t j = first;; ++j) {
    const std::size_t head = readLength(at);
    const std::size_t own = readLength(at);
    const std::size_t shared = head / recentCount;
    std::string& link = recent[j % recentCount];
    const std::string& base = recent[(j + recentCount - 1 - head % recentCount) % recentCount];
    if (&base != &link) link.assign(base, 0, shared);
    else link.resize(shared);
    link.append(at, own);
    at += own;
    if (j == i) return std::move(link);
  }
}

std::uint8_t LinePrefixes::KindOf(std::string_view before, bool numbered, std::string_view after) {
  for (std::size_t k = 0; k < prefixes_.size(); ++k) {
    const Prefix& s = prefixes_[k];
    if (s.numbered == numbered && s.before == before && s.after == after) {
      return static_cast<std::uint8_t>(k + 1);
    }
  }
  // Room for the number's twenty digits.
  if (prefixes_.size() == 255 || before.size() + after.size() > MaxBytes - 20) return None;
  prefixes_.push_back({std::string(before), std::string(after), numbered});
  const std::size_t kind = prefixes_.size();
  numberedBy_[kind] = numbered ? 1 : 0;
  fixed_[kind] = static_cast<std::uint8_t>(before.size() + after.size());
  return static_cast<std::uint8_t>(kind);
}

std::size_t LinePrefixes::Write(std::uint8_t kind, std::size_t number, char* out) const {
  const Prefix& s = prefixes_[kind - 1];
  char* p = std::copy(s.before.begin(), s.before.end(), out);
  if (s.numbered) {
    if (number < 10) *p++ = ' ';
    p = std::to_chars(p, out + MaxBytes, number).ptr;
  }
  p = std::copy(s.after.begin(), s.after.end(), p);
  return static_cast<std::size_t>(p - out);
}

std::size_t LinePrefixes::Widest() const {
  // The last number told is the widest.
  std::size_t widest = 0;
  for (std::size_t kind = 1; kind <= prefixes_.size(); ++kind) {
    widest = std::max(widest, Columns(static_cast<std::uint8_t>(kind), numbered_));
  }
  return widest;
}
