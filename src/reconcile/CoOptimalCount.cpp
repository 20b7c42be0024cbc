// Counting co-optimal domain-gene reconciliations.
//
// Cells. E(d, g) of the domain-gene program can be below the sentinel only
// when g holds, in its subtree, the gene leaf of some domain leaf of d's
// subtree: a leaf row is possible on its own gene leaf only, and every
// option of an internal d keeps at least one child at or below g. So the
// row of d is kept over C(d), the gene leaves of d's domain leaves and all
// their ancestors (C of a leaf is its gene leaf's path to the gene root;
// C(d) is the union of its children's), in rising key order, which is
// post-order and closed under ancestors.
//
// Values, bottom-up. Each cell recomputes E and S with the program's
// saturating arithmetic: the co-divergences and duplications as written,
// and the least transfer from the program's own grouped search
// (TransferScan), which also says whether some transfer reaches the
// cell's E. S(d, g) = min(E(d, g), S(d, gl) + 1, S(d, gr) + 1).
//
// Which cells matter, top-down. Only the cells that some co-optimal
// reconciliation uses need a count: the root's cheapest cells, and below
// every such cell the targets of its options that reach its value (a
// child exactly on g, or the subtree summary below some gene node, which
// reaches every z with E(d, z) = S(d, g) - depth difference along a path
// of ties). Those cells are few beside the rows, so the options there are
// tried as written: every transfer candidate with T1 and T2, where
// candidates are the internal gene nodes at which the moving child's S is
// finite, taken by rising S until a lower bound passes the cell's value.
//
// Counts, bottom-up over the cells that matter: each option that reaches
// the cell's value adds the product of its two child counts, whose
// targets matter too; the program's tie rules keep one option, the count
// keeps all. A subtree summary sums the counts of the ties.
//
// Supports, top-down. Out(d, g) counts the ways to complete a co-optimal
// reconciliation above and beside d given d exactly on g. The root's
// cheapest cells get 1; each option of a cell that reaches its value hands
// Out times the other child's count to the target of each child (exactly g,
// or below some gene node through the subtree summary, whose share then
// goes to every z that reaches it). A domain node's support is Out at its
// printed gene node times the counts of the options there that have its
// printed event (and recipient).

#include "reconcile/CoOptimalCount.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "reconcile/DomainGeneTables.h"
#include "parallel/ParallelFor.h"
#include "reconcile/TransferScan.h"
#include "reconcile/TransferWeights.h"
#include "base/MemoryBudget.h"

namespace trirec {
namespace {

constexpr int kNone = -1;
constexpr std::size_t kCellsPerChunk = 64;
constexpr std::size_t kCellsForWorkers = 1024;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr Cost kEdgeLoss = 1;  // per lost gene edge, whatever -DL says
constexpr int kCoDivergence = static_cast<int>(DomainEvent::CoDivergence);
constexpr int kDuplication = static_cast<int>(DomainEvent::DomainDuplication);
constexpr int kIntra = static_cast<int>(DomainEvent::IntraTransfer);
constexpr int kInter = static_cast<int>(DomainEvent::InterTransfer);

// The gene family's shape, by gene key.
struct Genes {
  std::vector<int> left;   // -1 at a leaf
  std::vector<int> right;  // -1 at a leaf
  std::vector<int> root;   // key of the root of its gene tree
};

// One domain node's row over C(d).
struct Row {
  std::vector<int> keys;  // rising gene keys
  std::vector<Cost> exact;
  std::vector<Cost> subtree;
  std::vector<OptimalCount> exactCount;    // where reachedExact only
  std::vector<OptimalCount> subtreeCount;  // where reachedSubtree only
  std::vector<char> transferTies;  // some transfer reaches E here
  // Cells some co-optimal reconciliation uses: exactly, or through the
  // subtree summary.
  std::vector<char> reachedExact;
  std::vector<char> reachedSubtree;
  // Internal gene nodes of the row where S is finite: the candidates of a
  // transfer that moves this row's domain node, by rising S.
  std::vector<int> candidates;  // positions in keys
};

// Where each gene key sits in one row; -1 when it is not in the row.
class RowIndex {
 public:
  explicit RowIndex(size_t geneCount) : pos_(geneCount, kNone) {}
  void Attach(const Row* row) {
    Detach();
    row_ = row;
    for (size_t i = 0; i < row->keys.size(); ++i) {
      pos_[static_cast<size_t>(row->keys[i])] = static_cast<int>(i);
    }
  }
  void Detach() {
    if (row_ == nullptr) return;
    for (int k : row_->keys) pos_[static_cast<size_t>(k)] = kNone;
    row_ = nullptr;
  }
  int Pos(int k) const { return pos_[static_cast<size_t>(k)]; }
  Cost E(int k) const {
    const int p = Pos(k);
    return p < 0 ? kInf : row_->exact[static_cast<size_t>(p)];
  }
  Cost S(int k) const {
    const int p = Pos(k);
    return p < 0 ? kInf : row_->subtree[static_cast<size_t>(p)];
  }
  OptimalCount NE(int k) const {
    const int p = Pos(k);
    return p < 0 ? OptimalCount() : row_->exactCount[static_cast<size_t>(p)];
  }
  OptimalCount NS(int k) const {
    const int p = Pos(k);
    return p < 0 ? OptimalCount() : row_->subtreeCount[static_cast<size_t>(p)];
  }
  const Row& row() const { return *row_; }

