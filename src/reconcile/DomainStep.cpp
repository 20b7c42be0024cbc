// The step works on its own copy of its gene trees: the shape, leaf names
// and intrinsic numbering of the shared trees, the family keys of this
// step, and the species placements of their gene-species values. The
// domain-gene program reads that copy, so nothing another step writes can
// reach it and nothing it does reaches another step. What the program does
// not read is left out: internal labels (a message that names a node builds
// its label), species names and tree names.
//
// The program only reads the copy, so steps over the same gene trees in the
// same order with the same placements may read one copy, and one ExtraLoss
// index built over it: a StepFamilyCache keeps the last one made.

#include "reconcile/DomainStep.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <new>
#include <mutex>
#include <optional>
#include <string>

#include "reconcile/DomainReconciliation.h"
#include "reconcile/ExtraLossIndex.h"
#include "parallel/ParallelFor.h"
#include "trees/TreeWalk.h"

namespace trirec {

namespace {

// A family of fewer gene nodes is copied on the calling thread.
constexpr size_t kNodesForWorkers = 4096;

}  // namespace

// The step's gene nodes in one block, by family key, so that the program's
// walks over rising keys read memory in order. Every node is built before
// anything is copied into it.
class NodeBlock {
 public:
  explicit NodeBlock(size_t count)
      : nodes_(std::allocator<node>().allocate(count)), count_(count) {}
  ~NodeBlock() {
    for (size_t i = 0; i < built_; ++i) nodes_[i].~node();
    std::allocator<node>().deallocate(nodes_, count_);
  }
  NodeBlock(const NodeBlock&) = delete;
  NodeBlock& operator=(const NodeBlock&) = delete;

  // Builds nodes begin .. end - 1; disjoint ranges may be built at once.
  void Build(size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) new (&nodes_[i]) node;
  }
  void AllBuilt() { built_ = count_; }
  node* At(size_t key) { return &nodes_[key]; }

 private:
  node* nodes_;
  size_t count_;
  size_t built_ = 0;
};

// The step's copy of its gene trees, numbered as one family, and, when it
// is kept for other steps, their ExtraLoss index.
struct StepFamilyCopy {
  explicit StepFamilyCopy(size_t nodeCount) : nodes(nodeCount) {}
  NodeBlock nodes;
  std::vector<std::unique_ptr<tree>> trees;
  std::vector<tree*> treePointers;
  KeyTable keyTable;
  std::optional<ExtraLossIndex> index;
  // Set once a step has run on the copy: its placements passed the check.
  mutable std::atomic<bool> placementsChecked{false};
};

