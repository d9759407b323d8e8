#pragma once
// Text in other character sets, converted to the UTF-8 the rest of the
// program reads.
#include <cstddef>
#include <string>
#include <string_view>

#include "text/result.hpp"

namespace text {

// Whether a text declared in charset is UTF-8 as it stands: UTF-8 and
// US-ASCII, named in any case.
bool IsUtf8Charset(std::string_view charset);

// bytes, written in charset (a name the system's converter knows, in any
// case), as UTF-8. A byte that is no character of charset becomes U+FFFD and
// the conversion goes on after it. An unknown charset, or a text that would
// take more than maxBytes in UTF-8, is an error.
Result<std::string> ToUtf8(std::string_view bytes, std::string_view charset, std::size_t maxBytes);

}  // namespace text
