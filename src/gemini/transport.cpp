// Placeholder until the TLS transport lands.
#include "gemini/gemini.hpp"

namespace gemini {

Capsule MakeCapsule() { return Capsule{}; }

Result<std::string> Retrieve(const std::string&, const std::string&, const std::string&, TofuDigest&) {
  return Err("Gemini is not available yet");
}

Result<Capsule> Visit(const std::string&, const std::string&, const std::string&, TofuDigest&) {
  return Err("Gemini is not available yet");
}

Result<std::string> Fetch(const std::string&, const std::string&, const std::string&, TofuDigest&) {
  return Err("Gemini is not available yet");
}

Document parseGemini(std::string_view b, std::string_view, std::string_view) {
  return Document{std::string(b), {}};
}

std::string handleRelativeUrl(std::string_view u, std::string_view, std::string_view) {
  return std::string(u);
}

}  // namespace gemini
