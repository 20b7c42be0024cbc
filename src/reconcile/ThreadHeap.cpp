#include "reconcile/ThreadHeap.h"

#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>

namespace trirec {
namespace {

// What a thread takes at its start, below the mapping threshold so that it
// comes from the thread's arena.
constexpr int kReservedBytes = 16 << 20;
// glibc's top bound for its moving threshold: blocks below it come from
// the arenas. Fixed, it also fixes the trim threshold at its default, so
// freed memory at an arena's top goes back to the system as before; what
// an arena once made accessible stays so, and only growth past it needs
// an mprotect.
constexpr int kMappingThreshold = 32 << 20;

std::atomic<bool> reserving{false};

bool Unlimited(int resource) {
  rlimit limit{};
  return getrlimit(resource, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
}

}  // namespace

void PrepareHeapForThreads(int threads) {
  if (threads <= 1 || reserving.load()) return;
  // Under an address-space or data limit the allocator is left as it is:
  // arena blocks and reserves would use up a limit that exact mappings fit.
  if (!Unlimited(RLIMIT_AS) || !Unlimited(RLIMIT_DATA)) return;
  if (mallopt(M_MMAP_THRESHOLD, kMappingThreshold) == 1) {
    reserving.store(true);
  }
}

void ReserveThreadHeap() {
  if (!reserving.load()) return;
  // Through a volatile pointer: the compiler drops a plain malloc-free pair.
  void* volatile block = std::malloc(kReservedBytes);
  std::free(block);
}

}  // namespace trirec
