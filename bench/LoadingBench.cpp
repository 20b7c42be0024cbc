// What loading one xlarge-sized domain tree costs, piece by piece: reading
// its Newick text (the one-pass build beside the full check that words
// faults, so their ratio is measured in one run), reading its 80 gene
// trees, giving the gene family its keys, and matching domain leaves onto
// gene leaves by name; then the whole load of the lone domain tree from
// files, on one thread and on two (its gene trees read while it is
// parsed). The trees are random, of the xlarge size: a domain tree of
// 2,300 leaves over 80 gene trees of 125 leaves on 500 species.
//
//   trirec_bench_load --benchmark_repetitions=7 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "run/InputLoading.h"
#include "ParseOrDie.h"
#include "base/MachineShare.h"
#include "parallel/ParallelFor.h"
#include "reference/RandomTrees.h"
#include "trees/LeafMapping.h"
#include "trees/NewickReader.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

using reference::RandomNewick;

constexpr int kSpecies = 500;
constexpr int kGeneTrees = 80;
constexpr int kLeavesPerGene = 125;
constexpr int kDomainLeaves = 2300;

// prefix, n and then tail, built by appending (GCC 12 warns, wrongly, on
// the same text made with operator+).
std::string Numbered(const char* prefix, long long n, const char* tail = "") {
  std::string text = prefix;
  text += std::to_string(n);
  text += tail;
  return text;
}

// The texts, written as the generator writes them: gene leaves
// g<n>_S<species>, domain leaves d<n>_g<gene leaf>_fam<tree>, with branch
// lengths.
struct Texts {
  std::vector<std::string> genes;
  std::string domain;
};

const Texts& XLargeTexts() {
  static const Texts texts = [] {
    std::mt19937 rng(11);
    Texts t;
    std::uniform_int_distribution<int> pickSpecies(0, kSpecies - 1);
    for (int g = 0; g < kGeneTrees; ++g) {
      std::vector<std::string> leaves;
      for (int l = 0; l < kLeavesPerGene; ++l) {
        std::string leaf = Numbered("g", g * kLeavesPerGene + l);
        leaf += Numbered("_S", pickSpecies(rng), ":0.1");
        leaves.push_back(leaf);
      }
      t.genes.push_back(RandomNewick(leaves, &rng));
    }
    std::uniform_int_distribution<int> pickLeaf(0, kGeneTrees * kLeavesPerGene - 1);
    std::vector<std::string> leaves;
    for (int d = 0; d < kDomainLeaves; ++d) {
      const int leaf = pickLeaf(rng);
      std::string name = Numbered("d", d);
      name += Numbered("_g", leaf);
      name += Numbered("_fam", leaf / kLeavesPerGene, ":0.25");
      leaves.push_back(name);
    }
    t.domain = RandomNewick(leaves, &rng);
    return t;
  }();
  return texts;
}

void BM_ReadDomainTree(benchmark::State& state) {
  const std::string& text = XLargeTexts().domain;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseOrDie(text, 0, 1));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReadDomainTree_FullCheck(benchmark::State& state) {
  const std::string& text = XLargeTexts().domain;
  for (auto _ : state) {
    std::string err;
    benchmark::DoNotOptimize(
        ParseNewickTextChecked(text, "bench.nwk", 0, 1, &err));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Reading and numbering each gene tree on its own, as the cache does once.
void BM_ReadGeneTrees(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& text : XLargeTexts().genes) {
      auto gene = ParseOrDie(text, 1, 0);
      NumberGeneTree(gene.get());
      benchmark::DoNotOptimize(gene);
    }
  }
}

// The gene trees read and numbered once, as a run's cache holds them.
struct Family {
  std::vector<std::unique_ptr<tree>> owned;
  std::vector<tree*> genes;
  KeyTable keys;
  std::unique_ptr<tree> domain;
};

Family ReadFamily() {
  Family f;
  for (const std::string& text : XLargeTexts().genes) {
    f.owned.push_back(ParseOrDie(text, 1, 0));
    NumberGeneTree(f.owned.back().get());
    f.genes.push_back(f.owned.back().get());
  }
  size_t total = 0;
  for (const tree* t : f.genes) total += static_cast<size_t>(t->NodeCount());
  f.keys.assign(total, nullptr);
  f.domain = ParseOrDie(XLargeTexts().domain, 0, 1);
  NumberTree(f.domain.get());
  return f;
}

void BM_AssignGeneKeys(benchmark::State& state) {
  Family f = ReadFamily();
  for (auto _ : state) {
    benchmark::DoNotOptimize(AssignGeneKeys(f.genes, &f.keys));
  }
}

// A new index for every call, as for a domain tree whose gene trees the
// last one did not name.
void BM_MapDomainLeaves(benchmark::State& state) {
  Family f = ReadFamily();
  AssignGeneKeys(f.genes, &f.keys);
  for (auto _ : state) {
    const MapFailures misses =
        MapLeafNodes(f.domain.get(), f.genes, kGeneTrees);
    if (misses.count != 0) state.SkipWithError("domain leaves left unmatched");
  }
}

// The texts as files in a folder of their own, which the loads run in (a
// load touches "Maplog.txt" there).
struct XLargeFiles {
  std::filesystem::path folder;
  std::unique_ptr<tree> species;
  KeyTable speciesKeys;
  Settings settings;
};

XLargeFiles& WrittenXLargeFiles() {
  static XLargeFiles* files = [] {
    auto* f = new XLargeFiles;
    f->folder = std::filesystem::temp_directory_path() / "trirec_bench_load";
    std::filesystem::create_directories(f->folder / "genes");
    auto write = [](const std::filesystem::path& path, const std::string& text) {
      std::ofstream(path, std::ios::binary) << text << "\n";
    };
    for (size_t g = 0; g < XLargeTexts().genes.size(); ++g) {
      write(f->folder / "genes" / Numbered("fam", static_cast<long long>(g), ".tree"),
            XLargeTexts().genes[g]);
    }
    write(f->folder / "dom.tree", XLargeTexts().domain);
    std::vector<std::string> names;
    for (int s = 0; s < kSpecies; ++s) names.push_back(Numbered("S", s));
    std::mt19937 rng(5);
    f->species = ParseOrDie(RandomNewick(names, &rng), 0, 0);
    f->speciesKeys = NumberTree(f->species.get());
    f->settings.domainListPath = "list.txt";
    f->settings.geneFolder = "genes/";
    std::filesystem::current_path(f->folder);
    return f;
  }();
  return *files;
}

// A whole load with an empty gene-tree cache, as in a run of one domain
// tree, on state.range(0) threads.
void BM_LoadLoneDomainTree(benchmark::State& state) {
  XLargeFiles& files = WrittenXLargeFiles();
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    GeneTreeCache cache;
    std::unique_ptr<tree> domain;
    DomainStep step;
    std::ostringstream out;
    std::string err;
    if (!LoadDomainTree(files.settings, "dom.tree", 1, *files.species, &cache,
                        &domain, &step, out, &err, kNoSizeLimit, nullptr,
                        threads)) {
      state.SkipWithError(err.c_str());
      break;
    }
    benchmark::DoNotOptimize(step);
  }
}

BENCHMARK(BM_ReadDomainTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadDomainTree_FullCheck)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadGeneTrees)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AssignGeneKeys)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MapDomainLeaves)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadLoneDomainTree)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace trirec

BENCHMARK_MAIN();
