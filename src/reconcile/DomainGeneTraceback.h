#pragma once
// The domain-gene traceback: places every domain node from the filled
// tables, then commits what the chosen transfers demand of the gene trees.

#include <string>
#include <vector>

#include "reconcile/DomainGeneTables.h"
#include "reconcile/Results.h"
#include "trees/Tree.h"

namespace trirec {

// What the traceback decided for one domain tree: every domain node's
// placement (by domain key), and the commit of its transfers to the gene
// nodes (by gene key): species levels to move up, speciations to turn into
// duplications.
struct DomainTraceback {
  std::vector<DomainPlacement> placements;
  std::vector<int> lift;
  std::vector<char> toDuplication;
};

// Places the domain root on its cheapest gene node (smallest key among equal
// costs) and its subtree below it, then records what the chosen transfers
// demand of the gene trees: the speciations they meet and the lifts they
// ask for. Returns false and fills *err when no placement of the root costs
// less than the sentinel. Writes no node.
bool UptracebackReal(const tree* domainTree, const DomainGeneTables& tables,
                     int geneNodeTotal, const KeyTable& domainKeyTable,
                     const KeyTable& geneKeyTable,
                     const KeyTable& speciesKeyTable, DomainTraceback* result,
                     std::string* err);

}  // namespace trirec
