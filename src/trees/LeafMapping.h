#pragma once
// Joins the three levels of trees by leaf name: gene leaves onto species
// leaves (species part of the name, whole text), domain leaves onto gene
// leaves (every "_"-run of the domain label a prefix of the gene label).
// The first match in search order wins; every miss is returned with the
// line the driver appends to "Maplog.txt".

#include <string>
#include <vector>

#include "trees/Tree.h"

namespace trirec {

// What a mapping could not match: how many leaves, and the first names.
struct MapFailures {
  int count = 0;                        // leaves left unmatched
  std::vector<std::string> firstNames;  // at most kMaxNamedFailures of them
  std::vector<std::string> logLines;    // "<name> failed to match a node !"
};
inline constexpr int kMaxNamedFailures = 5;

// Gene leaves onto species leaves.
MapFailures MapLeafNodes(const std::vector<tree*>& geneTrees,
                         const tree& speciesTree, int geneCount);

// Domain leaves onto gene leaves.
MapFailures MapLeafNodes(tree* domainTree, const std::vector<tree*>& geneTrees,
                         int geneCount);

}  // namespace trirec
