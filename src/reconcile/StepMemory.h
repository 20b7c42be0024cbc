#pragma once
// How many bytes one domain tree's reconciliation needs at its peak, worked
// out from the tree sizes before any of its tables is allocated. Kept next
// to the programs it describes: a change to their tables or rows changes
// this estimate too.

#include <cstdint>

namespace trirec {

struct DomainStepSize {
  std::uint64_t domainNodes = 0;  // 2L - 1 of the domain tree
  std::uint64_t geneNodes = 0;    // all gene trees of the step together
  std::uint64_t speciesNodes = 0;
};

// The bytes of the traceback tables (9 per cell of an internal domain row
// and gene node), the cost rows alive at once (two 8-byte entries per gene
// node each, at most log2 of the domain leaves plus four rows) and the
// per-gene-node indexes of the transfer weights. The cache of transfer
// weights is left out: it is kept only when it can be allocated, and the
// rows are computed on demand otherwise.
std::uint64_t EstimateDomainStepBytes(const DomainStepSize& size);

}  // namespace trirec
