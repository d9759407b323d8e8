#pragma once
// What the fuzz targets check beyond "no crash": each check that fails prints
// what broke and aborts, so the fuzzer keeps the input and a corpus replay
// fails the test.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// The checks themselves are not instrumented for coverage: the fuzzer is to
// steer by the code under test, and a check's branches are only its cost.
#if defined(__clang__)
#define MF_CHECK_CODE __attribute__((no_sanitize("coverage")))
#else
#define MF_CHECK_CODE
#endif

namespace fuzz {

[[noreturn]] inline void Fail(std::string_view what, std::string_view subject) {
  std::fprintf(stderr, "oracle failure: %.*s\n  in:", static_cast<int>(what.size()), what.data());
  for (unsigned char b : subject.substr(0, 256)) std::fprintf(stderr, " %02x", b);
  std::fprintf(stderr, "%s\n", subject.size() > 256 ? " ..." : "");
  std::abort();
}

inline void Check(bool ok, std::string_view what, std::string_view subject = {}) {
  if (!ok) Fail(what, subject);
}

// The fuzz input cut into parameters and texts, front to back; past the end
// every read yields zero or nothing.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}
  unsigned Byte() {
    if (rest_.empty()) return 0;
    auto b = static_cast<unsigned char>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  std::string_view Take(std::size_t n) {
    std::string_view out = rest_.substr(0, n);
    rest_.remove_prefix(out.size());
    return out;
  }
  // The text up to the next separator byte (dropped), or all that is left.
  std::string_view Field(char sep) {
    std::size_t at = rest_.find(sep);
    std::string_view out = rest_.substr(0, at);
    rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + 1);
    return out;
  }
  std::string_view Rest() { return Take(rest_.size()); }

 private:
  std::string_view rest_;
};

// Decodes the well-formed UTF-8 character at s[i] (no overlong forms,
// surrogates or values past U+10FFFF); len 0 when it is malformed.
MF_CHECK_CODE inline char32_t DecodeStrict(std::string_view s, std::size_t i, std::size_t& len) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char b = at(0);
  len = 0;
  if (b < 0x80) {
    len = 1;
    return b;
  }
  std::size_t n = b >= 0xF8 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  char32_t c = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((at(k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (at(k) & 0x3F);
  }
  static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  len = n;
  return c;
}

// How text may carry escape sequences to the terminal.
enum class Escapes {
  None,       // not one
  Highlight,  // only the two find marks, reverse video on and off
  Sgr,        // any well-formed colour sequence: ESC [ digits and semicolons m
};

// Length of the sequence allowed at s[i] (an ESC), or 0.
MF_CHECK_CODE inline std::size_t AllowedSequence(std::string_view s, std::size_t i, Escapes escapes) {
  std::string_view rest = s.substr(i);
  if (escapes == Escapes::Highlight) {
    if (rest.starts_with("\033[7m")) return 4;
    if (rest.starts_with("\033[27m")) return 5;
    return 0;
  }
  if (escapes != Escapes::Sgr || !rest.starts_with("\033[")) return 0;
  std::size_t j = 2;
  while (j < rest.size() && (rest[j] == ';' || (rest[j] >= '0' && rest[j] <= '9'))) ++j;
  return j < rest.size() && rest[j] == 'm' ? j + 1 : 0;
}

// The promise made for everything drawn: well-formed UTF-8 (a stray byte can
// complete an 8-bit control in some terminals), no C0 control but the tab
// when keepTab, no DEL, no C1 control, and an ESC only as an allowed sequence.
// Returns what is wrong, or an empty text.
MF_CHECK_CODE inline std::string_view Unsafe(std::string_view s, Escapes escapes, bool keepTab = false) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b < 0x7F) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    const char32_t c = DecodeStrict(s, i, len);
    if (len == 0) return "malformed UTF-8";
    if (c == 0x1B) {
      std::size_t seq = AllowedSequence(s, i, escapes);
      if (seq == 0) return "escape that is no allowed sequence";
      i += seq;
      continue;
    }
    if (c == '\t' && keepTab) {
      ++i;
      continue;
    }
    if (c < 0x20) return "C0 control";
    if (c == 0x7F) return "DEL";
    if (c >= 0x80 && c <= 0x9F) return "C1 control";
    i += len;
  }
  return {};
}

inline void CheckSafe(std::string_view s, Escapes escapes, bool keepTab = false) {
  std::string_view what = Unsafe(s, escapes, keepTab);
  if (!what.empty()) Fail(what, s);
}

}  // namespace fuzz
