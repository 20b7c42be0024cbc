#pragma once
// The -sweep step: the run's reconciliation repeated on a grid of domain
// costs (one or two of DD, DTA, DTB, each a start:stop:step range, the other
// costs as given), points in parallel. Each point reruns the run's domain
// steps, which write no tree, and sums its values. Per point: the
// domain-gene program's minimum (summed over the domain trees) and the
// summary's event counts. Neighbouring points with
// the same counts form a region; a region is what the grid saw, not an
// exact boundary.

#include <string>

#include "cli/Options.h"
#include "cli/SweepSpec.h"
#include "outputs/SweepTable.h"
#include "run/RunSteps.h"

namespace trirec {

// Runs every point of the ranges' grid over the run's steps (threads at
// most the run's worker threads, and no more than run.memoryLimitBytes
// holds of its largest step); the run itself is only read. Returns false and fills *err
// when a point cannot be reconciled.
bool RunSweep(const RunState& run, const SweepSpec& spec,
              const Settings& settings, SweepResult* result, std::string* err);

// Groups neighbouring points (left, right, above, below) with equal counts
// into regions, numbered from 1 in row-major order of their first point.
void AssignRegions(SweepResult* result);

}  // namespace trirec
