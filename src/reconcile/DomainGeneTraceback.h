#pragma once
// The domain-gene traceback: places every domain node from the filled
// tables, then commits what the chosen transfers demand of the gene trees.

#include <string>

#include "reconcile/DomainGeneTables.h"
#include "trees/Tree.h"

namespace trirec {

// Places the domain root on its cheapest gene node (smallest key among equal
// costs) and its subtree below it, writing mapKey, event, mapping and
// recipient on every domain node; then turns the speciations that chosen
// transfers meet into gene duplications and lifts the gene placements they
// ask for. Returns false, fills *err and changes no node when no placement
// of the root costs less than the sentinel.
bool UptracebackReal(tree* domainTree, const DomainGeneTables& tables,
                     int geneNodeTotal, const KeyTable& domainKeyTable,
                     const KeyTable& geneKeyTable,
                     const KeyTable& speciesKeyTable, std::string* err);

}  // namespace trirec
