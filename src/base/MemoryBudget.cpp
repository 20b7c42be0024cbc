#include "base/MemoryBudget.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "base/HeapInUse.h"

namespace trirec {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

std::uint64_t Plus(std::uint64_t a, std::uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// The process's resident size now, from /proc/self/statm (0 where it
// cannot be read): a read of a few bytes, cheap beside any step.
std::uint64_t ResidentBytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long long pages = 0;
  unsigned long long resident = 0;
  const int read = std::fscanf(statm, "%llu %llu", &pages, &resident);
  std::fclose(statm);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (read != 2 || pageSize <= 0) return 0;
  return resident * static_cast<std::uint64_t>(pageSize);
}

// Below this much resident beyond what is held, there is little to give
// back: the program's own pages, stacks and buffers.
constexpr std::uint64_t kLittleToGiveBack = 8 * kMiB;

std::unique_ptr<MemoryBudget>& TheBudget() {
  static auto* budget =
      new std::unique_ptr<MemoryBudget>(new MemoryBudget(UINT64_MAX));
  return *budget;
}

}  // namespace

MemoryBudget::MemoryBudget(std::uint64_t limitBytes,
                           std::function<std::uint64_t()> heldBytes)
    : limit_(limitBytes),
      held_(heldBytes ? std::move(heldBytes)
                      : std::function<std::uint64_t()>(HeapBytesInUse)) {}

std::uint64_t MemoryBudget::Held() const { return held_(); }

std::uint64_t MemoryBudget::Reserved() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return reserved_;
}

std::uint64_t MemoryBudget::Room() const {
  if (limit_ == UINT64_MAX) return UINT64_MAX;
  const std::uint64_t committed = Plus(held_(), Reserved());
  return limit_ - std::min(limit_, committed);
}

std::uint64_t MemoryBudget::PeakCommitted() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return peak_;
}

// What is held now counts the allocations of the work in flight too, on
// top of their reservations: a step that has allocated half its tables
// holds back twice that until it ends. Never is only said with nothing in
// flight, when what is held is all the run's own.
MemoryBudget::Fit MemoryBudget::FitLocked(std::uint64_t bytes,
                                          std::uint64_t held) const {
  if (limit_ == UINT64_MAX) return Fit::Now;
  const std::uint64_t committed = Plus(Plus(held, reserved_), bytes);
  if (committed <= limit_) return Fit::Now;
  return reserved_ == 0 ? Fit::Never : Fit::Later;
}

MemoryBudget::Fit MemoryBudget::TryReserve(std::uint64_t bytes) {
  const std::uint64_t held = limit_ == UINT64_MAX ? 0 : held_();
  const std::lock_guard<std::mutex> lock(mutex_);
  const Fit fit = FitLocked(bytes, held);
  if (fit == Fit::Now) {
    reserved_ = Plus(reserved_, bytes);
    peak_ = std::max(peak_, Plus(held, reserved_));
  }
  return fit;
}

bool MemoryBudget::Reserve(std::uint64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const std::uint64_t held = limit_ == UINT64_MAX ? 0 : held_();
    const Fit fit = FitLocked(bytes, held);
    if (fit == Fit::Never) return false;
    if (fit == Fit::Now) {
      reserved_ = Plus(reserved_, bytes);
      peak_ = std::max(peak_, Plus(held, reserved_));
      return true;
    }
    released_.wait(lock);
  }
}

// The resident size, not only what is held, decides: memory freed on one
// thread stays in that thread's arena, which another thread does not
// reuse, so with several threads what the allocator keeps can be as much
// again as what the run holds.
void MemoryBudget::GiveBackFreedNear(std::uint64_t bytes) const {
  if (limit_ == UINT64_MAX) return;
  const std::uint64_t held = held_();
  const std::uint64_t resident = std::max(held, ResidentBytes());
  if (resident - held > kLittleToGiveBack &&
      Plus(Plus(resident, Reserved()), bytes) > limit_ / 2) {
    malloc_trim(0);
  }
}

void MemoryBudget::ForceReserve(std::uint64_t bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  reserved_ = Plus(reserved_, bytes);
}

void MemoryBudget::Release(std::uint64_t bytes) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    reserved_ -= std::min(reserved_, bytes);
  }
  released_.notify_all();
}

std::string MemoryBudget::NeedsMessage(const std::string& what,
                                       std::uint64_t bytes) const {
  return NeedsMessage(what, bytes, Held());
}

std::string MemoryBudget::NeedsMessage(const std::string& what,
                                       std::uint64_t bytes,
                                       std::uint64_t held) const {
  return what + " needs about " + std::to_string(bytes) + " bytes (" +
         std::to_string((bytes + kMiB - 1) / kMiB) + " MiB), beside the " +
         std::to_string((held + kMiB - 1) / kMiB) +
         " MiB the run holds, more than the memory limit of " +
         std::to_string(limit_) + " bytes (" + std::to_string(limit_ / kMiB) +
         " MiB)";
}

std::string MemoryBudget::Refuse(std::string message) {
  const std::lock_guard<std::mutex> lock(mutex_);
  refusals_.push_back(message);
  return message;
}

bool MemoryBudget::IsRefusal(const std::string& problem) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& refusal : refusals_) {
    if (!refusal.empty() && problem.find(refusal) != std::string::npos) {
      return true;
    }
  }
  return false;
}

MemoryBudget& RunMemoryBudget() { return *TheBudget(); }

void SetRunMemoryLimit(std::uint64_t limitBytes) {
  // The budget a thread of an earlier run may still be reading is kept
  // (reachable), never freed under it.
  static auto* retired = new std::vector<std::unique_ptr<MemoryBudget>>;
  retired->push_back(std::move(TheBudget()));
  TheBudget() = std::make_unique<MemoryBudget>(limitBytes);
}

}  // namespace trirec
