#pragma once
// One domain tree's step: the domain tree, its gene trees with their
// gene-species placements, and the costs in; what the reconciliation decided
// out. The step reads the gene trees' shape and their intrinsic numbering
// (depth, root, stamps, local keys) and gives each gene tree its key offset
// in the step's family; it writes no gene node, so steps may run in any
// order.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "reconcile/DomainGeneProgram.h"
#include "reconcile/Results.h"
#include "trees/Tree.h"

namespace trirec {

// What one domain tree's step works on; it serves that step only.
struct DomainStep {
  const tree* domainTree = nullptr;  // read only; the driver applies results
  KeyTable domainKeyTable;
  std::vector<tree*> geneTrees;  // in the order of the domain tree's geneNames
  std::vector<int> keyOffsets;   // family key of each gene tree's local key 0
  int geneNodeTotal = 0;
  // By domain key: the gene leaf each domain leaf maps onto (null at
  // internal nodes), so that no table the size of the family is made.
  KeyTable leafGenes;
  // Count the co-optimal reconciliations too, from the fill's own tables.
  bool countCoOptimal = false;
};

struct StepFamilyCopy;

// The last step families made: each a copy of the gene trees and their
// ExtraLoss index, which the next steps over the same gene trees in the
// same order, with the same gene-species values, read as they stand
// instead of making their own. Any number of steps may share one cache at
// once: a step that finds its family being made by another waits for it,
// so that steps side by side over one family make it once. The gene trees
// and gene-species values a step names must stay in place, unchanged,
// while the cache lives.
class StepFamilyCache {
 public:
  // Keeps the last `families` families made (as many as steps run side by
  // side), at least one.
  explicit StepFamilyCache(std::size_t families = 1);
  ~StepFamilyCache();
  StepFamilyCache(const StepFamilyCache&) = delete;
  StepFamilyCache& operator=(const StepFamilyCache&) = delete;

  // Lets the kept families go (steps still reading one keep it alive).
  void Clear();

  // True when a kept family is the step's gene trees at its offsets, on
  // this species tree: in a run, whose gene-species values are made once
  // per gene tree, Find then gives it to the step.
  bool Holds(const DomainStep& step, const KeyTable& speciesKeyTable);

  // The kept family of step and geneSpecies, waiting while another step
  // makes it; or null, and the caller is to make it and Keep it, or Drop
  // it when it cannot.
  std::shared_ptr<const StepFamilyCopy> Find(
      const DomainStep& step,
      const std::vector<const GeneSpeciesResult*>& geneSpecies,
      const KeyTable& speciesKeyTable);
  void Keep(const DomainStep& step,
            const std::vector<const GeneSpeciesResult*>& geneSpecies,
            const KeyTable& speciesKeyTable,
            std::shared_ptr<const StepFamilyCopy> family);
  void Drop(const DomainStep& step,
            const std::vector<const GeneSpeciesResult*>& geneSpecies,
            const KeyTable& speciesKeyTable);

 private:
  struct Kept {
    std::vector<const tree*> trees;
    std::vector<int> offsets;
    std::vector<const GeneSpeciesResult*> geneSpecies;
    const KeyTable* species = nullptr;
    std::shared_ptr<const StepFamilyCopy> family;  // null while being made
  };
  // The kept entry of the step, or kept_.end().
  std::vector<Kept>::iterator Of(
      const DomainStep& step,
      const std::vector<const GeneSpeciesResult*>* geneSpecies,
      const KeyTable& speciesKeyTable);

  const std::size_t most_;
  std::mutex mutex_;
  std::condition_variable made_;
  std::vector<Kept> kept_;  // the last made first
};

// Reconciles the step's domain tree with its gene trees, each placed on the
// species tree as geneSpecies gives it (one entry per gene tree, in step
// order). Placements in *result use this step's family keys; the commits
// are by local key, one per gene tree. Returns false and fills *err when
// the domain tree cannot be reconciled. minimum, when not null, receives the
// program's least cost. With families, the step reads the kept family when
// it is its own, and otherwise makes its own and keeps it there. Runs on
// at most threads threads.
bool RunDomainStep(const DomainStep& step,
                   const std::vector<const GeneSpeciesResult*>& geneSpecies,
                   const KeyTable& speciesKeyTable, const EventCosts& costs,
                   DomainStepResult* result, std::string* err,
                   Cost* minimum = nullptr, const RowProgress& onRow = {},
                   StepFamilyCache* families = nullptr, int threads = 1);

}  // namespace trirec