namespace {

// Copies source into copy, whose node of local key k is the family's node
// offset + k, with the placement of geneSpecies at k.
void CopyGeneTree(const tree& source, int offset,
                  const GeneSpeciesResult& geneSpecies, StepFamilyCopy* family,
                  tree* copy) {
  copy->kind = source.kind;
  auto at = [&](const node* v) {
    return family->nodes.At(static_cast<size_t>(offset + v->localKey));
  };
  WalkPostorder(source.root, 0, [&](const node* v, int) {
    node* n = at(v);
    const size_t k = static_cast<size_t>(v->localKey);
    n->inTime = v->inTime;
    n->outTime = v->outTime;
    n->key = offset + v->localKey;
    n->localKey = v->localKey;
    n->depth = v->depth;
    n->isLeaf = v->isLeaf;
    n->isRoot = v->isRoot;
    n->mapKey = geneSpecies.speciesKey[k];
    n->event = geneSpecies.event[k];
    if (v->isLeaf) {
      n->label = v->label;
    } else {
      n->left = at(v->left);
      n->right = at(v->right);
      n->left->parent = n;
      n->right->parent = n;
    }
    family->keyTable[static_cast<size_t>(n->key)] = n;
  });
  copy->root = at(source.root);
  const size_t count = static_cast<size_t>(source.NodeCount());
  for (size_t k = 0; k < count; ++k) {
    family->nodes.At(static_cast<size_t>(offset) + k)->root = copy->root;
  }
  copy->leaves.reserve(source.leaves.size());
  for (const node* leaf : source.leaves) copy->leaves.push_back(at(leaf));
}

// The gene trees must lie one after the other in the family's keys.
bool CheckLayout(const DomainStep& step, std::string* err) {
  long long next = 0;
  for (size_t i = 0; i < step.geneTrees.size(); ++i) {
    if (i >= step.keyOffsets.size() || step.keyOffsets[i] != next) {
      *err = "the gene trees of the domain step do not lie one after the "
             "other in its gene keys";
      return false;
    }
    next += step.geneTrees[i]->NodeCount();
  }
  if (next != step.geneNodeTotal || next <= 0) {
    *err = "the gene trees of the domain step hold " + std::to_string(next) +
           " nodes, but its total is " + std::to_string(step.geneNodeTotal);
    return false;
  }
  return true;
}


// The step's own copy of its gene trees.
std::shared_ptr<StepFamilyCopy> CopyFamily(
    const DomainStep& step,
    const std::vector<const GeneSpeciesResult*>& geneSpecies, int threads) {
  auto copy =
      std::make_shared<StepFamilyCopy>(static_cast<size_t>(step.geneNodeTotal));
  StepFamilyCopy& family = *copy;
  family.keyTable.assign(static_cast<size_t>(step.geneNodeTotal), nullptr);
  const size_t treeCount = step.geneTrees.size();
  for (size_t i = 0; i < treeCount; ++i) {
    family.trees.push_back(std::make_unique<tree>());
    family.treePointers.push_back(family.trees.back().get());
  }
  // Gene trees share nothing in the copy, so workers copy them side by side.
  const size_t grain =
      static_cast<size_t>(step.geneNodeTotal) < kNodesForWorkers
          ? treeCount
          : 1;
  // Each tree's nodes are built just before it is copied; when a copy
  // throws, the trees skipped after it are built all the same, so that
  // the block ends whole.
  std::vector<char> built(treeCount, 0);
  const auto build = [&](size_t i) {
    const size_t offset = static_cast<size_t>(step.keyOffsets[i]);
    family.nodes.Build(
        offset, offset + static_cast<size_t>(step.geneTrees[i]->NodeCount()));
    built[i] = 1;
  };
  try {
    ParallelFor(threads, treeCount, grain,
                [&](size_t, size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        build(i);
        CopyGeneTree(*step.geneTrees[i], step.keyOffsets[i], *geneSpecies[i],
                     &family, family.trees[i].get());
      }
    });
  } catch (...) {
    for (size_t i = 0; i < treeCount; ++i) {
      if (!built[i]) build(i);
    }
    family.nodes.AllBuilt();
    throw;
  }
  family.nodes.AllBuilt();
  return copy;
}

// Memory a step frees stays with the process, for the next step's rows and
// copies: handed back to the kernel, it comes again as fresh pages, each a
// fault and a zeroing (with many small domain trees over a big family,
// most of the run). Blocks up to 32 MiB, the allocator's largest, come from
// its heap rather than mappings of their own.
void KeepFreedMemory() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  });
#endif
}

// A commit that changes nothing is kept empty: a step over a big family
// that lifts no gene node holds no row of it until the end of the run.
GeneTreeCommit CommitOf(const DomainTraceback& traceback, size_t offset,
                        size_t count) {
  GeneTreeCommit commit;
  const auto lift = traceback.lift.begin() + static_cast<long>(offset);
  const auto toDuplication =
      traceback.toDuplication.begin() + static_cast<long>(offset);
  const auto count_ = static_cast<long>(count);
  if (std::all_of(lift, lift + count_, [](int v) { return v == 0; }) &&
      std::all_of(toDuplication, toDuplication + count_,
                  [](char v) { return v == 0; })) {
    return commit;
  }
  commit.lift.assign(lift, lift + count_);
  commit.toDuplication.assign(toDuplication, toDuplication + count_);
  return commit;
}

}  // namespace

StepFamilyCache::StepFamilyCache(std::size_t families)
    : most_(std::max<std::size_t>(1, families)) {}
StepFamilyCache::~StepFamilyCache() = default;

void StepFamilyCache::Clear() {
  std::vector<Kept> gone;  // let go after the lock
  const std::lock_guard<std::mutex> lock(mutex_);
  gone.swap(kept_);
}

std::vector<StepFamilyCache::Kept>::iterator StepFamilyCache::Of(
    const DomainStep& step,
    const std::vector<const GeneSpeciesResult*>* geneSpecies,
    const KeyTable& speciesKeyTable) {
  return std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) {
    return k.species == &speciesKeyTable && k.offsets == step.keyOffsets &&
           (geneSpecies == nullptr || k.geneSpecies == *geneSpecies) &&
           std::equal(k.trees.begin(), k.trees.end(), step.geneTrees.begin(),
                      step.geneTrees.end());
  });
}

bool StepFamilyCache::Holds(const DomainStep& step,
                            const KeyTable& speciesKeyTable) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto k = Of(step, nullptr, speciesKeyTable);
  return k != kept_.end() && k->family != nullptr;
}

