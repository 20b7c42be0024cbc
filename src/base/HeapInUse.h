#pragma once
// The bytes of memory the process holds for its data at this moment: every
// block that operator new has handed out and not yet taken back (with the
// allocator's bookkeeping for it), and the node chunks mapped for trees.
// Memory limits are checked against it, so that what a run has built so
// far needs no estimate of its own. Counted per thread slot, so that the
// threads that allocate at once do not contend for one counter.

#include <cstdint>

namespace trirec {

// The bytes held now; 0 where the count is off (builds under a sanitizer,
// whose own allocator stands in for operator new).
std::uint64_t HeapBytesInUse();

// False where HeapBytesInUse is not counted.
bool HeapInUseCounted();

// For memory taken or given back outside operator new (mapped chunks).
void CountHeapBytes(std::int64_t bytes);

// The most HeapBytesInUse reached at once, watched from StartHeapPeak on,
// for measuring what a piece of work holds at its peak on any number of
// threads. While watched, every count also goes to one shared counter, so
// it is for measurements, not for runs. One watch at a time.
void StartHeapPeak();
// The peak since StartHeapPeak, and the watch ends.
std::uint64_t StopHeapPeak();

}  // namespace trirec
