#pragma once
// The run's first step: the settings taken from the command line, with
// their defaults, and the usage text.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "base/ExitStatus.h"
#include "cli/SweepSpec.h"
#include "reconcile/Cost.h"

namespace trirec {

inline constexpr int kDefaultDD = 2;
inline constexpr int kDefaultDL = 1;
inline constexpr int kDefaultDTA = 4;
inline constexpr int kDefaultGD = 2;
inline constexpr int kDefaultGL = 1;
inline constexpr int kDefaultDTB = 6;
inline constexpr const char* kDefaultMapLogPath = "Maplog.txt";
inline constexpr int kMaxThreads = 1024;

struct Settings {
  std::string domainListPath;   // -d
  std::string geneFolder;       // -g, prefix of every gene-tree path
  std::string speciesTreePath;  // -s
  std::string reportPath;       // -o, default domainListPath + ".output"
  EventCosts costs{kDefaultDD, kDefaultDL, kDefaultDTA,
                   kDefaultGD, kDefaultGL, kDefaultDTB};  // -DD ... -DTB
  std::string eventsPath;       // -events, empty when no event table is asked
  std::string branchesPath;     // -branches, empty when no branch table is asked
  std::string recPrefix;        // -rec, empty when no recPhyloXML is asked
  std::string mapLogPath = kDefaultMapLogPath;  // -maplog
  bool quiet = false;           // -q: no progress on standard output
  bool support = false;         // -support: co-optimal counts and supports
  std::optional<SweepSpec> sweep;  // -sweep: the cost ranges, when asked
  bool reroot = false;          // -reroot: gene trees rooted at least cost
  int threads = 0;              // -t, worker threads; 0: all available cores
  std::uint64_t maxmemMiB = 0;  // -maxmem; 0: the machine's limit
  std::string htmlPath;         // -html, the picture's page; empty: none
};

// The threads a run's parallel work may use, the run's thread budget: -t,
// or the machine's share (DefaultThreadCount) when -t is not given.
int ThreadBudget(const Settings& settings);

// Largest -maxmem accepted, in MiB (1 PiB); more is no limit at all.
inline constexpr std::uint64_t kMaxMaxmemMiB = std::uint64_t{1} << 30;

// Reads the command line into *settings, printing "Output file is: " to out
// as the run's first progress line. Returns the exit status when the run
// must end here (help or version: 0; a missing or bad option: 2), or
// nothing when the run goes on.
std::optional<int> ReadOptions(int argc, const char* const* argv,
                               Settings* settings, std::ostream& out,
                               std::ostream& err);

// The --help text.
std::string UsageText();

}  // namespace trirec
