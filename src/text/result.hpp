#pragma once
// The one error convention: an operation returns its value or the text of what
// went wrong. The code that talks to the user decides how the text is shown.
#include <expected>
#include <string>

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> Err(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

inline Status Ok() { return {}; }
