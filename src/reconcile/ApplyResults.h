#pragma once
// The explicit step that writes reconciliation values onto tree records:
// the reconciliations themselves only return what they decided.

#include <vector>

#include "reconcile/DomainGeneTraceback.h"
#include "reconcile/Results.h"
#include "trees/Tree.h"

namespace trirec {

// Writes mapKey, event, mapping and recipient on every node of domainTree;
// geneKeyTable resolves the placements' gene keys.
void ApplyDomainPlacements(const std::vector<DomainPlacement>& placements,
                           tree* domainTree, const KeyTable& geneKeyTable);

// The same, the gene keys resolved through the step's gene trees: the node
// of family key k is node k - offset, by local key, of the gene tree whose
// offset is the last at or below k. byLocalKey holds each of geneTrees'
// nodes by local key.
void ApplyDomainPlacements(const std::vector<DomainPlacement>& placements,
                           tree* domainTree, const std::vector<int>& keyOffsets,
                           const std::vector<const KeyTable*>& byLocalKey);

// A gene tree's nodes by local key.
KeyTable NodesByLocalKey(const tree& geneTree);

// Moves the gene nodes of *geneKeyTable up by their lifts and turns the
// flagged speciations into gene duplications.
void ApplyGeneCommit(const DomainTraceback& traceback, KeyTable* geneKeyTable,
                     const KeyTable& speciesKeyTable);

// Places the domain tree and commits its transfers to the gene nodes.
void ApplyDomainTraceback(const DomainTraceback& traceback, tree* domainTree,
                          KeyTable* geneKeyTable,
                          const KeyTable& speciesKeyTable);

}  // namespace trirec
