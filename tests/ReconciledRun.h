#pragma once
// A run's trees read and its domain trees reconciled in memory, as the
// binary does before it makes the view, for tests that look at the values.

#include <sstream>
#include <string>

#include "cli/Options.h"
#include "run/InputLoading.h"
#include "run/RunSteps.h"

namespace trirec::testing {

// Reads the domain list and the species tree of settings into *run.
inline bool LoadRun(const Settings& settings, RunState* run, std::string* err) {
  std::ostringstream out;
  return ReadDomainList(settings.domainListPath, &run->domainList, out, err) &&
         LoadSpeciesTree(settings.speciesTreePath, &run->speciesTree,
                         &run->speciesKeyTable, out, err);
}

// LoadRun, then every domain tree reconciled; what the run prints is
// dropped.
inline bool ReconcileRun(const Settings& settings, RunState* run,
                         std::string* err) {
  std::ostringstream out;
  return LoadRun(settings, run, err) &&
         ReconcileDomainTrees(settings, run, out, err);
}

}  // namespace trirec::testing