 private:
  std::vector<int> pos_;
  const Row* row_ = nullptr;
};

// Where one child of an option goes: exactly on a gene node, or to the
// subtree summary below one.
struct Target {
  bool exact;
  int key;
};

struct Term {
  Cost value;
  OptimalCount count;
  Target target;
};

Term ExactTerm(const RowIndex& child, int k) {
  return {child.E(k), child.NE(k), {true, k}};
}
Term SubtreeTerm(const RowIndex& child, int k, Cost extra) {
  return {AddCost(child.S(k), extra), child.NS(k), {false, k}};
}

struct Context {
  const DomainGeneCountInput& in;
  const Genes& genes;
  const TransferWeights& weights;
  const TransferScan& scan;
};

// Calls visit(value, leftTerm, rightTerm, event, recipient) on every option
// of cell (d, g) in the program's order, the transfers only when transfers
// is set. Transfer candidates whose lower bound exceeds threshold are
// skipped: none of their options can reach it.
template <typename Visit>
void VisitOptions(const Context& ctx, const RowIndex& left,
                  const RowIndex& right, int g, Cost threshold, bool transfers,
                  Visit visit) {
  const size_t gi = static_cast<size_t>(g);
  const int gl = ctx.genes.left[gi];
  const int gr = ctx.genes.right[gi];
  const Cost dd = ctx.in.DD;
  if (gl == kNone) {
    const Term l = ExactTerm(left, g);
    const Term r = ExactTerm(right, g);
    visit(AddCost(dd, l.value, r.value), l, r, kDuplication, kNone);
    return;
  }
  {
    const Term l = SubtreeTerm(left, gl, 0);
    const Term r = SubtreeTerm(right, gr, 0);
    visit(AddCost(l.value, r.value), l, r, kCoDivergence, kNone);
    const Term lx = SubtreeTerm(left, gr, 0);
    const Term rx = SubtreeTerm(right, gl, 0);
    visit(AddCost(lx.value, rx.value), lx, rx, kCoDivergence, kNone);
  }
  const auto termOf = [&](ChildPlace place, const RowIndex& child) {
    switch (place) {
      case ChildPlace::OnG:
        return ExactTerm(child, g);
      case ChildPlace::UnderLeft:
        return SubtreeTerm(child, gl, kEdgeLoss);
      case ChildPlace::UnderRight:
        break;
    }
    return SubtreeTerm(child, gr, kEdgeLoss);
  };
  for (const DuplicationOption& option : kDuplicationOptions) {
    const Term l = termOf(option.left, left);
    const Term r = termOf(option.right, right);
    visit(AddCost(dd, l.value, r.value), l, r, kDuplication, kNone);
  }
  if (!transfers) return;

  // When placements climb along every gene path, no ExtraLoss is negative,
  // so no weight is below the cheaper transfer cost: a bound for skipping.
  const bool bounded = ctx.weights.ExtraLosses().UsesPrefixSums();
  const Cost leastWeight = std::min(ctx.weights.Dta(), ctx.weights.Dtb());
  const int ownRoot = ctx.genes.root[gi];
  // Which child stays on g's side: the left (T1) or the right (T2).
  for (const bool leftStays : {true, false}) {
    const RowIndex& staying = leftStays ? left : right;
    const RowIndex& moving = leftStays ? right : left;
    const Term here = SubtreeTerm(staying, g, 0);
    if (here.value >= kInf) continue;
    const Row& movingRow = moving.row();
    // Candidates come by rising S: once even the cheapest weight cannot
    // bring one down to the threshold, none after it can.
    for (const int pos : movingRow.candidates) {
      const size_t p = static_cast<size_t>(pos);
      if (bounded &&
          AddCost(here.value, AddCost(leastWeight, movingRow.subtree[p])) >
              threshold) {
        break;
      }
      const int h = movingRow.keys[p];
      const Cost w = ctx.weights.Weight(g, h);
      if (w >= kInf) continue;  // g itself, an ancestor or a descendant
      const Term away{movingRow.subtree[p], movingRow.subtreeCount[p],
                      {false, h}};
      const Cost value = AddCost(here.value, AddCost(w, away.value));
      const int event =
          ctx.genes.root[static_cast<size_t>(h)] == ownRoot ? kIntra : kInter;
      if (leftStays) {
        visit(value, here, away, event, h);
      } else {
        visit(value, away, here, event, h);
      }
    }
  }
}

void FinishCandidates(const Genes& genes, Row* row) {
  row->candidates.clear();
  for (size_t p = 0; p < row->keys.size(); ++p) {
    if (genes.left[static_cast<size_t>(row->keys[p])] == kNone) continue;
    if (row->subtree[p] >= kInf) continue;
    row->candidates.push_back(static_cast<int>(p));
  }
  std::stable_sort(row->candidates.begin(), row->candidates.end(),
                   [&](int a, int b) {
                     return row->subtree[static_cast<size_t>(a)] <
                            row->subtree[static_cast<size_t>(b)];
                   });
}

// C(d) of every domain node, children first: a leaf's gene leaf and its
// ancestors, or the union of the children's.
void RowKeys(const DomainGeneCountInput& in, std::vector<Row>* rows) {
  for (size_t d = 0; d < rows->size(); ++d) {
    std::vector<int>& keys = (*rows)[d].keys;
    if (in.domainLeft[d] == kNone) {
      const node* leaf =
          in.geneKeyTable[static_cast<size_t>(in.domainLeafGene[d])];
      for (const node* z = leaf; z != nullptr; z = z->parent) {
        keys.push_back(z->key);
      }
      continue;
    }
    const std::vector<int>& a =
        (*rows)[static_cast<size_t>(in.domainLeft[d])].keys;
    const std::vector<int>& b =
        (*rows)[static_cast<size_t>(in.domainRight[d])].keys;
    std::set_union(a.begin(), a.end(), b.begin(), b.end(),
                   std::back_inserter(keys));
  }
}

// What the count holds at its peak: per kept cell its key, E and S with
// their counts, a candidate entry and the top-down shares, and three
// gene-key indexes.
std::uint64_t CountBytes(std::uint64_t cells, std::uint64_t geneNodes) {
  constexpr std::uint64_t kPerCell = sizeof(int) * 2 + sizeof(Cost) * 2 +
                                     sizeof(OptimalCount) * 4;
  return cells * kPerCell + geneNodes * 3 * sizeof(int);
}

void LeafRow(const DomainGeneCountInput& in, int seed, const Genes& genes,
             Row* row) {
  const node* leaf = in.geneKeyTable[static_cast<size_t>(seed)];
  for (const node* z = leaf; z != nullptr; z = z->parent) {
    row->exact.push_back(z == leaf ? 0 : kInf);
    row->exactCount.push_back(z == leaf ? OptimalCount(1) : OptimalCount());
    row->subtree.push_back(leaf->depth - z->depth);
    row->subtreeCount.push_back(OptimalCount(1));
  }
  // Every cell of a leaf's row is counted already; the marks its parent
  // leaves here are not read.
  row->transferTies.assign(row->keys.size(), 0);
  row->reachedExact.assign(row->keys.size(), 0);
  row->reachedSubtree.assign(row->keys.size(), 0);
  FinishCandidates(genes, row);
}

// S of one row by gene key, as the transfer search reads it; entries off
// the row stay at the sentinel.
class DenseSubtree {
 public:
  explicit DenseSubtree(size_t geneCount) : values_(geneCount, kInf) {}
  const Cost* Fill(const Row& row) {
    Clear();
    row_ = &row;
    for (size_t p = 0; p < row.keys.size(); ++p) {
      values_[static_cast<size_t>(row.keys[p])] = row.subtree[p];
    }
    return values_.data();
  }
  void Clear() {
    if (row_ == nullptr) return;
    for (const int k : row_->keys) values_[static_cast<size_t>(k)] = kInf;
    row_ = nullptr;
  }

