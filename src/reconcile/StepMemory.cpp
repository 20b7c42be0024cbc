#include "reconcile/StepMemory.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <vector>

namespace trirec {
namespace {

constexpr std::uint64_t kCellBytes = 13;     // key, choice, K, recipient
constexpr std::uint64_t kStoredRowBytes = 96;  // a row's four vectors
constexpr std::uint64_t kCostBytes = 8;        // one Cost
// A cost row per gene node: E and S, K, and an entry of the active list.
constexpr std::uint64_t kRowBytes = 2 * kCostBytes + 4 + 4;
constexpr std::uint64_t kRowsBeyondLog = 4;  // two leaf rows, the row being
                                             // filled, and the last one kept
// Finished subtree rows handed over per worker.
constexpr std::uint64_t kHandedRowsPerWorker = 4;
// ExtraLoss index per gene node: four ints and three sums, plus one jump
// pointer per level.
constexpr std::uint64_t kGeneIndexBytes = 4 * 4 + 3 * kCostBytes;
constexpr std::uint64_t kJumpBytes = 4;
// Per species node: its depth, and the scan's parent, left child, depth.
constexpr std::uint64_t kSpeciesIndexBytes = 4 + 3 * 4;
// Per worker, per species node: three groups on each of two sides, each
// with its touched mark; per gene node: a candidate on each side.
constexpr std::uint64_t kGroupBytes = 3 * 2 * (56 + 4);
constexpr std::uint64_t kCandidateBytes = 2 * 16;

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

std::uint64_t StoredCellsBound(const KeyTable& domainKeyTable,
                               const KeyTable& leafGenes,
                               std::uint64_t geneNodes) {
  std::vector<std::uint64_t> below(domainKeyTable.size(), 0);
  std::uint64_t cells = 0;
  // Post-order keys: children before parents.
  for (size_t k = 0; k < domainKeyTable.size(); ++k) {
    const node* d = domainKeyTable[k];
    if (d->isLeaf) {
      const node* seed = k < leafGenes.size() ? leafGenes[k] : nullptr;
      below[k] = seed == nullptr ? geneNodes
                                 : static_cast<std::uint64_t>(seed->depth) + 1;
      continue;
    }
    below[k] = std::min(geneNodes,
                        Plus(below[static_cast<size_t>(d->left->key)],
                             below[static_cast<size_t>(d->right->key)]));
    cells += below[k];
  }
  return cells;
}

std::uint64_t EstimateDomainStepBytes(const DomainStepSize& size) {
  const std::uint64_t domainLeaves = (size.domainNodes + 1) / 2;
  const std::uint64_t internalDomain = size.domainNodes - domainLeaves;
  const std::uint64_t storedCells =
      size.storedCells != 0 ? size.storedCells
                            : Times(internalDomain, size.geneNodes);
  const std::uint64_t workers = std::max<std::uint64_t>(size.workers, 1);
  const std::uint64_t tables =
      Plus(Plus(Times(storedCells, kCellBytes),
                Times(internalDomain, kStoredRowBytes)),
           Times(size.domainNodes, 2 * 4) + Times(size.geneNodes, kCostBytes));
  // One filler per worker, one more for the rows above the split, and the
  // rows handed over between them.
  const std::uint64_t fillers = workers == 1 ? 1 : workers + 1;
  const std::uint64_t rowsPerFiller =
      Times(Log2Ceil(domainLeaves) + kRowsBeyondLog, size.geneNodes);
  const std::uint64_t handed =
      workers == 1 ? 0 : Times(kHandedRowsPerWorker * workers, size.geneNodes);
  const std::uint64_t rows =
      Times(Plus(Times(fillers, rowsPerFiller), handed), kRowBytes);
  const std::uint64_t scanRows =
      Times(fillers, Plus(Times(size.speciesNodes, kGroupBytes),
                          Times(size.geneNodes, kCandidateBytes)));
  const std::uint64_t geneIndex =
      Times(size.geneNodes,
            kGeneIndexBytes + kJumpBytes * Log2Ceil(size.geneNodes));
  const std::uint64_t speciesIndex =
      Times(size.speciesNodes,
            kSpeciesIndexBytes + kJumpBytes * Log2Ceil(size.speciesNodes));
  return Plus(Plus(Plus(tables, rows), scanRows),
              Plus(geneIndex, speciesIndex));
}

}  // namespace trirec