std::shared_ptr<const StepFamilyCopy> StepFamilyCache::Find(
    const DomainStep& step,
    const std::vector<const GeneSpeciesResult*>& geneSpecies,
    const KeyTable& speciesKeyTable) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const auto k = Of(step, &geneSpecies, speciesKeyTable);
    if (k == kept_.end()) break;
    if (k->family != nullptr) return k->family;
    made_.wait(lock);  // another step makes it
  }
  // Claimed: being made by the caller.
  Kept claim;
  claim.trees.assign(step.geneTrees.begin(), step.geneTrees.end());
  claim.offsets = step.keyOffsets;
  claim.geneSpecies = geneSpecies;
  claim.species = &speciesKeyTable;
  kept_.insert(kept_.begin(), std::move(claim));
  return nullptr;
}

void StepFamilyCache::Keep(
    const DomainStep& step,
    const std::vector<const GeneSpeciesResult*>& geneSpecies,
    const KeyTable& speciesKeyTable,
    std::shared_ptr<const StepFamilyCopy> family) {
  std::vector<Kept> gone;  // let go after the lock
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    auto k = Of(step, &geneSpecies, speciesKeyTable);
    if (k == kept_.end()) {
      kept_.insert(kept_.begin(), Kept{});
      k = kept_.begin();
      k->trees.assign(step.geneTrees.begin(), step.geneTrees.end());
      k->offsets = step.keyOffsets;
      k->geneSpecies = geneSpecies;
      k->species = &speciesKeyTable;
    }
    k->family = std::move(family);
    std::rotate(kept_.begin(), k, k + 1);  // the last made first
    // The oldest made go beyond the most kept; those being made stay.
    std::size_t made = 0;
    for (auto e = kept_.begin(); e != kept_.end();) {
      if (e->family != nullptr && ++made > most_) {
        gone.push_back(std::move(*e));
        e = kept_.erase(e);
      } else {
        ++e;
      }
    }
  }
  made_.notify_all();
}

void StepFamilyCache::Drop(
    const DomainStep& step,
    const std::vector<const GeneSpeciesResult*>& geneSpecies,
    const KeyTable& speciesKeyTable) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto k = Of(step, &geneSpecies, speciesKeyTable);
    if (k != kept_.end() && k->family == nullptr) kept_.erase(k);
  }
  made_.notify_all();  // a waiting step makes it itself
}

bool RunDomainStep(const DomainStep& step,
                   const std::vector<const GeneSpeciesResult*>& geneSpecies,
                   const KeyTable& speciesKeyTable, const EventCosts& costs,
                   DomainStepResult* result, std::string* err, Cost* minimum,
                   const RowProgress& onRow, StepFamilyCache* families,
                   int threads) {
  if (!CheckLayout(step, err)) return false;
  KeepFreedMemory();
  // The workers may have slept through the steps before this one.
  WakeWorkers(threads);
  std::shared_ptr<const StepFamilyCopy> family;
  if (families != nullptr) {
    family = families->Find(step, geneSpecies, speciesKeyTable);
  }
  if (family == nullptr) {
    std::shared_ptr<StepFamilyCopy> made;
    try {
      made = CopyFamily(step, geneSpecies, threads);
    } catch (...) {
      // The steps waiting for this family make their own.
      if (families != nullptr) {
        families->Drop(step, geneSpecies, speciesKeyTable);
      }
      throw;
    }
    if (families != nullptr && !step.domainTree->root->isLeaf) {
      // Without room for it, the program makes one of its own, or says
      // there is none.
      try {
        made->index.emplace(made->keyTable, speciesKeyTable, threads);
      } catch (const std::bad_alloc&) {
        made->index.reset();
      }
    }
    family = made;
    if (families != nullptr) {
      families->Keep(step, geneSpecies, speciesKeyTable, family);
    }
  }
  DomainTraceback traceback;
  DomainReconciliationStats stats;
  const FamilyShare share{family->index ? &*family->index : nullptr,
                          family->placementsChecked.load()};
  if (!ComputeBounds(step.domainTree, family->treePointers, step.geneNodeTotal,
                     step.domainKeyTable, family->keyTable, speciesKeyTable,
                     costs, &traceback, err, &stats, onRow, share, threads,
                     step.countCoOptimal ? &result->coOptimal : nullptr)) {
    return false;
  }
  family->placementsChecked.store(true);
  if (minimum != nullptr) *minimum = stats.minimum;
  result->placements = std::move(traceback.placements);
  result->commits.clear();
  for (size_t i = 0; i < step.geneTrees.size(); ++i) {
    result->commits.push_back(
        CommitOf(traceback, static_cast<size_t>(step.keyOffsets[i]),
                 static_cast<size_t>(step.geneTrees[i]->NodeCount())));
  }
  return true;
}

}  // namespace trirec