 private:
  std::vector<Cost> values_;
  const Row* row_ = nullptr;
};

// E and S of an internal row, and where a transfer reaches E.
void ValueRow(const Context& ctx, const RowIndex& left, const RowIndex& right,
              DenseSubtree* denseLeft, DenseSubtree* denseRight,
              TransferScan::Row* scanRow, RowIndex* self, Row* row) {
  ctx.scan.PrepareRow(scanRow, {denseLeft->Fill(left.row()), &left.row().keys},
                      {denseRight->Fill(right.row()), &right.row().keys}, {},
                      ctx.in.threads);
  const size_t size = row->keys.size();
  row->exact.assign(size, kInf);
  row->subtree.assign(size, kInf);
  row->exactCount.assign(size, OptimalCount());
  row->subtreeCount.assign(size, OptimalCount());
  row->transferTies.assign(size, 0);
  row->reachedExact.assign(size, 0);
  row->reachedSubtree.assign(size, 0);
  // A cell's E reads only the children's rows, so the cells of a large row
  // run in parallel (a small one is not worth waking the workers); the
  // subtree summary reads the row's own cells and comes after.
  const auto cells = [&](size_t, size_t begin, size_t end) {
    for (size_t p = begin; p < end; ++p) {
      const int g = row->keys[p];
      Cost best = kInf;
      VisitOptions(ctx, left, right, g, kInf, false,
                   [&](Cost value, const Term&, const Term&, int, int) {
                     best = std::min(best, value);
                   });
      // The search keeps a transfer only below its bound; costs are whole
      // numbers, so "below best + 1" is "at most best".
      const TransferPick pick = ctx.scan.Pick(*scanRow, g, AddCost(best, 1));
      if (pick.cost < kInf) {
        best = pick.cost;
        row->transferTies[p] = 1;
      }
      row->exact[p] = best;
    }
  };
  if (size < kCellsForWorkers) {
    cells(0, 0, size);
  } else {
    ParallelFor(ctx.in.threads, size, kCellsPerChunk, cells);
  }
  self->Attach(row);
  for (size_t p = 0; p < size; ++p) {  // children before parents
    const int g = row->keys[p];
    Cost value = row->exact[p];
    const int gl = ctx.genes.left[static_cast<size_t>(g)];
    if (gl != kNone) {
      const int gr = ctx.genes.right[static_cast<size_t>(g)];
      value = std::min({value, AddCost(self->S(gl), kEdgeLoss),
                        AddCost(self->S(gr), kEdgeLoss)});
    }
    row->subtree[p] = value;
  }
  self->Detach();
  FinishCandidates(ctx.genes, row);
}

// Marks, parents first, the cells of a row that its marked subtree
// summaries reach: the cell itself when E reaches S, and each gene child's
// summary one lost edge below.
void SpreadMarks(const Genes& genes, const RowIndex& index, Row* row) {
  for (size_t p = row->keys.size(); p-- > 0;) {
    if (!row->reachedSubtree[p] || row->subtree[p] >= kInf) continue;
    if (row->exact[p] == row->subtree[p]) row->reachedExact[p] = 1;
    const size_t g = static_cast<size_t>(row->keys[p]);
    for (const int child : {genes.left[g], genes.right[g]}) {
      if (child == kNone) continue;
      const int q = index.Pos(child);
      if (q >= 0 &&
          AddCost(row->subtree[static_cast<size_t>(q)], kEdgeLoss) ==
              row->subtree[p]) {
        row->reachedSubtree[static_cast<size_t>(q)] = 1;
      }
    }
  }
}

void Mark(const RowIndex& index, Row* row, const Target& t) {
  const int p = index.Pos(t.key);
  if (p < 0) return;
  (t.exact ? row->reachedExact : row->reachedSubtree)[static_cast<size_t>(p)] =
      1;
}

// The counts of a row's marked cells, whose options' targets in the
// children's rows are counted already.
void CountRow(const Context& ctx, const RowIndex& left, const RowIndex& right,
              RowIndex* self, Row* row) {
  const size_t size = row->keys.size();
  const auto cells = [&](size_t, size_t begin, size_t end) {
    for (size_t p = begin; p < end; ++p) {
      if (!row->reachedExact[p]) continue;
      const Cost value = row->exact[p];
      OptimalCount count;
      VisitOptions(ctx, left, right, row->keys[p], value,
                   row->transferTies[p] != 0,
                   [&](Cost v, const Term& l, const Term& r, int, int) {
                     if (v == value) count += l.count * r.count;
                   });
      row->exactCount[p] = count;
    }
  };
  if (size < kCellsForWorkers) {
    cells(0, 0, size);
  } else {
    ParallelFor(ctx.in.threads, size, kCellsPerChunk, cells);
  }
  self->Attach(row);
  for (size_t p = 0; p < size; ++p) {  // children before parents
    if (!row->reachedSubtree[p]) continue;
    const int g = row->keys[p];
    MinCount summary;
    summary.Offer(row->exact[p], row->exactCount[p]);
    const int gl = ctx.genes.left[static_cast<size_t>(g)];
    if (gl != kNone) {
      const int gr = ctx.genes.right[static_cast<size_t>(g)];
      summary.Offer(AddCost(self->S(gl), kEdgeLoss), self->NS(gl));
      summary.Offer(AddCost(self->S(gr), kEdgeLoss), self->NS(gr));
    }
    row->subtreeCount[p] = summary.count;
  }
  self->Detach();
}

// Shares of Out handed to one row: to exact cells and to subtree summaries.
struct Shares {
  std::vector<OptimalCount> exact;
  std::vector<OptimalCount> subtree;
};

// Moves the subtree summaries' shares of a row to the cells that reach
// them, parents first; afterwards shares->exact is Out of the row.
void SpreadSummaries(const Genes& genes, const RowIndex& index, Shares* s) {
  const Row& row = index.row();
  for (size_t p = row.keys.size(); p-- > 0;) {
    const OptimalCount share = s->subtree[p];
    if (share.IsZero() || row.subtree[p] >= kInf) continue;
    if (row.exact[p] == row.subtree[p]) s->exact[p] += share;
    const size_t g = static_cast<size_t>(row.keys[p]);
    for (const int child : {genes.left[g], genes.right[g]}) {
      if (child == kNone) continue;
      const int q = index.Pos(child);
      if (q >= 0 &&
          AddCost(row.subtree[static_cast<size_t>(q)], kEdgeLoss) ==
              row.subtree[p]) {
        s->subtree[static_cast<size_t>(q)] += share;
      }
    }
  }
}

void AddShare(const RowIndex& index, Shares* s, const Target& t,
              OptimalCount amount) {
  const int p = index.Pos(t.key);
  if (p < 0 || amount.IsZero()) return;
  auto& slot = t.exact ? s->exact : s->subtree;
  slot[static_cast<size_t>(p)] += amount;
}

bool CheckInput(const DomainGeneCountInput& in, std::string* err) {
  const size_t n = in.domainLeft.size();
  const size_t b = in.geneKeyTable.size();
  if (n == 0 || in.domainRight.size() != n || in.domainLeafGene.size() != n ||
      b == 0 || in.speciesKeyTable == nullptr) {
    *err = "the domain or gene arrays of the count are empty or uneven";
    return false;
  }
  if (in.DD < 0 || in.DTA < 0 || in.DTB < 0) {
    *err = "domain event costs must be 0 or more";
    return false;
  }
  for (size_t d = 0; d < n; ++d) {
    const int l = in.domainLeft[d];
    const int r = in.domainRight[d];
    if ((l == kNone) != (r == kNone) ||
        (l != kNone && (l < 0 || static_cast<size_t>(l) >= d || r < 0 ||
                        static_cast<size_t>(r) >= d))) {
      *err = "domain node " + std::to_string(d) + " is not in post-order";
      return false;
    }
    const int seed = in.domainLeafGene[d];
    if (l == kNone && (seed < 0 || static_cast<size_t>(seed) >= b ||
                       !in.geneKeyTable[static_cast<size_t>(seed)]->isLeaf)) {
      *err = "domain leaf " + std::to_string(d) + " is on no gene leaf";
      return false;
    }
  }
  return true;
}

}  // namespace

namespace {

void AddDomainTree(const KeyTable& domainKeyTable, DomainGeneCountInput* in) {
  for (const node* d : domainKeyTable) {
    in->domainLeft.push_back(d->isLeaf ? kNone : d->left->key);
    in->domainRight.push_back(d->isLeaf ? kNone : d->right->key);
    in->domainLeafGene.push_back(d->isLeaf ? d->mapKey : kNone);
  }
}

}  // namespace

DomainGeneCountInput MakeDomainGeneCountInput(
    const DomainStep& step,
    const std::vector<const GeneSpeciesResult*>& geneSpecies,
    const KeyTable& speciesKeyTable, const EventCosts& costs) {
  DomainGeneCountInput in;
  in.speciesKeyTable = &speciesKeyTable;
  in.DD = costs.DD;
  in.DTA = costs.DTA;
  in.DTB = costs.DTB;
  const size_t total = static_cast<size_t>(step.geneNodeTotal);
  in.geneNodes.resize(total);
  in.geneKeyTable.assign(total, nullptr);
  for (size_t k = 0; k < total; ++k) in.geneKeyTable[k] = &in.geneNodes[k];
  // Family key = the tree's offset + local key, as the step keys it.
  for (size_t i = 0; i < step.geneTrees.size(); ++i) {
    const int offset = step.keyOffsets[i];
    const GeneSpeciesResult& placed = *geneSpecies[i];
    const auto copyOf = [&](const node* v) -> node* {
      return v == nullptr ? nullptr
                          : &in.geneNodes[static_cast<size_t>(offset + v->localKey)];
    };
    for (const node& v : step.geneTrees[i]->nodeStore) {
      node* c = copyOf(&v);
      *c = v;
      c->key = offset + v.localKey;
      c->mapKey = placed.speciesKey[static_cast<size_t>(v.localKey)];
      c->event = placed.event[static_cast<size_t>(v.localKey)];
      c->parent = copyOf(v.parent);
      c->left = copyOf(v.left);
      c->right = copyOf(v.right);
      c->root = copyOf(v.root);
      c->mapping = nullptr;
      c->recipient = nullptr;
    }
  }
  AddDomainTree(step.domainKeyTable, &in);
  return in;
}

DomainGeneCountInput MakeDomainGeneCountInput(const KeyTable& domainKeyTable,
                                              const KeyTable& geneKeyTable,
                                              const KeyTable& speciesKeyTable,
                                              int DTB, int DTA, int DD) {
  DomainGeneCountInput in;
  in.speciesKeyTable = &speciesKeyTable;
  in.DD = DD;
  in.DTA = DTA;
  in.DTB = DTB;
  // A copy of every gene node, its links moved into the copy.
  for (const node* g : geneKeyTable) in.geneNodes.push_back(*g);
  in.geneKeyTable.resize(geneKeyTable.size());
  for (size_t k = 0; k < geneKeyTable.size(); ++k) {
    in.geneKeyTable[k] = &in.geneNodes[k];
  }
  const auto copyOf = [&](const node* original) -> node* {
    return original == nullptr
               ? nullptr
               : &in.geneNodes[static_cast<size_t>(original->key)];
  };
  for (node& g : in.geneNodes) {
    g.parent = copyOf(g.parent);
    g.left = copyOf(g.left);
    g.right = copyOf(g.right);
    g.root = copyOf(g.root);
    g.mapping = nullptr;
    g.recipient = nullptr;
  }
  AddDomainTree(domainKeyTable, &in);
  return in;
}

bool CountDomainGene(const DomainGeneCountInput& in,
                     const std::vector<PrintedDomainEvent>& printed,
                     DomainGeneCount* result, std::string* err) {
  *result = DomainGeneCount();
  if (!CheckInput(in, err)) return false;
  const size_t n = in.domainLeft.size();
  const size_t geneCount = in.geneKeyTable.size();
  Genes genes;
  for (const node* g : in.geneKeyTable) {
    genes.left.push_back(g->isLeaf ? kNone : g->left->key);
    genes.right.push_back(g->isLeaf ? kNone : g->right->key);
    genes.root.push_back(g->root != nullptr ? g->root->key : g->key);
  }
  std::vector<Row> rows(n);
  try {
    RowKeys(in, &rows);
  } catch (const std::bad_alloc&) {
    *err = "cannot allocate the cells of the co-optimal count";
    return false;
  }
  std::uint64_t cells = 0;
  for (const Row& row : rows) cells += row.keys.size();
  const std::uint64_t needed = CountBytes(cells, geneCount);
  if (needed > in.memoryLimitBytes) {
    *err = RunMemoryBudget().Refuse(
        "counting its co-optimal reconciliations (" + std::to_string(cells) +
        " cells) needs about " + std::to_string(needed) + " bytes (" +
        std::to_string((needed + kMiB - 1) / kMiB) +
        " MiB), more than the memory limit of " +
        std::to_string(in.memoryLimitBytes) + " bytes (" +
        std::to_string(in.memoryLimitBytes / kMiB) +
        " MiB); raise the limit with -maxmem MiB");
    return false;
  }
  const TransferWeights weights(in.geneKeyTable, *in.speciesKeyTable, in.DTA,
                                in.DTB, in.threads);
  const TransferScan scan(in.geneKeyTable, *in.speciesKeyTable, in.DTA,
                          in.DTB, nullptr, in.threads);
  const Context ctx{in, genes, weights, scan};

  try {
    RowIndex left(geneCount);
    RowIndex right(geneCount);
    RowIndex self(geneCount);
    DenseSubtree denseLeft(geneCount);
    DenseSubtree denseRight(geneCount);
    TransferScan::Row scanRow;
    for (size_t d = 0; d < n; ++d) {  // post-order: children first
      if (in.domainLeft[d] == kNone) {
        LeafRow(in, in.domainLeafGene[d], genes, &rows[d]);
        continue;
      }
      left.Attach(&rows[static_cast<size_t>(in.domainLeft[d])]);
      right.Attach(&rows[static_cast<size_t>(in.domainRight[d])]);
      ValueRow(ctx, left, right, &denseLeft, &denseRight, &scanRow, &self,
               &rows[d]);
    }
    left.Detach();
    right.Detach();
    denseLeft.Clear();
    denseRight.Clear();

    Row& top = rows[n - 1];
    Cost minimum = kInf;
    for (const Cost v : top.exact) minimum = std::min(minimum, v);
    result->minimum = minimum;
    if (minimum >= kInf) return true;
    if (in.domainLeft[n - 1] != kNone) {
      for (size_t p = 0; p < top.keys.size(); ++p) {
        if (top.exact[p] == minimum) top.reachedExact[p] = 1;
      }
      // The cells that co-optimal reconciliations use, parents first.
      for (size_t d = n; d-- > 0;) {
        if (in.domainLeft[d] == kNone) continue;
        Row& row = rows[d];
        self.Attach(&row);
        SpreadMarks(genes, self, &row);
        self.Detach();
        Row& leftRow = rows[static_cast<size_t>(in.domainLeft[d])];
        Row& rightRow = rows[static_cast<size_t>(in.domainRight[d])];
        left.Attach(&leftRow);
        right.Attach(&rightRow);
        for (size_t p = 0; p < row.keys.size(); ++p) {
          if (!row.reachedExact[p]) continue;
          const Cost value = row.exact[p];
          VisitOptions(ctx, left, right, row.keys[p], value,
                       row.transferTies[p] != 0,
                       [&](Cost v, const Term& l, const Term& r, int, int) {
                         if (v != value) return;
                         Mark(left, &leftRow, l.target);
                         Mark(right, &rightRow, r.target);
                       });
        }
        left.Detach();
        right.Detach();
      }
      // Their counts, children first.
      for (size_t d = 0; d < n; ++d) {
        if (in.domainLeft[d] == kNone) continue;
        left.Attach(&rows[static_cast<size_t>(in.domainLeft[d])]);
        right.Attach(&rows[static_cast<size_t>(in.domainRight[d])]);
        CountRow(ctx, left, right, &self, &rows[d]);
        left.Detach();
        right.Detach();
      }
    }
    MinCount rootBest;
    for (size_t p = 0; p < top.keys.size(); ++p) {
      rootBest.Offer(top.exact[p], top.exactCount[p]);
    }
    result->total = rootBest.count;
    if (printed.empty()) return true;
    if (printed.size() != n) {
      *err = "the printed events do not match the domain tree";
      return false;
    }

    // Top-down, parents before children (falling domain keys).
    result->support.assign(n, OptimalCount());
    std::vector<Shares> shares(n);
    shares[n - 1].exact.assign(top.keys.size(), OptimalCount());
    shares[n - 1].subtree.assign(top.keys.size(), OptimalCount());
    for (size_t p = 0; p < top.keys.size(); ++p) {
      if (top.exact[p] == rootBest.value) shares[n - 1].exact[p] = OptimalCount(1);
    }
    for (size_t d = n; d-- > 0;) {
      self.Attach(&rows[d]);
      SpreadSummaries(genes, self, &shares[d]);
      const std::vector<OptimalCount>& out = shares[d].exact;
      const Row& row = rows[d];
      const PrintedDomainEvent& shown = printed[d];
      if (in.domainLeft[d] == kNone) {
        const int p = self.Pos(shown.geneKey);
        if (p >= 0 && shown.event == 0 && row.exact[static_cast<size_t>(p)] == 0) {
          result->support[d] = out[static_cast<size_t>(p)];
        }
        self.Detach();
        continue;
      }
      const size_t dl = static_cast<size_t>(in.domainLeft[d]);
      const size_t dr = static_cast<size_t>(in.domainRight[d]);
      for (const size_t c : {dl, dr}) {
        shares[c].exact.assign(rows[c].keys.size(), OptimalCount());
        shares[c].subtree.assign(rows[c].keys.size(), OptimalCount());
      }
      left.Attach(&rows[dl]);
      right.Attach(&rows[dr]);
      for (size_t p = 0; p < row.keys.size(); ++p) {
        const OptimalCount here = out[p];
        const Cost value = row.exact[p];
        if (here.IsZero() || value >= kInf) continue;
        const int g = row.keys[p];
        const bool isShown = g == shown.geneKey;
        OptimalCount shownCount;
        VisitOptions(
            ctx, left, right, g, value, row.transferTies[p] != 0,
            [&](Cost v, const Term& l, const Term& r, int event,
                int recipient) {
              if (v != value) return;
              AddShare(left, &shares[dl], l.target, here * r.count);
              AddShare(right, &shares[dr], r.target, here * l.count);
              if (isShown && event == shown.event &&
                  (recipient == kNone || recipient == shown.recipientKey)) {
                shownCount += l.count * r.count;
              }
            });
        if (isShown) result->support[d] = here * shownCount;
      }
      self.Detach();
      left.Detach();
      right.Detach();
      // This row is no longer read: its parent is done and its children
      // keep their own rows.
      rows[d] = Row();
      shares[d] = Shares();
    }
  } catch (const std::bad_alloc&) {
    *err = "cannot allocate the rows of the co-optimal count (" +
           std::to_string(geneCount) + " gene nodes, " + std::to_string(n) +
           " domain nodes)";
    return false;
  }
  return true;
}

}  // namespace trirec
