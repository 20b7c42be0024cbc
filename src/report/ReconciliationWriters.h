#pragma once
// The event lines of the report: one line per node, in post-order, naming
// its event and where it is placed, and the counts the summary is made of.

#include <cstdint>
#include <iosfwd>

#include "trees/Tree.h"

namespace trirec {

// Counts are 64-bit so that the summary's products cannot overflow.
using Count = std::int64_t;

// One line per node of the subtree of domainNode; adds its domain
// duplications, transfers and losses to the four counts.
void WriteDomainReconciliation(const node* domainNode, std::ostream& out,
                               Count* dupCount, Count* intraCount,
                               Count* interCount, Count* lossSum);

// One line per node of the subtree of geneNode; adds its gene duplications
// and losses to the two counts.
void WriteGeneReconciliation(const node* geneNode, std::ostream& out,
                             Count* dupCount, Count* lossSum,
                             const KeyTable& speciesKeyTable);

}  // namespace trirec
