#pragma once
// One view of a run's results, computed once after the last domain tree:
// every node of every reconciled tree with its report label, event,
// placement, recipient and the losses that the report's formulas charge it,
// plus the per-tree counts and the run's totals. The text report, the event
// table, recPhyloXML and the picture are formatters over this view, so their
// totals agree by construction.
//
// Nodes of a tree are stored in post-order (left subtree, right subtree,
// node), root last; the index of a node in ViewTree::nodes is its post-order
// number within its own tree. Gene trees are in the report's order (the
// order in which they were first read), domain trees in list order.

#include <cstdint>
#include <string>
#include <vector>

#include "reconcile/Cost.h"

namespace trirec {

// Counts are 64-bit so that the summary's products cannot overflow.
using Count = std::int64_t;

// A node of another tree of the view: for a domain node's placement or
// recipient, tree indexes RunView::genes; for a gene node's placement, tree
// is 0 and node indexes RunView::species.nodes.
struct NodeRef {
  int tree = -1;
  int node = -1;
  bool Valid() const { return node >= 0; }
  bool operator==(const NodeRef&) const = default;
};

struct ViewNode {
  std::string label;        // as the report's event line names it
  std::string speciesName;  // gene leaves: species part of the leaf's name
  int key = 0;              // key as printed in the report's Newick lines
  int depth = 0;            // edges to the root of its own tree
  int parent = -1;          // index in the same tree; -1 at the root
  int left = -1;            // index in the same tree; -1 at a leaf
  int right = -1;           // index in the same tree; -1 at a leaf
  int event = 0;            // DomainEvent or GeneEvent code; 0 on species
  NodeRef placement;        // domain: gene node; gene: species node
  NodeRef recipient;        // domain transfers only
  Count losses = 0;         // what the report's loss formula adds for it
  int lifted = 0;           // gene nodes: species levels a transfer lifted it
  bool turned = false;      // gene nodes: a transfer turned its speciation
                            // into a duplication
  std::string inputName;    // leaves: the name as the tree's file gives it
                            // (blanks and branch lengths left out)
  std::string support;      // empty unless support was computed
  bool IsLeaf() const { return left < 0; }
  bool operator==(const ViewNode&) const = default;
};

struct ViewTree {
  std::string name;             // domain: list path; gene: path it was read
                                // from; species: its path
  std::string shortName;        // domain and gene trees: the tree's one name
                                // in the rec files, the page and the event
                                // table's tree_name (see UniqueTreeNames)
  std::string newick;           // the report's labelled Newick line, with '\n'
  std::vector<ViewNode> nodes;  // post-order, root last
  Count duplications = 0;       // domain or gene duplications
  Count intraTransfers = 0;     // domain trees only
  Count interTransfers = 0;     // domain trees only
  Count losses = 0;             // sum of the nodes' losses
  std::string optimalCount;     // empty unless support was computed

  int Root() const { return static_cast<int>(nodes.size()) - 1; }
  bool operator==(const ViewTree&) const = default;
};

// The inputs a run was made from, for outputs that say how they were made.
struct RunInputs {
  std::string domainListPath;
  std::string geneFolder;
  std::string speciesTreePath;
  std::string reportPath;
  bool operator==(const RunInputs&) const = default;
};

// The summary lines' figures: counts summed over the trees (each gene tree
// once) and the costs weighted by EventCosts.
struct RunTotals {
  Count domainDuplications = 0;
  Count intraTransfers = 0;
  Count interTransfers = 0;
  Count domainLosses = 0;
  Count geneDuplications = 0;
  Count geneLosses = 0;
  Count domainGeneCost = 0;
  Count geneSpeciesCost = 0;
  Count totalCost = 0;
  bool operator==(const RunTotals&) const = default;
};

struct RunView {
  RunInputs inputs;
  EventCosts costs;
  ViewTree species;
  std::vector<ViewTree> genes;    // the report's order
  std::vector<ViewTree> domains;  // list order
  RunTotals totals;
  bool operator==(const RunView&) const = default;
};

// The report's words for an event (as the text report writes them), and one
// lower-case word per event for tables: leaf, co-divergence, duplication,
// intra-transfer, inter-transfer; leaf, speciation, gene-duplication.
const char* DomainEventWord(int event);
const char* GeneEventWord(int event);
const char* DomainEventToken(int event);
const char* GeneEventToken(int event);

}  // namespace trirec
