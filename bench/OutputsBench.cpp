// What -events and -rec add to a whole run: the same random run of many
// small families (200 domain trees of 64 leaves, each on its own gene tree
// of 64 leaves over 64 species) made in-process without the new outputs and
// with both, side by side, in a scratch folder.
//
//   build/trirec_bench_outputs --benchmark_repetitions=9
//       --benchmark_report_aggregates_only=true   (one command line)

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "run/Driver.h"
#include "reference/RandomTrees.h"

namespace trirec {
namespace {

namespace fs = std::filesystem;

constexpr int kFamilies = 200;
constexpr int kLeaves = 64;

std::string Numbered(const char* prefix, long long n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Removed when the program ends.
struct ScratchFolder {
  fs::path path;
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// The scratch folder, made once: species.tree, genes/F<i>.tree,
// domains/D<i>.tree and list.txt.
const fs::path& Workload() {
  static const ScratchFolder folder{[] {
    std::string pattern =
        (fs::temp_directory_path() / "trirec-bench-XXXXXX").string();
    const fs::path dir = mkdtemp(pattern.data());
    std::mt19937 rng(11);
    std::vector<std::string> species;
    for (int i = 0; i < kLeaves; ++i) species.push_back(Numbered("sp", i));
    Write(dir / "species.tree", reference::RandomNewick(species, &rng) + "\n");
    fs::create_directories(dir / "genes");
    fs::create_directories(dir / "domains");
    std::string list;
    std::uniform_int_distribution<int> anySpecies(0, kLeaves - 1);
    for (int f = 0; f < kFamilies; ++f) {
      std::vector<std::string> genes;
      std::vector<std::string> domains;
      for (int i = 0; i < kLeaves; ++i) {
        genes.push_back(Numbered("g", i) + "_" + species[anySpecies(rng)]);
        domains.push_back(Numbered("d", i) + Numbered("_g", i) +
                          Numbered("_F", f));
      }
      Write(dir / "genes" / (Numbered("F", f) + ".tree"),
            reference::RandomNewick(genes, &rng) + "\n");
      const std::string domain = Numbered("domains/D", f) + ".tree";
      Write(dir / domain, reference::RandomNewick(domains, &rng) + "\n");
      list += domain + "\n";
    }
    Write(dir / "list.txt", list);
    return dir;
  }()};
  return folder.path;
}

void Run(benchmark::State& state, bool outputs) {
  const fs::path previous = fs::current_path();
  fs::current_path(Workload());
  std::vector<const char*> argv = {"trirec", "-q", "-d", "list.txt", "-g",
                                   "genes/", "-s", "species.tree", "-o",
                                   "report.txt"};
  if (outputs) {
    for (const char* w : {"-events", "events.tsv", "-rec", "rec"}) {
      argv.push_back(w);
    }
  }
  for (auto _ : state) {
    fs::remove("report.txt");
    std::ostringstream out;
    std::ostringstream err;
    if (RunTrirec(static_cast<int>(argv.size()), argv.data(), out, err) != 0) {
      state.SkipWithError(err.str().c_str());
      break;
    }
  }
  if (outputs) {
    state.counters["output_MB"] =
        static_cast<double>(fs::file_size("events.tsv") +
                            fs::file_size("rec.genes.recphyloxml") +
                            fs::file_size("rec.domains.recphyloxml")) /
        1e6;
  }
  fs::current_path(previous);
}

void BM_RunReportOnly(benchmark::State& state) { Run(state, false); }
void BM_RunWithEventsAndRec(benchmark::State& state) { Run(state, true); }

BENCHMARK(BM_RunReportOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunWithEventsAndRec)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trirec

BENCHMARK_MAIN();
