// Placeholder implementations; the real ones replace these.
#include "url.hpp"

Result<Url> MakeUrl(std::string_view) { return Err("Invalid url, unable to parse"); }
Result<Url> MakeUrl(std::string_view, std::string_view, std::string_view, std::string_view) { return Err("Invalid url, unable to parse"); }
Result<Url> parseFinger(std::string_view) { return Err("Invalid finger address"); }
