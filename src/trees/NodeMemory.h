#pragma once
// Memory for the node blocks of trees read from files, which live as long
// as the run. Each 4 KiB page that the kernel hands out costs a fault, and
// a tree's nodes take many pages (a gene tree of 125 leaves takes 11), so
// once a run has read more than a few trees the blocks of the large ones
// are carved from chunks of 2 MiB that the kernel is asked to back with one
// large page: one fault for what took 512. Where the kernel does not, a
// chunk's pages come one by one as before and only the pages used are
// resident.

#include <cstddef>

namespace trirec {

// Room for bytes of nodes; *fromChunk tells which way it was made, for
// ReleaseNodeMemory. Throws std::bad_alloc when there is none.
void* TakeNodeMemory(std::size_t bytes, bool* fromChunk);

// Gives back what TakeNodeMemory gave. A chunk whose blocks are all given
// back is kept for reuse or returned to the kernel.
void ReleaseNodeMemory(void* memory, bool fromChunk);

}  // namespace trirec
