#pragma once
// What the program asks of the system beyond the standard library, in one
// place: each call here is the platform's, not a module's (the allocator's
// setting, a read that signals do not cut short, and the libraries opened
// while the program runs).
#include <sys/types.h>

#include <cstddef>
#include <initializer_list>
#include <string>

namespace sys {

// Has the allocator map every block of 256 KiB or more on its own
// and unmap it when it is freed. Left to itself, glibc raises that threshold
// to the size of the largest mapped block freed so far, and the growth steps
// of a long page's buffers then stay resident in its arenas for the rest of
// the run. Called first thing in main, before any thread starts. Does
// nothing where the C library has no such setting.
void GiveBackLargeBlocks();

// read(2) of up to size bytes into buf, again when a signal interrupts it
// before anything is read: the bytes read, 0 at the end, -1 with errno set.
ssize_t ReadSome(int fd, char* buf, std::size_t size);

// A shared library opened while the program runs, the first time a module
// needs it, instead of linked: linked, it would cost every start its loading.
// It is never closed.
struct Library {
  void* handle = nullptr;
  const char* file = nullptr;  // the file opened last
  std::string error;           // why it or a function is missing; empty when none is
};

// Opens each of files in turn, a library after those it needs, so that a
// missing one is named; the handle is the last one's. The error names the
// file that could not be opened and the system's reason.
Library OpenLibrary(std::initializer_list<const char*> files);

// The address of the function name in lib, or nullptr; the first one missing
// sets the error ("<file>: no <name>").
void* FindFunction(Library& lib, const char* name);
// The same, as the function pointer fn.
template <class F>
void FindFunction(Library& lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(FindFunction(lib, name));
}

}  // namespace sys
