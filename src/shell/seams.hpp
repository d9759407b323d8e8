#pragma once
// What the saving's tests examine on its own: the name search behind every
// save, for names the client never passes (its names are made safe first).
#include <string>
#include <utility>

#include "text/result.hpp"

// The first free file name in directory fpath for the wanted name fname:
// fpath/fname, else fpath/fname.1, fpath/fname.2, ... The path is cleaned
// lexically, and it always names an entry directly inside fpath: a name of
// "", "." or ".." goes straight to the numbered forms, and only the text after
// a name's last "/" is used. The error is set when a candidate could not be
// examined for a reason other than its absence; the path is then that
// candidate.
std::pair<std::string, Status> findAvailableFileName(const std::string& fpath,
                                                     const std::string& fname);
