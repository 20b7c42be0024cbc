// Duplication-loss reconciliation of a 10,000-leaf gene tree against a
// 2,000-leaf species tree, random and caterpillar-shaped. Reports the median
// time of a run and the peak heap a run allocates, beside the 6 n m ints of
// the dense tables it replaces.
//
//   trirec_bench_dl            (repetitions and aggregates are set in code)

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "reconcile/DuplicationLoss.h"
#include "reference/RandomTrees.h"
#include "trees/NewickReader.h"
#include "trees/Numbering.h"

// Every allocation of the program goes through here, so a run's peak heap
// can be read off around one call. A header in front of each block keeps
// its size for the matching delete.
namespace {

// Both count the bytes callers asked for, without the headers. They are plain integers, so the
// figures hold only while one thread at a time allocates. Being constant-initialized, they are
// ready for allocations made during static initialization.
std::size_t liveBytes = 0;
std::size_t peakBytes = 0;
// A full alignment unit rather than sizeof(size_t): malloc's result is aligned for any ordinary
// type, and stepping on by this much keeps the caller's pointer aligned too.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// Returns null when malloc fails and leaves it to the operators to throw or pass the null on. A
// request of zero bytes still gets a distinct pointer, because the header is always allocated.
void* CountedAlloc(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) return nullptr;
  *static_cast<std::size_t*>(block) = size;
  liveBytes += size;
  // Only growth can set a new peak, so CountedFree never touches it: from 100 live bytes,
  // allocating and freeing 50 leaves 100 live and a peak of 150.
  if (liveBytes > peakBytes) peakBytes = liveBytes;
  return static_cast<char*>(block) + kHeader;
}

void CountedFree(void* p) {
  // Deleting null is legal, and there is no header in front of it to read.
  if (p == nullptr) return;
  void* block = static_cast<char*>(p) - kHeader;
  liveBytes -= *static_cast<std::size_t*>(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = CountedAlloc(size)) return p;
  throw std::bad_alloc();
}
// Array and single forms share one block layout, so each delete below can hand its pointer to
// CountedFree.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return CountedAlloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return CountedAlloc(size);
}
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
// The size passed in is not needed, as the header already holds it.
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept {
  CountedFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  CountedFree(p);
}

namespace trirec {
namespace {

constexpr int kGeneLeaves = 10'000;
constexpr int kSpeciesLeaves = 2'000;
constexpr int kDuplicationCost = 2;
constexpr int kLossCost = 1;
constexpr std::uint32_t kSeed = 7;

std::string Numbered(const char* prefix, int i) {
  std::string name(prefix);
  name += std::to_string(i);
  return name;
}

using reference::RandomNewick;

// Opens all brackets first and closes one after each further name: A, B, C gives ((A,B),C);. With
// 2,000 names the deepest leaves lie 1,999 levels down. The list must not be empty, since size() -
// 1 would wrap around.
std::string CaterpillarNewick(const std::vector<std::string>& names) {
  std::string text(names.size() - 1, '(');
  text += names[0];
  for (std::size_t i = 1; i < names.size(); ++i) text += "," + names[i] + ")";
  return text + ";";
}

struct Input {
  std::unique_ptr<tree> species;
  KeyTable speciesKeys;
  std::unique_ptr<tree> gene;
  KeyTable geneKeys;
};

// Ends the program on a parse error, so callers can use the result without a null check.
std::unique_ptr<tree> Parse(const std::string& text, int isGene) {
  std::string err;
  auto t = ParseNewickText(text, "bench.nwk", isGene, 0, &err);
  if (t == nullptr) {
    std::fprintf(stderr, "trirec_bench_dl: %s\n", err.c_str());
    std::exit(1);
  }
  return t;
}

Input MakeInput(bool caterpillarSpecies) {
  std::mt19937 rng(kSeed);
  std::vector<std::string> speciesNames;
  for (int i = 0; i < kSpeciesLeaves; ++i) {
    speciesNames.push_back(Numbered("S", i));
  }
  std::vector<std::string> geneNames;
  std::uniform_int_distribution<int> species(0, kSpeciesLeaves - 1);
  for (int i = 0; i < kGeneLeaves; ++i) {
    geneNames.push_back(Numbered("g", i) + Numbered("_S", species(rng)));
  }
  Input in;
  // The gene names are drawn before this point, so both cases place the gene leaves on the same
  // species. Only the random species tree draws from rng here, so the gene tree that follows is
  // shaped from a different generator state in each case.
  in.species = Parse(caterpillarSpecies ? CaterpillarNewick(speciesNames)
                                        : RandomNewick(speciesNames, &rng),
                     0);
  in.gene = Parse(RandomNewick(geneNames, &rng), 1);

  // Species keys must exist before keyOf copies them, and the gene leaves need their mapKey before
  // RunOnce.
  in.speciesKeys = NumberTree(in.species.get());
  in.geneKeys.assign(static_cast<std::size_t>(in.gene->NodeCount()), nullptr);
  setgenekey({in.gene.get()}, 1, &in.geneKeys);
  std::unordered_map<std::string, int> keyOf;
  for (const node* s : in.species->leaves) keyOf[s->label] = s->key;
  for (node* leaf : in.gene->leaves) leaf->mapKey = keyOf.at(leaf->speciesName);
  return in;
}

// The two sizes are node counts, not leaf counts.
Cost RunOnce(Input* in) {
  return DLdynamicalgorithm(in->gene.get(), in->species.get(),
                            in->gene->NodeCount(), in->species->NodeCount(),
                            in->speciesKeys, kDuplicationCost, kLossCost);
}

void BM_DuplicationLoss(benchmark::State& state, bool caterpillarSpecies) {
  Input in = MakeInput(caterpillarSpecies);
  // The input is already built, so its memory belongs to the baseline. Lowering the peak to the
  // live count discards what parsing reached; if 40 MB are live and the run climbs to 45 MB,
  // runPeak is 5 MB.
  const std::size_t before = liveBytes;
  peakBytes = liveBytes;
  const Cost cost = RunOnce(&in);
  const std::size_t runPeak = peakBytes - before;

  // Timed apart from the run that measured the peak, though allocations still pass through the
  // counting operators and their small cost is included.
  for (auto _ : state) benchmark::DoNotOptimize(RunOnce(&in));

  const double n = in.gene->NodeCount();
  const double m = in.species->NodeCount();
  state.counters["cost"] = static_cast<double>(cost);
  state.counters["peak_bytes"] = static_cast<double>(runPeak);
  // For binary trees n is 19,999 and m is 3,999, which with 4-byte ints comes to about 1.92 GB.
  state.counters["dense_bytes"] = 6 * n * m * sizeof(int);
}

// The library calls the function anew for each repetition, so the input is rebuilt from the same
// seed and the peak is measured again.
BENCHMARK_CAPTURE(BM_DuplicationLoss, random_species, false)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_DuplicationLoss, caterpillar_species, true)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace trirec

BENCHMARK_MAIN();
