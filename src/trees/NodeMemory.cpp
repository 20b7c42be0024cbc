// Chunks are mappings aligned to their own 2 MiB, so a block finds its
// chunk's header by rounding its address down. Blocks are carved from the
// current chunk one after the other and never moved; a chunk is given back
// once all its blocks are, the last one emptied kept as a spare so that a
// run that reads and drops trees does not fault in fresh pages each time.
// A block larger than a chunk gets a mapping of its own, of whole chunks,
// with the same header. One lock guards it all: a block is taken once per
// tree read, not per node.

#include "trees/NodeMemory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include "base/HeapInUse.h"

#if defined(__SANITIZE_ADDRESS__)
#define TRIREC_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRIREC_LEAK_CHECK 1
#endif
#endif
#ifdef TRIREC_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace trirec {
namespace {

constexpr std::size_t kChunkBytes = std::size_t{1} << 21;
constexpr std::size_t kBlockAlign = 64;  // a cache line
// A run that reads this little keeps to the usual allocator, so that its
// resident size does not grow by a chunk.
constexpr std::size_t kUsualBytes = std::size_t{256} << 10;
// Smaller blocks, of trees under about 90 leaves, also keep to it: they
// take few pages each, and the usual allocator fits them into the room
// that dropped trees leave, which a chunk does not reuse until it is empty.
constexpr std::size_t kSmallestChunkBlock = std::size_t{32} << 10;

struct Header {
  std::size_t bytes;  // of the mapping, a multiple of kChunkBytes
  std::size_t live;   // blocks not given back
};

constexpr std::size_t RoundUp(std::size_t n, std::size_t to) {
  return (n + to - 1) / to * to;
}

constexpr std::size_t kHeaderRoom = RoundUp(sizeof(Header), kBlockAlign);

Header* HeaderOf(char* chunk) { return reinterpret_cast<Header*>(chunk); }

// The leak check looks for pointers in the heap and on stacks, not in
// mapped memory: a chunk is shown to it, so that what its nodes point to
// (a label, a gene tree's path) is not taken for a leak.
void ShowToLeakCheck([[maybe_unused]] char* chunk,
                     [[maybe_unused]] std::size_t bytes) {
#ifdef TRIREC_LEAK_CHECK
  __lsan_register_root_region(chunk, bytes);
#endif
}

void Unmap(char* chunk) {
  const std::size_t bytes = HeaderOf(chunk)->bytes;
#ifdef TRIREC_LEAK_CHECK
  __lsan_unregister_root_region(chunk, bytes);
#endif
  munmap(chunk, bytes);
  CountHeapBytes(-static_cast<std::int64_t>(bytes));
}

// A mapping of bytes aligned to kChunkBytes, with its header; null when the
// kernel has none.
char* MapChunk(std::size_t bytes) {
  const std::size_t span = bytes + kChunkBytes;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  char* start = static_cast<char*>(raw);
  char* aligned = reinterpret_cast<char*>(
      RoundUp(reinterpret_cast<std::uintptr_t>(start), kChunkBytes));
  if (aligned > start) munmap(start, static_cast<std::size_t>(aligned - start));
  char* tail = aligned + bytes;
  if (start + span > tail) {
    munmap(tail, static_cast<std::size_t>(start + span - tail));
  }
  // Only a hint: where it is refused, pages come one by one.
  madvise(aligned, bytes, MADV_HUGEPAGE);
  ::new (static_cast<void*>(aligned)) Header{bytes, 0};
  ShowToLeakCheck(aligned, bytes);
  CountHeapBytes(static_cast<std::int64_t>(bytes));
  return aligned;
}

struct Chunks {
  std::mutex mutex;
  char* current = nullptr;  // the chunk blocks are carved from
  std::size_t used = 0;     // bytes of current carved, its header included
  char* spare = nullptr;    // an empty chunk, its pages already faulted in
};

// Never destroyed: trees left to the process exit still point into it.
Chunks& TheChunks() {
  static Chunks* chunks = new Chunks;
  return *chunks;
}

std::atomic<std::size_t> usualBytes{0};

// A chunk none of whose blocks is taken any more, and not the current one.
void Retire(Chunks* c, char* chunk) {
  if (HeaderOf(chunk)->bytes == kChunkBytes && c->spare == nullptr) {
    c->spare = chunk;
    return;
  }
  Unmap(chunk);
}

}  // namespace

void* TakeNodeMemory(std::size_t bytes, bool* fromChunk) {
  *fromChunk = false;
  if (bytes < kSmallestChunkBlock ||
      usualBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes <=
          kUsualBytes) {
    return ::operator new(bytes);
  }
  const std::size_t room = RoundUp(bytes, kBlockAlign);
  Chunks& c = TheChunks();
  const std::lock_guard<std::mutex> lock(c.mutex);
  if (room > kChunkBytes - kHeaderRoom) {
    char* own = MapChunk(RoundUp(kHeaderRoom + room, kChunkBytes));
    if (own == nullptr) return ::operator new(bytes);
    HeaderOf(own)->live = 1;
    *fromChunk = true;
    return own + kHeaderRoom;
  }
  if (c.current == nullptr || c.used + room > kChunkBytes) {
    char* next = c.spare != nullptr ? c.spare : MapChunk(kChunkBytes);
    if (next == nullptr) return ::operator new(bytes);
    if (next == c.spare) c.spare = nullptr;
    char* full = c.current;
    c.current = next;
    c.used = kHeaderRoom;
    if (full != nullptr && HeaderOf(full)->live == 0) Retire(&c, full);
  }
  void* block = c.current + c.used;
  c.used += room;
  ++HeaderOf(c.current)->live;
  *fromChunk = true;
  return block;
}

void ReleaseNodeMemory(void* memory, bool fromChunk) {
  if (!fromChunk) {
    ::operator delete(memory);
    return;
  }
  char* chunk = reinterpret_cast<char*>(
      reinterpret_cast<std::uintptr_t>(memory) & ~(kChunkBytes - 1));
  Chunks& c = TheChunks();
  const std::lock_guard<std::mutex> lock(c.mutex);
  if (--HeaderOf(chunk)->live > 0 || chunk == c.current) return;
  Retire(&c, chunk);
}

}  // namespace trirec
