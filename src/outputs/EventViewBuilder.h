#pragma once
// Builds the event view from the trees (their shapes, names and numbering)
// and the values the run decided: each domain tree's placements, each gene
// tree's placement as it shows it and its keys in the last domain tree that
// names it. No tree record carries a result. The loss formulas of the report live here and
// nowhere else.

#include <string>
#include <vector>

#include "outputs/EventView.h"
#include "reconcile/Results.h"
#include "trees/Tree.h"

namespace trirec {

// The shape and names of the subtree of root: labels, keys, depths and
// child indexes, in post-order; no events.
ViewTree ShapeOf(const node* root);

// The losses the report charges one node: a gene node with its own and its
// children's species depths, a domain node with its own and its children's
// gene depths (and a transfer's recipient's). Zero for a leaf's event.
Count GeneNodeLosses(int event, Count left, Count right, Count own);
Count DomainNodeLosses(int event, Count left, Count right, Count own,
                       Count recipient);

// The tree of view as one line of labelled Newick text, ended by ";\n": a
// leaf as label, species part and key; an internal node by its label.
std::string NewickLine(const ViewTree& view);

// Gives each tree its shortName: the file name of its path without folder
// and extension ("kinase" for domains/kinase.tree), or fallback and its
// number from 1 when that is empty. A name already given to an earlier
// tree of the list gets "~2", "~3", ... appended, the first that is free.
void UniqueTreeNames(std::vector<ViewTree>* trees, const std::string& fallback);

// The summary's figures: sums over the view's trees, weighted by its costs.
RunTotals SumTotals(const RunView& view);

// One gene tree of a run and the placement it shows: its own gene-species
// value with the last commit to it.
struct GeneValues {
  const tree* geneTree = nullptr;
  // The family key of its local key 0 in the last domain tree that names
  // it: the keys, and so the inner labels, the report prints.
  int keyOffset = 0;
  const GeneSpeciesResult* shown = nullptr;  // by local key
  const std::vector<int>* lifted = nullptr;  // by local key; null: none
  std::vector<char> turned;  // by local key, nonzero where a transfer turned
                             // a speciation into a duplication; may be empty
};

// One domain tree of a run and its step's placements. The placements' gene
// keys are the step's family keys: its gene tree i holds keys
// keyOffsets[i] .. keyOffsets[i] + its nodes - 1, in local key order, and
// is tree geneTrees[i] of RunValues::genes.
struct DomainValues {
  const tree* domainTree = nullptr;
  std::string path;  // as listed; may be empty
  const std::vector<DomainPlacement>* placements = nullptr;  // by domain key
  const std::vector<int>* keyOffsets = nullptr;
  std::vector<int> geneTrees;
};

// The trees of one run and what its reconciliations decided.
struct RunValues {
  std::vector<DomainValues> domains;  // list order
  std::vector<GeneValues> genes;      // the report's order
  const tree* speciesTree = nullptr;
  const KeyTable* speciesKeyTable = nullptr;
};

// Each tree's part is made on a worker, of at most threads; the view is
// the same with any number of threads.
RunView BuildRunView(const RunValues& values, const EventCosts& costs,
                     const RunInputs& inputs, int threads = 1);

// The summary's counts and costs of values without the view: the same
// formulas over the same values, so they equal BuildRunView's totals.
RunTotals SumValues(const RunValues& values, const EventCosts& costs);

}  // namespace trirec
