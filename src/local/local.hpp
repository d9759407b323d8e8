#pragma once
// Local files: a file's bytes, or a directory as a numbered listing. Opening
// an address only reads; it never writes, creates or deletes anything. Beside
// it, the pieces of path handling and writing that the rest of the program
// shares.
#include <string>
#include <string_view>

#include "text/document.hpp"
#include "text/result.hpp"

namespace local {

// A regular file: its bytes unchanged and no links. A directory: the listing
// "Current directory: PATH", a blank line, the parent as entry [1] (when it can
// be examined) and one numbered line per entry in byte order; link n is the
// path of the entry numbered n.
Result<Document> Open(const std::string& address);

// False only when the file system says the path does not exist.
bool pathExists(const std::string& p);

// True when the path, following symbolic links, is a directory.
bool pathIsDir(const std::string& p);

// Lexical cleaning: one slash between elements, no "." elements, ".." removed
// with the element before it (and at the root); "" becomes ".".
std::string CleanPath(std::string_view p);

// The text after the last "/" of a path or selector (all of it when it has none).
std::string_view LastPiece(std::string_view p);

// Writes all of data to fd, again after a signal interrupts a write and, on a
// descriptor that would block, once it can take more. The error is the
// system's text.
Status WriteAll(int fd, std::string_view data);

// The file-mode text of an st_mode value: the attribute letters that apply in
// the order d L D p S u g c t (or "-" for none), then rwxrwxrwx.
std::string ModeText(unsigned mode);

}  // namespace local
