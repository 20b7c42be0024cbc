#pragma once
// Duplication-loss reconciliation of one gene tree with the species tree.

#include "reconcile/Cost.h"
#include "reconcile/Results.h"
#include "trees/Tree.h"

namespace trirec {

// Places every node of geneTree on the species tree as a speciation or a
// gene duplication at least cost, from the species keys its leaves were
// mapped to, into *result (by local key). Returns false, leaving *result
// empty, when the gene root has no possible placement. Writes no node.
bool ReconcileGeneSpecies(const tree& geneTree, const tree& speciesTree,
                          const KeyTable& speciesKeyTable, int duplicationCost,
                          int lossCost, GeneSpeciesResult* result);

// ReconcileGeneSpecies with the given node counts, with the placement
// written onto the gene tree's nodes (mapKey and event); returns the cost.
// No run writes a placement onto a tree: this is for callers that read
// placements from the nodes. Returns kInf and writes nothing when the gene root has
// no possible placement (a gene leaf whose mapKey is not a species leaf key
// can cause it).
Cost DLdynamicalgorithm(tree* geneTree, tree* speciesTree, int geneNodeCount,
                        int speciesNodeCount, const KeyTable& speciesKeyTable,
                        int duplicationCost, int lossCost);

}  // namespace trirec
