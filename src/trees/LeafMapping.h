#pragma once
// Joins the three levels of trees by leaf name: gene leaves onto species
// leaves (species part of the name, whole text), domain leaves onto gene
// leaves (every "_"-run of the domain label a prefix of the gene label).
// The first match in search order wins; the misses of one call are appended
// to "Maplog.txt" in the working directory in one locked write, so runs
// that share the log never tear each other's lines.

#include <string>
#include <vector>

#include "trees/Tree.h"

namespace trirec {

inline constexpr const char* kMapLogName = "Maplog.txt";

// What a mapping could not match: how many leaves, and the first names.
struct MapFailures {
  int count = 0;                        // leaves left unmatched
  std::vector<std::string> firstNames;  // at most kMaxNamedFailures of them
  bool logWritten = false;              // the misses are in the log
  std::string logProblem;               // why not, when they are not
};
inline constexpr int kMaxNamedFailures = 5;

// Gene leaves onto species leaves.
MapFailures MapLeafNodes(const std::vector<tree*>& geneTrees,
                         const tree& speciesTree, int geneCount);

// Domain leaves onto gene leaves.
MapFailures MapLeafNodes(tree* domainTree, const std::vector<tree*>& geneTrees,
                         int geneCount);

}  // namespace trirec
