#pragma once
// Rooting a gene tree by reconciliation: of every edge of the unrooted tree,
// the one whose rooting has the least gene-species cost.
//
// The tree is taken as unrooted: its root, of two children, is an edge
// between them. Every edge is named by the node below it in the tree as
// given (the root's two children name one edge, the root edge, which goes
// by the right child). Ties between edges of least cost are broken so:
//  1. a given root (a tree read rooted) that is among them is kept;
//  2. otherwise the edge whose lower node comes first in post-order of the
//     tree as given (left subtree, right subtree, node; the order of the
//     file) wins.
// A tree read with three children at its top is held as ((A,B),C): the edge
// above (A,B) is the edge above C, and goes by C, so the order of the
// three top edges is A's, B's, C's, as in the file.

#include <string>
#include <vector>

#include "reconcile/Cost.h"
#include "trees/Tree.h"

namespace trirec {

struct RootChoice {
  const node* below = nullptr;  // the chosen edge is the one above it
  bool rootEdge = false;        // it is the root edge of the tree as given
  Cost cost = kInf;             // the chosen rooting's gene-species cost
  Cost rootEdgeCost = kInf;     // the tree as given (or resolved)
};

// The least-cost edge of gene, whose leaves' mapKey are keys of
// speciesTree (numbered, with its key table). givenRooted says the tree was
// read rooted (rule 1 above). Time is about one gene-species
// reconciliation. Every leaf must be matched, and lossCost must be 0 or
// more (the options refuse negative costs).
RootChoice ChooseGeneRoot(const tree& gene, bool givenRooted,
                          const tree& speciesTree,
                          const KeyTable& speciesKeyTable, int duplicationCost,
                          int lossCost);

// The nodes that name the edges, in the tie order of rule 2.
std::vector<const node*> EdgesInOrder(const tree& gene);

// Newick text of gene rooted on the edge above below: the new root's left
// child is below's subtree as it was, its right child the rest, hung from
// below's parent (whose other child comes first, its former parent side
// second). Leaves are written label_species (as read, with "_"); no branch
// lengths. Walks with its own stack.
std::string RerootedNewick(const tree& gene, const node* below);

// "<leaves>:<first>..<last>", the leaves below n in the order of the file.
std::string CladeBelow(const node* n);

}  // namespace trirec
