#pragma once
// The -support pass of a run: each domain tree's co-optimal domain-gene
// reconciliations, counted on the family its step reconciled, and each gene
// tree's co-optimal gene-species ones, put into the event view as each
// tree's count and each node's support. The reconciliation itself is left
// as it is.

#include <string>

#include "cli/Options.h"
#include "run/RunSteps.h"
#include "outputs/EventView.h"

namespace trirec {

// Fills optimalCount and support of every tree in the view, which
// MakeRunView made from run (its domain trees in list order, its gene
// trees in the cache's order). Returns false and fills *err when a count
// cannot be made.
bool AddSupportToView(const RunState& run, const Settings& settings,
                      RunView* view, std::string* err);

}  // namespace trirec
