#include "reconcile/StepMemory.h"

#include <bit>

namespace trirec {
namespace {

constexpr std::uint64_t kCellBytes = 9;      // choice, K, recipient
constexpr std::uint64_t kCostBytes = 8;      // one Cost
constexpr std::uint64_t kRowsBeyondLog = 4;  // two leaf rows, the row being
                                             // filled, and the last one kept
// ExtraLoss index per gene node: three ints and three sums, plus one jump
// pointer per level; and the 32-bit compact rows and scratch.
constexpr std::uint64_t kGeneIndexBytes = 3 * 4 + 3 * kCostBytes + 3 * 4;
constexpr std::uint64_t kJumpBytes = 4;
constexpr std::uint64_t kSpeciesIndexBytes = 4;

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

std::uint64_t EstimateDomainStepBytes(const DomainStepSize& size) {
  const std::uint64_t domainLeaves = (size.domainNodes + 1) / 2;
  const std::uint64_t internalDomain = size.domainNodes - domainLeaves;
  const std::uint64_t tables =
      Plus(Times(Times(internalDomain, size.geneNodes), kCellBytes),
           Times(size.domainNodes, 2 * 4) + Times(size.geneNodes, kCostBytes));
  const std::uint64_t rows =
      Times(Times(Log2Ceil(domainLeaves) + kRowsBeyondLog, size.geneNodes),
            2 * kCostBytes);
  const std::uint64_t geneIndex =
      Times(size.geneNodes,
            kGeneIndexBytes + kJumpBytes * Log2Ceil(size.geneNodes));
  const std::uint64_t speciesIndex =
      Times(size.speciesNodes,
            kSpeciesIndexBytes + kJumpBytes * Log2Ceil(size.speciesNodes));
  return Plus(Plus(tables, rows), Plus(geneIndex, speciesIndex));
}

}  // namespace trirec
