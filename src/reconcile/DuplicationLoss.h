#pragma once
// Duplication-loss reconciliation of one gene tree with the species tree.

#include "reconcile/Cost.h"
#include "trees/Tree.h"

namespace trirec {

// Places every node of geneTree on the species tree as a speciation or a
// gene duplication at least cost, writing mapKey and event on every gene
// node, and returns that cost. Returns kInf and writes nothing when the gene
// root has no possible placement (a gene leaf whose mapKey is not a species
// leaf key can cause it).
Cost DLdynamicalgorithm(tree* geneTree, tree* speciesTree, int geneNodeCount,
                        int speciesNodeCount, const KeyTable& speciesKeyTable,
                        int duplicationCost, int lossCost);

}  // namespace trirec
