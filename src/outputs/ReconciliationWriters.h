#pragma once
// The event lines of one tree on their own, with the counts the summary is
// made of: a view of just that tree, formatted as the text report does.

#include <iosfwd>

#include "outputs/EventView.h"
#include "trees/Tree.h"

namespace trirec {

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
