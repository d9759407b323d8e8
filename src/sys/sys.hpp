#pragma once
// What the program asks of the system beyond the standard library, in one
// place: each call here is a setting of the platform's, not of a module's.
#include <cstddef>

namespace sys {

// The size from which the allocator maps a block on its own and unmaps it
// when it is freed (GiveBackLargeBlocks). A buffer that starts at this size
// or more is never one of the steps below it, which stay in the arenas.
constexpr std::size_t LargeBlockBytes = 256 * 1024;

// Has the allocator map every block of LargeBlockBytes or more on its own
// and unmap it when it is freed. Left to itself, glibc raises that threshold
// to the size of the largest mapped block freed so far, and the growth steps
// of a long page's buffers then stay resident in its arenas for the rest of
// the run. Called first thing in main, before any thread starts. Does
// nothing where the C library has no such setting.
void GiveBackLargeBlocks();

// Gives the whole memory pages from from to to back to the system, which
// then reads them as zeros while the memory stays the caller's; returns the
// end of what was given back, or nullptr when no whole page lies between
// them or the system has no such call.
char* GiveBackPages(char* from, char* to);

}  // namespace sys
