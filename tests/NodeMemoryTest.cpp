// Node memory: blocks never overlap, whatever their sizes, order of release
// and threads, and given-back chunks are used again.

#include "trees/NodeMemory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace trirec {
namespace {

struct Taken {
  unsigned char* memory;
  std::size_t bytes;
  bool fromChunk;
  unsigned char mark;
};

// Takes blocks of mixed sizes (some larger than a chunk), fills each with
// its own mark, gives back a random half as it goes, and checks every
// block still holds its mark before it is given back.
// Returns how many came from chunks.
int TakeAndGiveBack(unsigned seed) {
  std::mt19937 rng(seed);
  int fromChunks = 0;
  std::vector<Taken> held;
  auto giveBack = [&](std::size_t i) {
    const Taken t = held[i];
    bool intact = t.memory[t.bytes - 1] == t.mark;
    for (std::size_t k = 0; k < t.bytes && intact; k += 61) {
      intact = t.memory[k] == t.mark;
    }
    EXPECT_TRUE(intact) << "a block of " << t.bytes << " bytes was overwritten";
    ReleaseNodeMemory(t.memory, t.fromChunk);
    held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
  };
  for (int round = 0; round < 400; ++round) {
    const int kind = std::uniform_int_distribution<int>(0, 19)(rng);
    const std::size_t bytes =
        kind == 0 ? std::uniform_int_distribution<std::size_t>(2u << 20, 5u << 20)(rng)
                  : std::uniform_int_distribution<std::size_t>(1, 300000)(rng);
    Taken t{nullptr, bytes, false,
            static_cast<unsigned char>(std::uniform_int_distribution<int>(1, 255)(rng))};
    t.memory = static_cast<unsigned char*>(TakeNodeMemory(bytes, &t.fromChunk));
    EXPECT_NE(t.memory, nullptr);
    fromChunks += t.fromChunk ? 1 : 0;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t.memory) % alignof(std::max_align_t), 0u);
    std::memset(t.memory, t.mark, bytes);
    held.push_back(t);
    if (std::uniform_int_distribution<int>(0, 1)(rng) == 0) {
      giveBack(std::uniform_int_distribution<std::size_t>(0, held.size() - 1)(rng));
    }
  }
  while (!held.empty()) giveBack(held.size() - 1);
  return fromChunks;
}

TEST(NodeMemory, BlocksNeverOverlap) { EXPECT_GT(TakeAndGiveBack(7), 100); }

TEST(NodeMemory, BlocksNeverOverlapAcrossThreads) {
  std::vector<std::thread> threads;
  for (unsigned seed = 1; seed <= 4; ++seed) {
    threads.emplace_back([seed] { TakeAndGiveBack(seed * 101); });
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace
}  // namespace trirec
