#pragma once
// What the reconciliations decide, as values: a gene tree's placement on the
// species tree (computed once per run), and one domain tree's placements
// with the changes its transfers demand of its gene trees. The run keeps
// them to the end and the event view is built from them and the trees; no
// result is written onto a tree, and the domain step never writes a gene
// node.

#include <vector>

#include "reconcile/Cost.h"
#include "reconcile/OptimalCount.h"
#include "trees/Tree.h"

namespace trirec {

// One gene tree on the species tree; entries by local key (post-order
// number within the gene tree, root last).
struct GeneSpeciesResult {
  std::vector<int> speciesKey;  // species key each node is placed on
  std::vector<int> event;       // GeneEvent code
  Cost cost = kInf;             // the least duplication-loss cost

  bool operator==(const GeneSpeciesResult&) const = default;
};

// What one domain tree's transfers demand of one of its gene trees; entries
// by local key.
struct GeneTreeCommit {
  std::vector<int> lift;           // species levels the placement moves up
  std::vector<char> toDuplication;  // a speciation that becomes a duplication

  bool operator==(const GeneTreeCommit&) const = default;
};

// One domain node's placement; keys are the gene family keys of its step.
struct DomainPlacement {
  int geneKey = -1;       // gene node it is placed on
  int event = -1;         // DomainEvent code
  int recipientKey = -1;  // transfers only: gene node that receives it

  bool operator==(const DomainPlacement&) const = default;
};

// A domain tree's co-optimal reconciliations, when its step counted them:
// how many, and by domain key how many share the node's placement.
struct DomainCoOptimal {
  bool counted = false;
  OptimalCount total;
  std::vector<OptimalCount> support;

  bool operator==(const DomainCoOptimal&) const = default;
};

// One domain tree's reconciliation: every node's placement by domain key,
// and the commit for each of its gene trees, in the step's order.
struct DomainStepResult {
  std::vector<DomainPlacement> placements;
  std::vector<GeneTreeCommit> commits;
  DomainCoOptimal coOptimal;  // with DomainStep::countCoOptimal

  bool operator==(const DomainStepResult&) const = default;
};

// The gene tree's state after a commit: lifted placements and speciations
// turned into duplications. An empty commit leaves own as it is.
GeneSpeciesResult Committed(const GeneSpeciesResult& own,
                            const GeneTreeCommit& commit,
                            const KeyTable& speciesKeyTable);

}  // namespace trirec
