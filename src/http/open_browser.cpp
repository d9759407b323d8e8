// Placeholder until web mode lands.
#include "http/http.hpp"

namespace http {

Result<std::string> OpenInBrowser(const std::string&) { return Err("No desktop browser is available"); }

}  // namespace http
