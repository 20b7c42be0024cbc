#pragma once
// The domain-gene dynamic program: for every domain node d and gene node g,
// the least cost of d's subtree with d placed exactly on g, and the option
// that reaches it.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "reconcile/Cost.h"
#include "reconcile/DomainGeneTables.h"
#include "reconcile/ExtraLossIndex.h"
#include "trees/Tree.h"

namespace trirec {

// Told after each filled row: rows done so far, and rows in all.
using RowProgress = std::function<void(std::size_t done, std::size_t total)>;

// Fills the rows of every internal domain node of d's subtree, children
// before parents. Gene nodes must carry their species mapKey and event.
// Returns false and fills *err when the working rows cannot be allocated.
// familyIndex, when not null, is the ExtraLoss index of these key tables,
// built once for the family. Runs on tables->threads threads.
bool MaxPostorderDomain(DomainGeneTables* tables, const tree& domainTree,
                        const std::vector<tree*>& geneTrees, int geneNodeTotal,
                        const node* d, const KeyTable& geneKeyTable,
                        const KeyTable& speciesKeyTable,
                        const EventCosts& costs, std::string* err,
                        const RowProgress& onRow = {},
                        const ExtraLossIndex* familyIndex = nullptr);

}  // namespace trirec
