#pragma once
// Second looks at a finished leaf mapping, made from the trees alone: which
// domain leaves were matched more loosely than their names say, what the
// gene leaves without a species look like, and which leaf names repeat. They explain results; they do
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
// of the domain tree's geneNames, and leafGenes holds, by domain key, the
// gene leaf each domain leaf was mapped onto (as MapLeafNodes gives it).
std::string LooseDomainMatches(const tree& domainTree,
                               const std::vector<tree*>& geneTrees,
                               const KeyTable& leafGenes,
                               const std::string& path);

// The gene leaves whose species part names no species leaf, each with its
// gene-tree file, and the naming rule when a leaf has no species part at
// all; empty when there are none.
std::string DescribeUnmatchedGeneLeaves(const std::vector<tree*>& geneTrees,
                                        const tree& speciesTree);

// A warning text for the tree read from path when some of its leaves share
// a name, or empty. In a species tree the name is the whole leaf name, onto
// the first of which gene leaves of that species are mapped; in a gene tree
// it is the gene part (a1 of a1_human and a1_chimp), onto the first of which
// domain leaves naming it are mapped.
std::string DuplicateLeafNames(const tree& t, const std::string& path);

}  // namespace trirec
