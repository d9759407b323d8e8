#pragma once
// Local files: a file's bytes, a capsule's gemtext or a gophermap laid out as
// their servers would show them, or a directory as a numbered listing.
// Opening an address only reads; it never writes, creates or deletes
// anything. Beside it, the pieces of path handling and writing that the rest
// of the program shares.
#include <cstddef>
#include <string>
#include <string_view>

#include "net/net.hpp"
#include "text/document.hpp"
#include "text/result.hpp"

namespace local {

// A regular file: its bytes unchanged and no links, or laid out as its
// LayoutOf says. A directory: the listing "Current directory: PATH", a blank
// line, the parent as entry [1] (when it can be examined) and one numbered
// line per entry in byte order; link n is the path of the entry numbered n.
// A file longer than maxBytes is refused, as a network reply is.
Result<Document> Open(const std::string& address, std::size_t maxBytes = net::MaxReplyBytes);

// The bytes of a regular file, refused past maxBytes; devices, pipes and
// sockets are refused too (they may never end).
Result<std::string> ReadFile(const std::string& path, std::size_t maxBytes = net::MaxReplyBytes);

// How a file is shown by its name: "*.gmi" and "*.gemini" as gemtext, a
// file named "gophermap" or "*.gophermap" as a gopher menu, any other as
// its text.
enum class Layout { Text, Gemtext, Gophermap };
Layout LayoutOf(std::string_view path);

// The gemtext of the file at path with its link lines numbered. A relative
// target is the local file it names from path's directory, which "/" also
// names (the capsule's root); addresses with a scheme stay as they are.
Document LayOutGemtext(std::string text, const std::string& path);

// The gophermap at path laid out as the menu a gopher server makes of it: a
// line with a tab is an item "Tname<TAB>selector<TAB>host<TAB>port" (missing
// fields are empty, a missing port is 70); one without a host names the
// local file beside the map, or under the map's directory (its root) when
// the selector starts with "/", or the name itself when there is no
// selector. A line without a tab is an information line ("!" before a
// title is dropped), a line starting with "#" is left out, and a lone "."
// ends the map.
Document LayOutGophermap(std::string text, const std::string& path);

// In both, a link to a local directory that holds the index its server
// would answer with (index.gmi for gemtext, gophermap for a map) leads to
// that file.

// False only when the file system says the path does not exist.
bool pathExists(const std::string& p);

// True when the path, following symbolic links, is a directory.
bool pathIsDir(const std::string& p);

// Lexical cleaning: one slash between elements, no "." elements, ".." removed
// with the element before it (and at the root); "" becomes ".".
std::string CleanPath(std::string_view p);

// The text after the last "/" of a path or selector (all of it when it has none).
std::string_view LastPiece(std::string_view p);

// A file name for a document to be saved, made from a wanted name that comes
// from outside (a server's selector or path, an address): the last piece of
// it, with every control character (C0, DEL, C1), hidden format character,
// invalid UTF-8 byte and leading "." replaced by "_", so the file is never
// hidden and its name never steers a terminal that lists it. A long name is
// shortened at a character boundary, its extension kept, to leave room for
// the number a taken name gets. Nothing left gives "marrowfern.download".
std::string SafeFileName(std::string_view wanted);

// Writes all of data to fd, again after a signal interrupts a write and, on a
// descriptor that would block, once it can take more. The error is the
// system's text.
Status WriteAll(int fd, std::string_view data);

// The file-mode text of an st_mode value: the attribute letters that apply in
// the order d L D p S u g c t (or "-" for none), then rwxrwxrwx.
std::string ModeText(unsigned mode);

}  // namespace local
