// operator new and delete replaced by the allocator's own calls, each
// counting the block's usable size and its header into the slot of the
// calling thread. A block freed on another thread than the one that made
// it only moves bytes between slots; their sum is right.

#include "base/HeapInUse.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define TRIREC_HEAP_UNCOUNTED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test is nested because a compiler without __has_feature could not parse the call within one
// condition.
#define TRIREC_HEAP_UNCOUNTED 1
#endif
#endif

namespace trirec {
namespace {

constexpr int kSlots = 64;

// Each slot fills 64 bytes of its own, so threads that count in different slots do not pass one
// cache line back and forth.
struct alignas(64) Slot {
  std::atomic<std::int64_t> bytes{0};
};

// Constant-initialized, so blocks that static initializers elsewhere allocate are counted and not
// wiped later.
Slot slots[kSlots];
std::atomic<unsigned> nextSlot{0};
thread_local int mySlot = -1;  // trivial, so safe inside operator new

// The peak watch: the total while watched, and the most it reached.
std::atomic<bool> watching{false};
std::atomic<std::int64_t> watchedTotal{0};
std::atomic<std::int64_t> watchedPeak{0};

void Watch(std::int64_t bytes) {
  const std::int64_t now =
      watchedTotal.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  std::int64_t peak = watchedPeak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
  // has stored one at least as high. With a total of 500 against a peak of 400 it tries to store
  // 500; if another thread got 600 in first, it stops.
  while (now > peak && !watchedPeak.compare_exchange_weak(
                           peak, now, std::memory_order_relaxed)) {
  }
}

inline void Count(std::int64_t bytes) {
  // A thread takes its slot at its first count and keeps it. Slots are dealt in turn, so the 65th
  // thread shares slot 0 with the first, and the additions must stay atomic.
  if (mySlot < 0) {
    mySlot = static_cast<int>(nextSlot.fetch_add(1, std::memory_order_relaxed) %
                              kSlots);
  }
  slots[mySlot].bytes.fetch_add(bytes, std::memory_order_relaxed);
  if (watching.load(std::memory_order_relaxed)) Watch(bytes);
}

#ifndef TRIREC_HEAP_UNCOUNTED
constexpr std::int64_t kBlockHeader = 8;  // the allocator's size word

// Asks the allocator for the size, so Take adds and Give subtracts the same number without a
// record kept beside the block.
inline std::int64_t BlockBytes(void* p) {
  return static_cast<std::int64_t>(malloc_usable_size(p)) + kBlockHeader;
}

void* Take(std::size_t bytes, std::size_t align, bool nothrow) {
  // malloc may return null for zero bytes, which the loop below would take for a failed
  // allocation.
  if (bytes == 0) bytes = 1;
  for (;;) {
    // aligned_alloc gets a multiple of the alignment: 100 bytes at alignment 64 become 128. The
    // operators without an alignment pass 0 and so use malloc.
    void* p = align <= alignof(std::max_align_t)
                  ? std::malloc(bytes)
                  : std::aligned_alloc(align, (bytes + align - 1) / align * align);
    if (p != nullptr) {
      Count(BlockBytes(p));
      return p;
    }
    // The handler may free memory and return, after which the loop tries again. It ends when an
    // allocation succeeds, the handler throws or no handler is installed.
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      if (nothrow) return nullptr;
      throw std::bad_alloc();
    }
    if (nothrow) {
      // The nothrow operators are noexcept, so an exception leaving the handler would terminate
      // the program; it becomes a null result instead.
      try {
        handler();
      } catch (...) {
        return nullptr;
      }
    } else {
      handler();
    }
  }
}

void Give(void* p) noexcept {
  // Deleting null must leave the count alone, but BlockBytes would still yield the 8 header bytes
  // for it.
  if (p == nullptr) return;
  // Comes before the free, as a freed block can no longer be asked for its size.
  Count(-BlockBytes(p));
  std::free(p);
}
#endif

}  // namespace

