#pragma once
// The memory a run may use, shared by everything it holds and every piece
// of work in flight. What the run holds is counted as it is allocated
// (HeapBytesInUse), so only the work about to start needs an estimate: a
// piece of work reserves its estimate before it allocates and releases it
// when done (what it keeps, such as its results, is counted as held from
// then on). A reservation that does not fit beside the others waits for
// them; one that could not fit even once every other is released fails,
// and the run stops with an exhausted-memory status before allocating it.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace trirec {

class MemoryBudget {
 public:
  enum class Fit { Now, Later, Never };

  // limitBytes may be UINT64_MAX (no limit); heldBytes tells what the run
  // holds now (HeapBytesInUse by default; tests give their own).
  explicit MemoryBudget(std::uint64_t limitBytes,
                        std::function<std::uint64_t()> heldBytes = {});
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  std::uint64_t Limit() const { return limit_; }
  std::uint64_t Held() const;
  std::uint64_t Reserved() const;
  // What the limit leaves beside what is held and reserved now (UINT64_MAX
  // with no limit).
  std::uint64_t Room() const;
  // The most that was ever held and reserved together at a reservation.
  std::uint64_t PeakCommitted() const;

  // Reserves bytes when they fit now beside what is held and reserved.
  // Later: they would fit once others release theirs; Never: they would not
  // fit even then. Nothing is reserved unless Now.
  Fit TryReserve(std::uint64_t bytes);
  // Waits while the answer is Later; true once reserved, false on Never.
  bool Reserve(std::uint64_t bytes);
  void Release(std::uint64_t bytes);
  // Near the limit (the resident size and what is reserved with bytes
  // more passing half of it, and the resident size well above what is
  // held), gives the memory the allocator kept from freed blocks, in
  // every thread's arena, back to the system, so that the resident size
  // follows what is held: a walk of the free lists, a few milliseconds on
  // a large run.
  void GiveBackFreedNear(std::uint64_t bytes) const;
  // Reserves bytes whether they fit or not: for work that is alone and
  // checks a finer estimate of its own before it allocates.
  void ForceReserve(std::uint64_t bytes);

  // "<what> needs about N bytes (M MiB), beside the H MiB the run holds,
  // more than the memory limit of L bytes (L' MiB)", H from heldBytes
  // (Held() when not given).
  std::string NeedsMessage(const std::string& what, std::uint64_t bytes) const;
  std::string NeedsMessage(const std::string& what, std::uint64_t bytes,
                           std::uint64_t heldBytes) const;

  // Records message as a refusal for want of memory and returns it: a run
  // that fails with it (or with a message around it) ends with the
  // exhausted-resource status, not the bad-input one.
  std::string Refuse(std::string message);
  bool IsRefusal(const std::string& problem) const;

 private:
  Fit FitLocked(std::uint64_t bytes, std::uint64_t held) const;

  const std::uint64_t limit_;
  const std::function<std::uint64_t()> held_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::uint64_t reserved_ = 0;
  std::uint64_t peak_ = 0;
  std::vector<std::string> refusals_;
};

// The run's budget; set once by the run before any work (the default one
// has no limit).
MemoryBudget& RunMemoryBudget();
void SetRunMemoryLimit(std::uint64_t limitBytes);

}  // namespace trirec
