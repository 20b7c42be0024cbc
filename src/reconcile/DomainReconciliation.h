#pragma once
// Reconciles one domain tree with its gene trees, from the tables' creation
// to the traceback's decision.

#include <cstddef>
#include <string>
#include <vector>

#include "reconcile/DomainGeneProgram.h"
#include "reconcile/Cost.h"
#include "reconcile/DomainGeneTraceback.h"
#include "reconcile/Results.h"
#include "trees/Tree.h"

namespace trirec {

// Memory one call used, for the benchmarks.
struct DomainReconciliationStats {
  std::size_t tableBytes = 0;    // what the traceback reads, all cells
  std::size_t workingBytes = 0;  // cost rows and transfer weights, at peak
  Cost minimum = 0;  // the program's least cost over the domain root's cells
};

// What the domain trees of one family share, made once for all of them.
struct FamilyShare {
  const ExtraLossIndex* index = nullptr;  // over the gene key table
  bool placementsChecked = false;  // every gene node's mapKey is a species key
};

// Fills and traces back the domain-gene tables of domainTree against
// geneTrees (numbered together into geneKeyTable, in the order of the
// domain tree's geneNames, each carrying its species mapKey and event).
// Returns in *result every domain node's placement and what the chosen
// transfers demand of the gene nodes; writes no node. Returns false and
// fills *err when a cost is negative, the input is inconsistent, the tables
// cannot be allocated, or the domain root has no possible placement. Runs
// on at most threads threads. coOptimal, when not null, also gets the
// co-optimal count, made from the fill's own tables (which then keep every
// cell's costs); it stays uncounted when the count does not fit in the
// memory left.
bool ComputeBounds(const tree* domainTree, const std::vector<tree*>& geneTrees,
                   int geneNodeTotal, const KeyTable& domainKeyTable,
                   const KeyTable& geneKeyTable,
                   const KeyTable& speciesKeyTable, const EventCosts& costs,
                   DomainTraceback* result, std::string* err,
                   DomainReconciliationStats* stats = nullptr,
                   const RowProgress& onRow = {},
                   const FamilyShare& share = {}, int threads = 1,
                   DomainCoOptimal* coOptimal = nullptr);

}  // namespace trirec
