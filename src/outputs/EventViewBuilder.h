#pragma once
// Builds the event view from the tree records as the run left them: every
// domain node carries its mapping, event and recipient, every gene node its
// species mapKey and event, every tree its report labels. The loss formulas
// of the report live here and nowhere else.

#include <string>
#include <vector>

#include "outputs/EventView.h"
#include "trees/Tree.h"

namespace trirec {

// The shape and names of the subtree of root: labels, keys, depths and
// child indexes, in post-order; no events.
ViewTree ShapeOf(const node* root);

// Adds the gene events of the subtree of root (the tree of view) to view:
// placements on species keys, duplications and losses. lifted, when not
// empty, holds the levels each node was lifted, by local key.
void AddGeneEvents(const node* root, const KeyTable& speciesKeyTable,
                   const std::vector<int>& lifted, ViewTree* view);

// Adds the domain events of the subtree of root to view. A placement names
// the gene tree by its index in geneRoots and the gene node by its local
// key.
void AddDomainEvents(const node* root, const std::vector<const node*>& geneRoots,
                     ViewTree* view);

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

// The trees of one run. liftedByGene, when not empty, holds one entry per
// gene tree (the levels each node was lifted, by local key); turnedByGene
// likewise (nonzero where a transfer turned a speciation into a
// duplication).
struct RunRecords {
  std::vector<const tree*> domainTrees;  // list order
  std::vector<std::string> domainPaths;  // as listed; may be empty
  std::vector<const tree*> geneTrees;    // the report's order
  const tree* speciesTree = nullptr;
  const KeyTable* speciesKeyTable = nullptr;
  std::vector<std::vector<int>> liftedByGene;
  std::vector<std::vector<char>> turnedByGene;
};

// Each tree's part is made on a worker; the view is the same with any
// number of threads.
RunView BuildRunView(const RunRecords& records, const EventCosts& costs,
                     const RunInputs& inputs);

}  // namespace trirec
