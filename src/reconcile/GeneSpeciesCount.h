#pragma once
// How many co-optimal gene-species reconciliations one gene tree has under
// the duplication-loss program's objective, and how many of them share each
// gene node's printed event and placement. A reconciliation here is one
// choice per internal gene node of a species node and an event (speciation
// or duplication) that the program's options allow, the children's species
// nodes included; the gene root may sit on any species node.

#include <string>
#include <vector>

#include "reconcile/Cost.h"
#include "reconcile/OptimalCount.h"
#include "reconcile/Results.h"
#include "trees/Tree.h"

namespace trirec {

// One gene tree and the species tree as plain arrays: gene nodes by
// post-order index within the tree (root last), species nodes by key.
struct GeneSpeciesCountInput {
  std::vector<int> left;          // -1 at a leaf
  std::vector<int> right;         // -1 at a leaf
  std::vector<int> leafSpecies;   // leaves: species key; -1 elsewhere
  std::vector<int> speciesParent;  // -1 at the species root
  std::vector<int> speciesDepth;
  Cost duplicationCost = 0;
  Cost lossCost = 0;
};

// The event a gene node shows, by post-order index: species key and event
// code (GeneEvent).
struct PrintedGeneEvent {
  int species = -1;
  int event = 0;
};

struct GeneSpeciesCount {
  Cost minimum = kInf;  // the program's minimum, kInf when nothing is possible
  OptimalCount total;   // co-optimal reconciliations
  std::vector<OptimalCount> support;  // by post-order index: those sharing
                                      // the node's printed event
};

// The input of one gene tree; leaves read their species from mapKey.
GeneSpeciesCountInput MakeGeneSpeciesCountInput(const tree& geneTree,
                                                const KeyTable& speciesKeyTable,
                                                int duplicationCost,
                                                int lossCost);

// The same, leaves on the species that the gene tree's own gene-species
// value gives them (by local key).
GeneSpeciesCountInput MakeGeneSpeciesCountInput(const tree& geneTree,
                                                const GeneSpeciesResult& own,
                                                const KeyTable& speciesKeyTable,
                                                int duplicationCost,
                                                int lossCost);

// What the gene nodes of geneTree show now (mapKey, event), by post-order
// index.
std::vector<PrintedGeneEvent> PrintedGeneEvents(const tree& geneTree);

// Counts over the cells that can be possible only: a gene node sits on the
// common ancestor of its leaves' species or above. printed may be empty,
// which leaves support empty. Returns false and fills *err when the input
// is inconsistent (a leaf without a species, arrays of different lengths,
// a negative cost).
bool CountGeneSpecies(const GeneSpeciesCountInput& input,
                      const std::vector<PrintedGeneEvent>& printed,
                      GeneSpeciesCount* result, std::string* err);

}  // namespace trirec
