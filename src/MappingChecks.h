#pragma once
// Second looks at a finished leaf mapping, made from the trees alone: which
// domain leaves were matched more loosely than their names say, and what the
// gene leaves without a species look like. They explain results; they do
// not change them.

#include <string>
#include <vector>

#include "trees/Tree.h"

namespace trirec {

inline constexpr int kMaxShownLeaves = 3;

// A warning text for the domain tree read from path when some of its leaves
// landed on a gene leaf whose name only starts with the leaf's gene part
// (g1 on g10), or on a gene tree other than the one that ends the leaf's
// name; empty when every leaf matched as named. geneTrees are in the order
// of the domain tree's geneNames, and geneKeyTable is their family's as the
// mapping numbered them.
std::string LooseDomainMatches(const tree& domainTree,
                               const std::vector<tree*>& geneTrees,
                               const KeyTable& geneKeyTable,
                               const std::string& path);

// The gene leaves whose species part names no species leaf, each with its
// gene-tree file, and the naming rule when a leaf has no species part at
// all; empty when there are none.
std::string DescribeUnmatchedGeneLeaves(const std::vector<tree*>& geneTrees,
                                        const tree& speciesTree);

}  // namespace trirec
