// Placeholder until web mode lands.
#include "http/http.hpp"

namespace http {

Result<Page> Visit(const std::string&, const std::string&, int) { return Err("Invalid webmode setting"); }
bool IsTextFile(const std::string&) { return false; }
Page parseLinks(std::string_view c) { return Page{std::string(c), {}}; }
Result<std::string> Fetch(const std::string&) { return Err("Web downloads are not available yet"); }

}  // namespace http
