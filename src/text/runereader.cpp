/*
 * Keeps a view of the text cut at its first NUL and a byte offset; read notes the length it
 * stepped over, for unread and last.
 */
#include "text/runereader.hpp"

#include "text/text.hpp"

namespace text {

RuneReader::RuneReader(std::string_view s) : src(s.substr(0, s.find('\0'))) {}

char32_t RuneReader::read() {
  if (pos >= src.size()) {
    lastLen = 0;
    return 0;
  }
  std::size_t len = 1;
  char32_t ch = DecodeRune(src, pos, len);
  pos += len;
  lastLen = len;
  return ch;
}

void RuneReader::unread() {
  pos -= lastLen;
  lastLen = 0;
}

std::string_view RuneReader::last() const { return src.substr(pos - lastLen, lastLen); }

}  // namespace text
