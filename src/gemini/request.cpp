// Writing a gemini request: the request line and the queries it carries.
#include <algorithm>
#include <string>

#include "gemini/gemini.hpp"
#include "text/text.hpp"
#include "uri/uri.hpp"

namespace gemini {

namespace {

// s onto out, every byte keep refuses percent-encoded.
void appendEncoded(std::string& out, std::string_view s, bool (*keep)(unsigned char)) {
  constexpr char hex[] = "0123456789ABCDEF";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
}

}  // namespace

Result<std::string> RequestLine(std::string_view host, std::string_view port,
                                std::string_view resource) {
  std::string line = "gemini://" + uri::BracketedHost(host) + ":" + std::string(port) + "/";
  // A line end inside the address would end the request early and send the
  // rest as something else; a tab, from "%09" in a typed address, is no
  // part of an address either.
  appendEncoded(line, resource, [](unsigned char c) { return c >= ' ' && c != 0x7F; });
  if (line.size() > MaxRequestBytes) {
    return Err("The address is too long for a gemini request (" + std::to_string(line.size()) +
               " bytes, at most " + std::to_string(MaxRequestBytes) + "): nothing was sent");
  }
  return line + "\r\n";
}

std::string EncodeQuery(std::string_view answer) {
  std::string out;
  out.reserve(answer.size());
  appendEncoded(out, answer, [](unsigned char c) {
    return text::IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
           c == '~';
  });
  return out;
}

std::string WithQuery(std::string_view address, std::string_view answer) {
  const std::size_t end = std::min(address.find_first_of("?#"), address.size());
  return std::string(address.substr(0, end)) + "?" + EncodeQuery(answer);
}

}  // namespace gemini
