#pragma once
// What the program asks of the system beyond the standard library, in one
// place: each call here is a setting of the platform's, not of a module's.

namespace sys {

// Has the allocator map every block of 256 KiB or more on its own and unmap
// it when it is freed. Left to itself, glibc raises that threshold to the size
// of the largest mapped block freed so far, and the growth steps of a long
// page's buffers then stay resident in its arenas for the rest of the run.
// Called first thing in main, before any thread starts. Does nothing where
// the C library has no such setting.
void GiveBackLargeBlocks();

}  // namespace sys
