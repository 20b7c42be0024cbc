// The run's memory budget: reservations beside what is held, waits while
// others hold memory, refusals when a piece could never fit; and the count
// of what the process holds that it is checked against.

#include "base/MemoryBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "base/HeapInUse.h"

namespace trirec {
namespace {

using Fit = MemoryBudget::Fit;

TEST(MemoryBudget, FitsBesideWhatIsHeldWaitsForOthersRefusesWhatNeverFits) {
  std::uint64_t held = 30;
  MemoryBudget budget(100, [&held] { return held; });
  EXPECT_EQ(budget.TryReserve(50), Fit::Now);
  EXPECT_EQ(budget.TryReserve(21), Fit::Later);  // 30 + 50 + 21 > 100
  EXPECT_EQ(budget.TryReserve(20), Fit::Now);    // exactly the limit
  EXPECT_EQ(budget.Reserved(), 70u);
  budget.Release(50);
  budget.Release(20);
  EXPECT_EQ(budget.TryReserve(71), Fit::Never);  // alone, still too much
  EXPECT_FALSE(budget.Reserve(71));
  EXPECT_EQ(budget.Reserved(), 0u);
  held = 0;  // the run gave memory back
  EXPECT_EQ(budget.TryReserve(100), Fit::Now);
  EXPECT_EQ(budget.PeakCommitted(), 100u);
  budget.Release(100);

  MemoryBudget unlimited(UINT64_MAX, [] { return UINT64_MAX - 1; });
  EXPECT_EQ(unlimited.TryReserve(UINT64_MAX), Fit::Now);
}

// Workers whose pieces together need more than the limit: a reservation
// that does not fit waits until others release theirs, none fails, and
// what is held and in use together never passes the limit.
TEST(MemoryBudget, ReservationsWaitWhileTheBudgetIsSpentAndThePeakStaysWithin) {
  constexpr std::uint64_t kLimit = 1000;
  constexpr std::uint64_t kHeld = 200;
  MemoryBudget budget(kLimit, [] { return kHeld; });
  std::atomic<std::uint64_t> inUse{0};
  std::atomic<std::uint64_t> peak{0};
  std::atomic<int> waited{0};
  std::atomic<int> failed{0};
  // Held by this thread until every worker has started: their first
  // pieces find the budget spent and wait.
  ASSERT_EQ(budget.TryReserve(kLimit - kHeld), Fit::Now);
  std::atomic<int> started{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&, w] {
      std::mt19937 random(static_cast<unsigned>(w));
      ++started;
      for (int piece = 0; piece < 300; ++piece) {
        const std::uint64_t bytes = 50 + random() % 250;
        if (budget.TryReserve(bytes) != Fit::Now) {
          ++waited;
          if (!budget.Reserve(bytes)) {
            ++failed;
            continue;
          }
        }
        const std::uint64_t now = inUse.fetch_add(bytes) + bytes + kHeld;
        std::uint64_t seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
        inUse.fetch_sub(bytes);
        budget.Release(bytes);
      }
    });
  }
  // Every first piece finds the budget spent, so one has waited before the
  // release whatever the scheduler does.
  while (started.load() < 8 || waited.load() == 0) std::this_thread::yield();
  budget.Release(kLimit - kHeld);
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_GT(waited.load(), 0);
  EXPECT_LE(peak.load(), kLimit);
  EXPECT_LE(budget.PeakCommitted(), kLimit);
  EXPECT_EQ(budget.Reserved(), 0u);
}

TEST(MemoryBudget, ARefusalIsKnownInsideTheMessageThatCarriesIt) {
  MemoryBudget budget(10, [] { return 0; });
  const std::string refusal = budget.Refuse("a.tree: needs 20 bytes");
  EXPECT_EQ(refusal, "a.tree: needs 20 bytes");
  EXPECT_TRUE(budget.IsRefusal("line 3: a.tree: needs 20 bytes; stopped"));
  EXPECT_FALSE(budget.IsRefusal("a.tree: a group has 3 children"));
  EXPECT_NE(budget.NeedsMessage("the view", 3u << 20)
                .find("the view needs about 3145728 bytes (3 MiB)"),
            std::string::npos);
}

TEST(HeapInUse, CountsWhatIsAllocatedUntilItIsFreed) {
  if (!HeapInUseCounted()) GTEST_SKIP() << "the sanitizer's allocator here";
  const std::uint64_t before = HeapBytesInUse();
  auto block = std::make_unique<char[]>(8u << 20);
  block[0] = 1;
  const std::uint64_t during = HeapBytesInUse();
  std::thread other([&block] { block.reset(); });  // freed on another thread
  other.join();
  const std::uint64_t after = HeapBytesInUse();
  EXPECT_GE(during, before + (8u << 20));
  EXPECT_LT(during, before + (9u << 20));
  EXPECT_LT(after, during - (7u << 20));
}

}  // namespace
}  // namespace trirec
