// One domain tree's reconciliation: check the input, create the tables and
// seed the leaf rows, fill from the domain root, trace back, and release the
// tables on the way out. What the traceback decided is returned; nothing is
// written to a node.

#include "reconcile/DomainReconciliation.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/MemoryBudget.h"
#include "reconcile/CoOptimalCount.h"
#include "reconcile/DomainGeneProgram.h"
#include "reconcile/DomainGeneTraceback.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

// A gene node's name in a message; a domain step's copy leaves internal
// labels out.
std::string LabelOf(const node* g) {
  return g->label.empty() && !g->isLeaf
             ? InternalLabel(TreeKind::Gene, g->key, g->left->key,
                             g->right->key)
             : g->label;
}

// The checks that keep every table index in range, and the placements the
// transfer scan needs.
bool CheckInput(const tree& domainTree, const std::vector<tree*>& geneTrees,
                int geneNodeTotal, const KeyTable& domainKeyTable,
                const KeyTable& geneKeyTable, const KeyTable& speciesKeyTable,
                bool placementsChecked, std::string* err) {
  size_t geneNodes = 0;
  for (const tree* t : geneTrees)
    geneNodes += static_cast<size_t>(t->NodeCount());
  if (geneNodeTotal <= 0 || geneNodes != static_cast<size_t>(geneNodeTotal) ||
      geneKeyTable.size() != geneNodes) {
    *err = "the gene trees hold " + std::to_string(geneNodes) +
           " nodes, but the gene key table has " +
           std::to_string(geneKeyTable.size()) + " entries and the total is " +
           std::to_string(geneNodeTotal);
    return false;
  }
  if (domainKeyTable.size() != static_cast<size_t>(domainTree.NodeCount())) {
    *err = "the domain key table has " + std::to_string(domainKeyTable.size()) +
           " entries for " + std::to_string(domainTree.NodeCount()) + " nodes";
    return false;
  }
  if (placementsChecked) return true;
  for (const node* g : geneKeyTable) {
    if (g->mapKey < 0 ||
        static_cast<size_t>(g->mapKey) >= speciesKeyTable.size()) {
      *err = "gene node '" + LabelOf(g) + "' is placed on species key " +
             std::to_string(g->mapKey) +
             ", which is no species node; reconcile its gene tree first";
      return false;
    }
  }
  // The transfer scan's bounds need placements that climb, as the
  // gene-species program makes them.
  for (const node* g : geneKeyTable) {
    if (g->parent == nullptr) continue;
    const node* own = speciesKeyTable[static_cast<size_t>(g->mapKey)];
    const node* above =
        speciesKeyTable[static_cast<size_t>(g->parent->mapKey)];
    if (!IsAncestorOrSelf(above, own)) {
      *err = "gene node '" + LabelOf(g) + "' is placed on species key " +
             std::to_string(g->mapKey) + ", not on or below its parent's " +
             "placement (species key " + std::to_string(g->parent->mapKey) +
             "); reconcile its gene tree first";
      return false;
    }
  }
  return true;
}

}  // namespace

bool ComputeBounds(const tree* domainTree, const std::vector<tree*>& geneTrees,
                   int geneNodeTotal, const KeyTable& domainKeyTable,
                   const KeyTable& geneKeyTable,
                   const KeyTable& speciesKeyTable, const EventCosts& costs,
                   DomainTraceback* result, std::string* err,
                   DomainReconciliationStats* stats,
                   const RowProgress& onRow, const FamilyShare& share,
                   int threads, DomainCoOptimal* coOptimal) {
  if (costs.DTB < 0 || costs.DTA < 0 || costs.DD < 0) {
    *err = "domain event costs must be 0 or more (DTB " +
           std::to_string(costs.DTB) + ", DTA " + std::to_string(costs.DTA) +
           ", DD " + std::to_string(costs.DD) + ")";
    return false;
  }
  if (!CheckInput(*domainTree, geneTrees, geneNodeTotal, domainKeyTable,
                  geneKeyTable, speciesKeyTable, share.placementsChecked,
                  err)) {
    return false;
  }
  DomainGeneTables tables;
  tables.threads = threads;
  if (!InitDomainGeneTables(&tables, *domainTree, domainKeyTable, geneKeyTable,
                            err)) {
    return false;
  }
  tables.keepCosts = coOptimal != nullptr;
  if (!MaxPostorderDomain(&tables, *domainTree, geneTrees, geneNodeTotal,
                          domainTree->root, geneKeyTable, speciesKeyTable,
                          costs, err, onRow, share.index)) {
    return false;
  }
  if (stats != nullptr) {
    stats->tableBytes = tables.Bytes();
    stats->workingBytes = tables.peakWorkingBytes;
    // A domain tree of one leaf has no row: its leaf costs nothing.
    stats->minimum = domainTree->root->isLeaf ? 0 : kInf;
    for (const Cost c : tables.rootExactCost) {
      stats->minimum = std::min(stats->minimum, c);
    }
  }
  if (!UptracebackReal(domainTree, tables, geneNodeTotal, domainKeyTable,
                       geneKeyTable, speciesKeyTable, result, err)) {
    return false;
  }
  if (coOptimal != nullptr) {
    DomainGeneCount count;
    std::string reason;
    *coOptimal = DomainCoOptimal();
    if (CountDomainGeneFromTables(tables, domainKeyTable, geneKeyTable,
                                  speciesKeyTable, costs, share.index,
                                  result->placements,
                                  RunMemoryBudget().Room(), threads, &count,
                                  &reason)) {
      coOptimal->counted = true;
      coOptimal->total = count.total;
      coOptimal->support = std::move(count.support);
    }
  }
  return true;
}

}  // namespace trirec
