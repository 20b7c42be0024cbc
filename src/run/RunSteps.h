#pragma once
// The middle of a run: trees, then each gene tree's gene-species
// reconciliation (once per run), then each domain tree's domain-gene step,
// then the results applied to the trees for the outputs.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "run/InputLoading.h"
#include "cli/Options.h"
#include "base/ProgressLine.h"
#include "reconcile/DomainStep.h"
#include "reconcile/Results.h"
#include "outputs/EventView.h"
#include "trees/InputFile.h"
#include "trees/Tree.h"

namespace trirec {

// Everything a run has read and decided, kept until the outputs are made.
struct RunState {
  std::vector<std::string> domainList;
  std::unique_ptr<tree> speciesTree;
  KeyTable speciesKeyTable;
  GeneTreeCache geneTrees;
  std::unordered_map<const tree*, GeneSpeciesResult> geneSpecies;
  std::vector<std::unique_ptr<tree>> domainTrees;  // list order
  std::vector<DomainStep> steps;                   // list order
  std::vector<DomainStepResult> domainResults;     // list order
  std::vector<std::string> warnings;  // for standard error, in the order found
  std::uint64_t memoryLimitBytes = kNoSizeLimit;   // for files and steps
  // The steps' last copy of a family, for the next steps over it; let go
  // once the steps are done.
  std::unique_ptr<StepFamilyCache> stepFamilies =
      std::make_unique<StepFamilyCache>();
};

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The message for a standard output that can no longer be written.
inline constexpr const char* kOutputBrokenMessage =
    "standard output could not be written (closed pipe or full disk); the "
    "report was not appended";

// For each domain tree of run->domainList, in list order: loads it and its
// gene trees, reconciles each gene tree not yet reconciled with the species
// tree, then runs its domain step, once its tables are known to fit in
// run->memoryLimitBytes. Stops at the first failure, and when out can no
// longer be written. Adds to run->warnings the domain trees whose leaves
// matched looser than named.
// A progress line, when given, follows the domain steps row by row.
bool ReconcileDomainTrees(const Settings& settings, RunState* run,
                          std::ostream& out, std::string* err,
                          ProgressLine* progress = nullptr);

// Writes the results onto the trees (each domain tree's placements; each
// gene tree's own placement with the commit of the last domain tree that
// names it) and returns the run's event view.
RunView ApplyResults(const Settings& settings, RunState* run);

}  // namespace trirec
