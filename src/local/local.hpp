#pragma once
// Local files: a file's bytes, or a directory as a numbered listing.
#include <string>

#include "text/result.hpp"

namespace local {

Result<Document> Open(const std::string& address);
bool pathExists(const std::string& p);
bool pathIsDir(const std::string& p);

}  // namespace local