std::uint64_t HeapBytesInUse() {
  // Signed, because a slot goes negative when its threads free more than they allocated. The slots
  // are read one by one while other threads count, so a sum below zero is possible and is reported
  // as 0.
  std::int64_t sum = 0;
  for (const Slot& s : slots) sum += s.bytes.load(std::memory_order_relaxed);
  return sum > 0 ? static_cast<std::uint64_t>(sum) : 0;
}

bool HeapInUseCounted() {
#ifdef TRIREC_HEAP_UNCOUNTED
  return false;
#else
  return true;
#endif
}

void CountHeapBytes(std::int64_t bytes) { Count(bytes); }

void StartHeapPeak() {
  // The watch is off while total and peak are seeded with what is held now, so the peak includes
  // memory taken before the start.
  watching.store(false);
  const auto now = static_cast<std::int64_t>(HeapBytesInUse());
  watchedTotal.store(now);
  watchedPeak.store(now);
  watching.store(true);
}

std::uint64_t StopHeapPeak() {
  watching.store(false);
  const std::int64_t peak = watchedPeak.load();
  return peak > 0 ? static_cast<std::uint64_t>(peak) : 0;
}

}  // namespace trirec

#ifndef TRIREC_HEAP_UNCOUNTED
using trirec::Give;
// Weak, so that a program with its own replacements (a benchmark counting
// its peak) keeps them.
#define TRIREC_REPLACEABLE __attribute__((weak))
using trirec::Take;

TRIREC_REPLACEABLE void* operator new(std::size_t n) { return Take(n, 0, false); }
TRIREC_REPLACEABLE void* operator new[](std::size_t n) { return Take(n, 0, false); }
TRIREC_REPLACEABLE void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return Take(n, 0, true);
}
TRIREC_REPLACEABLE void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return Take(n, 0, true);
}
TRIREC_REPLACEABLE void* operator new(std::size_t n, std::align_val_t a) {
  return Take(n, static_cast<std::size_t>(a), false);
}
TRIREC_REPLACEABLE void* operator new[](std::size_t n, std::align_val_t a) {
  return Take(n, static_cast<std::size_t>(a), false);
}
TRIREC_REPLACEABLE void* operator new(std::size_t n, std::align_val_t a,
                   const std::nothrow_t&) noexcept {
  return Take(n, static_cast<std::size_t>(a), true);
}
TRIREC_REPLACEABLE void* operator new[](std::size_t n, std::align_val_t a,
                     const std::nothrow_t&) noexcept {
  return Take(n, static_cast<std::size_t>(a), true);
}
TRIREC_REPLACEABLE void operator delete(void* p) noexcept { Give(p); }
TRIREC_REPLACEABLE void operator delete[](void* p) noexcept { Give(p); }
// The size is ignored here and below, since Give asks the allocator for it.
TRIREC_REPLACEABLE void operator delete(void* p, std::size_t) noexcept { Give(p); }
TRIREC_REPLACEABLE void operator delete[](void* p, std::size_t) noexcept { Give(p); }
TRIREC_REPLACEABLE void operator delete(void* p, const std::nothrow_t&) noexcept { Give(p); }
TRIREC_REPLACEABLE void operator delete[](void* p, const std::nothrow_t&) noexcept { Give(p); }
TRIREC_REPLACEABLE void operator delete(void* p, std::align_val_t) noexcept { Give(p); }
TRIREC_REPLACEABLE void operator delete[](void* p, std::align_val_t) noexcept { Give(p); }
TRIREC_REPLACEABLE void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  Give(p);
}
TRIREC_REPLACEABLE void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  Give(p);
}
TRIREC_REPLACEABLE void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  Give(p);
}
TRIREC_REPLACEABLE void operator delete[](void* p, std::align_val_t,
                       const std::nothrow_t&) noexcept {
  Give(p);
}
#endif
