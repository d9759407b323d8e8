// Outside text made visible: whatever the bytes, the result is well-formed
// UTF-8 without a control character (the tab, which the callers replace each
// their own way, stays) and is already visible.
#include "oracle.hpp"
#include "text/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  const std::string out = text::Visible(s);
  fuzz::CheckSafe(out, fuzz::Escapes::None, /*keepTab=*/true);
  fuzz::Check(text::Visible(out) == out, "visible text changes when made visible again", s);
  if (fuzz::Unsafe(s, fuzz::Escapes::None, true).empty()) {
    fuzz::Check(out == s, "text that was safe already is changed", s);
  }
  return 0;
}
