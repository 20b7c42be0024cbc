#pragma once
// How many bytes one domain tree's reconciliation needs at its peak, worked
// out from the tree sizes before any of its tables is allocated. Kept next
// to the programs it describes: a change to their tables or rows changes
// this estimate too.

#include <cstdint>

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
};

// The cells the domain-gene tables store at most: a row keeps only the
// ancestor paths of its leaves' placements, so row d keeps at most the
// smaller of the gene node count and the sum over d's leaves of their gene
// leaf's depth plus one. domainKeyTable and leafGenes (each domain leaf's
// gene leaf, null where unknown) by the domain's post-order key.
std::uint64_t StoredCellsBound(const KeyTable& domainKeyTable,
                               const KeyTable& leafGenes,
                               std::uint64_t geneNodes);

// The bytes of the traceback tables (13 per stored cell), the cost rows
// alive at once (24 bytes per gene node each, at most log2 of the domain
// leaves plus four rows per worker, and the finished rows of the subtrees
// that workers hand over), each worker's transfer-scan groups and
// candidates, and the per-node indexes of the transfer weights.
std::uint64_t EstimateDomainStepBytes(const DomainStepSize& size);

}  // namespace trirec
