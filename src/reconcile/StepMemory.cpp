#include "reconcile/StepMemory.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <vector>

namespace trirec {
namespace {

constexpr std::uint64_t kCellBytes = 13;     // key, choice, K, recipient
constexpr std::uint64_t kKeptCostBytes = 16;  // E and S, for the count
constexpr std::uint64_t kStoredRowBytes = 96;  // a row's four vectors
constexpr std::uint64_t kCostBytes = 8;        // one Cost
// A cost row per gene node: E and S, and K; per cell it holds, an entry of
// its active list, which grows by doubling (twice an int).
constexpr std::uint64_t kRowBytes = 2 * kCostBytes + 4;
constexpr std::uint64_t kActiveBytes = 2 * 4;
constexpr std::uint64_t kRowsBeyondLog = 4;  // two leaf rows, the row being
                                             // filled, and the last one kept
// Finished subtree rows handed over per worker.
constexpr std::uint64_t kHandedRowsPerWorker = 4;
// ExtraLoss index per gene node: four ints and three sums, the root key
// while it is built, plus one jump pointer per level.
constexpr std::uint64_t kGeneIndexBytes = 5 * 4 + 3 * kCostBytes;
// The copy of a gene node: the node, its key table entry, and half a leaf
// pointer; per gene tree, the tree and its allocations.
constexpr std::uint64_t kCopyNodeBytes = sizeof(node) + 8 + 4;
constexpr std::uint64_t kCopyTreeBytes = sizeof(tree) + 96;
// The traceback's lift and duplication mark per gene node, and the same in
// the commits made from them.
constexpr std::uint64_t kTracebackBytes = 2 * (4 + 1);
// A subtree with fewer leaves is not split by the fill.
constexpr std::uint64_t kLeastSplitLeaves = 32;
constexpr std::uint64_t kJumpBytes = 4;
// Per species node: its depth and parent in the ExtraLoss index, and the
// scan's parent, left child, depth, subtree's least key and entry stamp.
constexpr std::uint64_t kSpeciesIndexBytes = 2 * 4 + 5 * 4;
// Per worker, per species node: three groups on each of two sides, each
// with its touched mark; per gene node: a candidate on each side.
constexpr std::uint64_t kGroupBytes = 3 * 2 * (56 + 4);
// Per cell of the widest row, a candidate on each side, grown by doubling
// (twice what they hold at most); per gene tree, each side's segment and
// span, the same.
constexpr std::uint64_t kCandidateBytes = 2 * 16 * 2;
constexpr std::uint64_t kTreeScanBytes = 2 * (16 + 40) * 2;

std::uint64_t Log2Ceil(std::uint64_t n) {
  return n <= 1 ? 1 : static_cast<std::uint64_t>(std::bit_width(n - 1));
}

// a * b, saturated so that a huge input reads as "too much", never wraps.
std::uint64_t Times(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

std::uint64_t Plus(std::uint64_t a, std::uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

}  // namespace

namespace {

struct CellsBound {
  std::uint64_t stored = 0;  // over every internal row
  std::uint64_t widest = 0;  // of any row, a leaf's too
};

CellsBound BoundCells(const KeyTable& domainKeyTable,
                      const KeyTable& leafGenes, std::uint64_t geneNodes) {
  std::vector<std::uint64_t> below(domainKeyTable.size(), 0);
  CellsBound cells;
  // Post-order keys: children before parents.
  for (size_t k = 0; k < domainKeyTable.size(); ++k) {
    const node* d = domainKeyTable[k];
    if (d->isLeaf) {
      const node* seed = k < leafGenes.size() ? leafGenes[k] : nullptr;
      below[k] = seed == nullptr ? geneNodes
                                 : static_cast<std::uint64_t>(seed->depth) + 1;
      cells.widest = std::max(cells.widest, below[k]);
      continue;
    }
    below[k] = std::min(geneNodes,
                        Plus(below[static_cast<size_t>(d->left->key)],
                             below[static_cast<size_t>(d->right->key)]));
    cells.stored = Plus(cells.stored, below[k]);
    cells.widest = std::max(cells.widest, below[k]);
  }
  return cells;
}

}  // namespace

std::uint64_t StoredCellsBound(const KeyTable& domainKeyTable,
                               const KeyTable& leafGenes,
                               std::uint64_t geneNodes) {
  return BoundCells(domainKeyTable, leafGenes, geneNodes).stored;
}

std::uint64_t FillRowsAlive(const KeyTable& domainKeyTable) {
  // need(x): the most internal rows alive while x's subtree is filled, its
  // children taken in the fill's order; post-order keys put children first.
  std::vector<std::uint64_t> need(domainKeyTable.size(), 0);
  std::uint64_t most = 0;
  for (size_t k = 0; k < domainKeyTable.size(); ++k) {
    const node* x = domainKeyTable[k];
    if (x->isLeaf) continue;
    const std::uint64_t l = need[static_cast<size_t>(x->left->key)];
    const std::uint64_t r = need[static_cast<size_t>(x->right->key)];
    const bool leftFirst = l >= r;
    const node* first = leftFirst ? x->left : x->right;
    const node* second = leftFirst ? x->right : x->left;
    const std::uint64_t holdsFirst = first->isLeaf ? 0 : 1;
    const std::uint64_t holdsSecond = second->isLeaf ? 0 : 1;
    need[k] = std::max({leftFirst ? l : r, holdsFirst + (leftFirst ? r : l),
                        holdsFirst + holdsSecond + 1});
    most = std::max(most, need[k]);
  }
  return most + 2;
}

std::uint64_t SplitParts(const KeyTable& domainKeyTable) {
  std::vector<std::uint64_t> leaves(domainKeyTable.size(), 1);
  std::uint64_t splittable = 0;
  for (size_t k = 0; k < domainKeyTable.size(); ++k) {
    const node* x = domainKeyTable[k];
    if (x->isLeaf) continue;
    leaves[k] = leaves[static_cast<size_t>(x->left->key)] +
                leaves[static_cast<size_t>(x->right->key)];
    if (leaves[k] >= kLeastSplitLeaves && !x->left->isLeaf &&
        !x->right->isLeaf) {
      ++splittable;
    }
  }
  return splittable + 1;
}

DomainStepSize StepSizeOf(const KeyTable& domainKeyTable,
                          const KeyTable& leafGenes,
                          const std::vector<tree*>& geneTrees,
                          std::uint64_t speciesNodes, std::uint64_t workers,
                          bool copiesFamily) {
  DomainStepSize size;
  size.domainNodes = domainKeyTable.size();
  for (const tree* t : geneTrees) {
    const auto nodes = static_cast<std::uint64_t>(t->NodeCount());
    size.geneNodes += nodes;
    size.largestGeneTree = std::max(size.largestGeneTree, nodes);
  }
  size.speciesNodes = speciesNodes;
  const CellsBound cells =
      BoundCells(domainKeyTable, leafGenes, size.geneNodes);
  size.storedCells = cells.stored;
  size.widestRow = cells.widest;
  size.workers = workers;
  size.rowsAlive = FillRowsAlive(domainKeyTable);
  size.splitParts = SplitParts(domainKeyTable);
  size.copiesFamily = copiesFamily;
  size.geneTrees = geneTrees.size();
  return size;
}

std::uint64_t EstimateDomainStepBytes(const DomainStepSize& size) {
  const std::uint64_t domainLeaves = (size.domainNodes + 1) / 2;
  const std::uint64_t internalDomain = size.domainNodes - domainLeaves;
  const std::uint64_t storedCells =
      size.storedCells != 0 ? size.storedCells
                            : Times(internalDomain, size.geneNodes);
  // A tree too small to split is filled by one filler; one split into
  // fewer parts than workers, by no more fillers than parts.
  const std::uint64_t parts =
      size.splitParts != 0 ? size.splitParts
      : domainLeaves < kLeastSplitLeaves
          ? 1
          : kHandedRowsPerWorker * std::max<std::uint64_t>(size.workers, 1);
  const std::uint64_t workers =
      parts == 1 ? 1 : std::min(std::max<std::uint64_t>(size.workers, 1), parts);
  const std::uint64_t tables =
      Plus(Plus(Times(storedCells,
                      kCellBytes + (size.keepsCosts ? kKeptCostBytes : 0)),
                Times(internalDomain, kStoredRowBytes)),
           Times(size.domainNodes, 2 * 4) + Times(size.geneNodes, kCostBytes));
  // One filler per worker at work (the rows above the split take theirs
  // from the same ones), and the rows handed over between them; a row
  // above the split spread over the threads gives each its own scan row.
  const std::uint64_t fillers = workers;
  const std::uint64_t scanFillers =
      parts == 1 ? 1 : std::max<std::uint64_t>(size.workers, 1);
  const std::uint64_t rowsPerFiller =
      size.rowsAlive != 0 ? size.rowsAlive
                          : Log2Ceil(domainLeaves) + kRowsBeyondLog;
  // Each part's top row, handed to the rows above the split, at most.
  const std::uint64_t handed =
      workers == 1 ? 0 : std::min(Times(kHandedRowsPerWorker, workers), parts);
  const std::uint64_t widest =
      size.widestRow != 0 ? std::min(size.widestRow, size.geneNodes)
                          : size.geneNodes;
  const std::uint64_t rows =
      Times(Plus(Times(fillers, rowsPerFiller), handed),
            Plus(Times(size.geneNodes, kRowBytes),
                 Times(widest, kActiveBytes)));
  const std::uint64_t scanRows = Times(
      scanFillers, Plus(Plus(Times(size.speciesNodes, kGroupBytes),
                         Times(widest, kCandidateBytes)),
                    Times(std::max<std::uint64_t>(size.geneTrees, 1),
                          kTreeScanBytes)));
  // Jump levels: the bits of the deepest gene node's depth.
  const std::uint64_t deepest =
      size.largestGeneTree != 0 ? size.largestGeneTree : size.geneNodes;
  const std::uint64_t family =
      !size.copiesFamily
          ? 0
          : Plus(Times(size.geneNodes,
                       kCopyNodeBytes + kGeneIndexBytes +
                           kJumpBytes * Log2Ceil(deepest)),
                 Times(std::max<std::uint64_t>(size.geneTrees, 1),
                       kCopyTreeBytes));
  const std::uint64_t traceback = Times(size.geneNodes, kTracebackBytes);
  const std::uint64_t speciesIndex =
      Times(size.speciesNodes,
            kSpeciesIndexBytes + kJumpBytes * Log2Ceil(size.speciesNodes));
  return Plus(Plus(Plus(tables, rows), Plus(scanRows, traceback)),
              Plus(family, speciesIndex));
}

}  // namespace trirec
