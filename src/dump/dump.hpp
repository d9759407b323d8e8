#pragma once
// One document written to standard output without a terminal, for scripts
// and pipelines: -dump lays it out as the browser does for a terminal of a
// given width and lists its links after it; -source writes its bytes as the
// server sent them. The configuration is read as at start-up, and nothing is
// written to it but a gemini pin taken on first use. Nothing here touches the
// terminal: no stty, no tput, no control sequence.
#include <string>

struct Page;

namespace dump {

enum class Form { LaidOut, Source };

// Fetches the document at address and writes it to standard output, laid out
// for a terminal widthCols wide or as its bytes: status 0. A failure, a
// question the server asks (input, a redirect) or a document that is not text
// writes the message to standard error alone: status 1.
int Run(Form form, const std::string& address, int widthCols);

// A laid-out page as -dump writes it: the lines a terminal widthCols wide
// shows, then, when the page has links, a blank line, "References", a blank
// line and "N. address" for each link.
std::string LaidOut(Page& pg, int widthCols);

}  // namespace dump
