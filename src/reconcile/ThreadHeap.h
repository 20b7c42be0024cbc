#pragma once
// A worker thread's share of the heap, taken in one piece when it starts.
// glibc grows a thread's arena a page or so at a time, each time with an
// mprotect that takes the process's address-space lock for writing; with
// many threads allocating, every other thread's page faults queue behind
// it. One growth per thread at its start takes the lock once.

namespace trirec {

// Before the first worker starts; does nothing for one thread, where the
// main arena grows as it always has, or under a memory rlimit.
void PrepareHeapForThreads(int threads);

// First thing on each worker thread: grows its arena once. The memory is
// only reserved: pages are resident once they are used.
void ReserveThreadHeap();

}  // namespace trirec
