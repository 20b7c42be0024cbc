#pragma once
// The domain trees of a run from their files to their report lines.

#include <iosfwd>
#include <string>

#include "base/ProgressLine.h"
#include "cli/Options.h"
#include "run/RunSteps.h"

namespace trirec {

// The run's domain trees as one ordered pipeline: each is read ahead (a
// pure function of its file), then loaded in list order (its output held,
// its gene trees taken from the run's cache or read now, their gene-species
// placements made), then stepped on any worker (its keys and leaf mapping,
// the memory check, the domain step, which read the shared trees and write
// only its own step and results), then reported in list order: its output,
// its map-log lines, its warning or its failure, as one thread would. A
// load with no earlier domain tree still to report (the first, and every
// one on one thread) prints what it printed in its turn; the first, and
// every one on one thread, keys and logs there too: the first creates the
// log, which a later read may meet.
//
// With several domain trees on several threads, each domain tree's step
// runs on one thread, side by side with the others, and the gene trees new
// to the run are read ahead too; with one, or on one thread, each step has
// every thread. A step reserves from the run's memory budget its tables
// with every cell stored before it starts, waiting while the steps in
// flight hold the budget, and gives back what its own estimate does not
// need once it is known.
// Returns false, with *err, where a one-thread run would stop.
bool ReconcileInPipeline(const Settings& settings, RunState* run,
                         std::ostream& out, std::string* err,
                         ProgressLine* progress);

}  // namespace trirec
