#pragma once
// How many bytes one domain tree's reconciliation needs at its peak, worked
// out from the tree sizes before any of its tables is allocated. Kept next
// to the programs it describes: a change to their tables or rows changes
// this estimate too.

#include <cstdint>
#include <vector>

#include "trees/Tree.h"

namespace trirec {

struct DomainStepSize {
  std::uint64_t domainNodes = 0;  // 2L - 1 of the domain tree
  std::uint64_t geneNodes = 0;    // all gene trees of the step together
  std::uint64_t speciesNodes = 0;
  // Traceback cells stored at most (StoredCellsBound); 0 when unknown,
  // which counts every cell of every internal domain row.
  std::uint64_t storedCells = 0;
  std::uint64_t workers = 1;  // threads that fill this step's rows
  // Cost rows one filler holds at once (FillRowsAlive); 0 when unknown,
  // which counts log2 of the domain leaves plus four.
  std::uint64_t rowsAlive = 0;
  // The step's copy of its gene trees and their index: made by the step,
  // unless an earlier step over the same family kept them (then they are
  // held by the run already, and not counted here).
  bool copiesFamily = true;
  std::uint64_t geneTrees = 0;
  // The most cells any row holds (a leaf's row: its path to the root); 0
  // when unknown, which counts every gene node.
  std::uint64_t widestRow = 0;
  // The most subtrees the fill can split the domain tree into (SplitParts);
  // 0 when unknown, which counts four per worker.
  std::uint64_t splitParts = 0;
  std::uint64_t largestGeneTree = 0;  // its nodes, bounding every depth
  // The stored cells keep their two costs too, for the co-optimal count.
  bool keepsCosts = false;
};

// The cells the domain-gene tables store at most: a row keeps only the
// ancestor paths of its leaves' placements, so row d keeps at most the
// smaller of the gene node count and the sum over d's leaves of their gene
// leaf's depth plus one. domainKeyTable and leafGenes (each domain leaf's
// gene leaf, null where unknown) by the domain's post-order key.
std::uint64_t StoredCellsBound(const KeyTable& domainKeyTable,
                               const KeyTable& leafGenes,
                               std::uint64_t geneNodes);

// The cost rows one filler of the domain tree holds at once: the most rows
// of internal nodes alive in the fill's order (the child that needs more
// first), plus the two leaf rows. domainKeyTable by post-order key.
std::uint64_t FillRowsAlive(const KeyTable& domainKeyTable);

// One more than the internal nodes the fill may split: those with at least
// 32 leaves and two internal children. domainKeyTable by post-order key.
std::uint64_t SplitParts(const KeyTable& domainKeyTable);

// Every figure of a step's size: its domain tree (by key, with each leaf's
// gene leaf in leafGenes), its gene trees and the species tree's nodes.
// Costs the domain tree and the number of gene trees, not their nodes.
DomainStepSize StepSizeOf(const KeyTable& domainKeyTable,
                          const KeyTable& leafGenes,
                          const std::vector<tree*>& geneTrees,
                          std::uint64_t speciesNodes, std::uint64_t workers,
                          bool copiesFamily);

// The bytes of the traceback tables (13 per stored cell, 29 when they keep
// their costs), the cost rows
// alive at once (24 bytes per gene node each, at most log2 of the domain
// leaves plus four rows per worker, and the finished rows of the subtrees
// that workers hand over), each worker's transfer-scan groups and
// candidates, the traceback's and the commits' rows, and, when the step
// makes them, its copy of the gene trees and their per-node index.
std::uint64_t EstimateDomainStepBytes(const DomainStepSize& size);

}  // namespace trirec
