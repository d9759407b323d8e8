#pragma once
// Pieces of single shell files that their tests examine on their own; no other
// shell file calls them.
#include <string>
#include <utility>
#include <vector>

#include "text/result.hpp"

struct client;

// The first free file name in directory fpath for the wanted name fname:
// fpath/fname, else fpath/fname.1, fpath/fname.2, ... The path is cleaned
// lexically, and it always names an entry directly inside fpath: a name of
// "", "." or ".." goes straight to the numbered forms, and only the text after
// a name's last "/" is used. The error is set when a candidate could not be
// examined for a reason other than its absence; the path is then that
// candidate.
std::pair<std::string, Status> findAvailableFileName(const std::string& fpath,
                                                     const std::string& fname);

// Rows then columns as "stty size" prints them; a value that cannot be read
// is 0. A failing stty ends the program with status 5.
std::pair<int, int> readTermSize();

// The executors behind routeCommandInput, one per shape of command: the
// action (upper-case, as the parser gives it) looked up in that shape's table.
void simpleCommand(client& c, const std::string& action);
void doCommand(client& c, const std::string& action, const std::vector<std::string>& values);
void doCommandAs(client& c, const std::string& action, std::vector<std::string> values);
void doLinkCommand(client& c, const std::string& action, const std::string& target);
void doLinkCommandAs(client& c, const std::string& action, const std::string& target,
                     const std::vector<std::string>& values);
