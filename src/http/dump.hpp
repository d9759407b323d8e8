#pragma once
// Reading a text browser's dump, for the module and its tests.
#include <string_view>

#include "http/http.hpp"

namespace http {

// The dump's text above its list of references becomes the page's text, the
// references its links.
Page parseLinks(std::string_view c);

}  // namespace http
