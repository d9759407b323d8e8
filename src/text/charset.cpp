#include "text/charset.hpp"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "text/scan.hpp"
#include "text/text.hpp"

namespace text {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// Character set names are letters, digits and a little punctuation; anything
// else (the converter's own "//" options above all) names no character set.
bool isCharsetName(std::string_view name) {
  return !name.empty() && name.size() <= 64 && std::ranges::all_of(name, [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return IsAsciiLetter(c) || (c >= '0' && c <= '9') ||
           std::string_view("-_.:+()").find(ch) != std::string_view::npos;
  });
}

// s with every byte that starts no well-formed UTF-8 character replaced by
// U+FFFD. The converter's own UTF-8 reader lets through forms no UTF-8 text
// holds (leads past U+10FFFF), for a charset that is UTF-8 under another
// spelling.
std::string wellFormed(std::string s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::string out;
  std::size_t kept = 0;  // s up to here is in out; 0 while all of s is fine so far
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = p[i] < 0x80 ? 1 : Utf8Length(p + i, s.size() - i);
    if (len > 0) {
      i += len;
      continue;
    }
    out.append(s, kept, i - kept);
    out += replacement;
    kept = ++i;
  }
  if (kept == 0) return s;
  out.append(s, kept, std::string::npos);
  return out;
}

}  // namespace

bool IsUtf8Charset(std::string_view charset) {
  const std::string name = ToLower(charset);
  return name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii";
}

Result<std::string> ToUtf8(std::string_view bytes, std::string_view charset, std::size_t maxBytes) {
  const std::string name(charset);
  if (!isCharsetName(name)) return Err("unknown character set " + Quote(charset));
  const iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return Err("unknown character set " + Quote(charset));
  const std::unique_ptr<void, decltype(&iconv_close)> closeAtEnd(cd, iconv_close);
  const auto tooLong = [&] {
    return Err("the text takes more than " + std::to_string(maxBytes) + " bytes in UTF-8");
  };

  std::string out;
  out.reserve(std::min(bytes.size(), maxBytes));
  std::array<char, 16384> chunk;
  // One call converts as much as the chunk holds; the call after the last
  // byte (no input at all) writes what a stateful character set held back.
  const auto step = [&](char** in, std::size_t* inLeft) {
    char* at = chunk.data();
    std::size_t room = chunk.size();
    const std::size_t r = iconv(cd, in, inLeft, &at, &room);
    const int error = r == static_cast<std::size_t>(-1) ? errno : 0;
    out.append(chunk.data(), static_cast<std::size_t>(at - chunk.data()));
    return error;
  };
  char* in = const_cast<char*>(bytes.data());  // iconv does not write to its input
  std::size_t inLeft = bytes.size();
  while (inLeft > 0) {
    const int error = step(&in, &inLeft);
    if (error == EILSEQ || error == EINVAL) {
      // A byte that starts no character, or a character cut off at the end.
      out += replacement;
      ++in;
      --inLeft;
    } else if (error != 0 && error != E2BIG) {
      return Err("conversion from " + Quote(charset) + " failed");
    }
    if (out.size() > maxBytes) return tooLong();
  }
  while (step(nullptr, nullptr) == E2BIG) {
    if (out.size() > maxBytes) return tooLong();
  }
  out = wellFormed(std::move(out));
  if (out.size() > maxBytes) return tooLong();
  return out;
}

}  // namespace text
