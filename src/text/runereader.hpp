#pragma once
// Reading a text one code point at a time, for the command line's scanner.
#include <cstddef>
#include <string_view>

namespace text {

// Delivers a text one code point at a time, with one code point of push-back.
// The text ends at its first NUL; a read past the end yields 0.
class RuneReader {
 public:
  explicit RuneReader(std::string_view s);
  char32_t read();
  void unread();                  // no effect after the end
  std::string_view last() const;  // the bytes of the last code point read

 private:
  std::string_view src;
  std::size_t pos = 0;
  std::size_t lastLen = 0;
};

}  // namespace text
