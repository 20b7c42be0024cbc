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
// Values. A step that counts reads E and S of every cell from its own
// fill's tables. Otherwise, bottom-up, each cell recomputes them with the
// program's saturating arithmetic: the co-divergences and duplications as
// written, and the least transfer from the program's own grouped search
// (TransferScan), which also says whether some transfer reaches the
// cell's E. S(d, g) = min(E(d, g), S(d, gl) + 1, S(d, gr) + 1).
//
// Which cells matter, top-down. Only the cells that some co-optimal
// reconciliation uses need a count: the root's cheapest cells, and below
// every such cell the targets of its options that reach its value (a
// child exactly on g, or the subtree summary below some gene node, which
// reaches every z with E(d, z) = S(d, g) - depth difference along a path
// of ties). Those cells are few beside the rows (a few in a hundred), so
// only they are kept, and the options there are tried as written: every
// transfer candidate with T1 and T2, where candidates are the internal
// gene nodes at which the moving child's S is finite, taken by rising S
// until a lower bound passes the cell's value.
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
#include <span>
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

// Where a gene node and its two children sit in one row; -1 where not.
struct Near {
  int g = kNone;
  int gl = kNone;
  int gr = kNone;
};

// A cell that some co-optimal reconciliation uses: exactly, or through the
// subtree summary. Counts are those of the assignments below it; shares
// those of the ways to complete one above and beside it.
struct Cell {
  int position = kNone;
  bool exact = false;
  bool subtree = false;
  bool spread = false;  // its summary's marks are handed down
  // Its gene node's place in the children's rows, and its gene children's
  // in its own row, once looked up.
  bool nearMade = false;
  Near nearLeft;
  Near nearRight;
  Near own;
  OptimalCount exactCount;
  OptimalCount subtreeCount;
  OptimalCount exactShare;
  OptimalCount subtreeShare;
};

// One domain node's row over C(d): its keys, E and S are the row's own
// or a fill's stored row.
struct Row {
  std::span<const int> keys;  // rising gene keys
  std::span<const Cost> exact;
  std::span<const Cost> subtree;
  std::vector<int> ownKeys;
  std::vector<Cost> ownExact;
  std::vector<Cost> ownSubtree;
  // A leaf's row: its counts, by position (every cell's are known).
  std::vector<OptimalCount> leafExactCount;
  std::vector<OptimalCount> leafSubtreeCount;
  // Whether some transfer reaches E, by cell; empty when not known, and
  // then every cell's transfers are tried.
  std::vector<char> transferTies;
  // The cells some co-optimal reconciliation uses, and where each is kept
  // by position (-1 for none; empty until the first).
  std::vector<Cell> cells;
  std::vector<int> slot;
  // Internal gene nodes of the row where S is finite, at most the bound it
  // was made for: the candidates of a transfer that moves this row's
  // domain node, by rising S.
  std::vector<int> candidates;  // positions in keys
  bool candidatesMade = false;

  void UseOwn() {
    keys = ownKeys;
    exact = ownExact;
    subtree = ownSubtree;
  }
  bool TransfersMayTie(size_t p) const {
    return transferTies.empty() || transferTies[p] != 0;
  }
  const Cell* CellAt(size_t p) const {
    if (slot.empty() || slot[p] < 0) return nullptr;
    return &cells[static_cast<size_t>(slot[p])];
  }
  Cell* CellAt(size_t p) {
    return const_cast<Cell*>(static_cast<const Row*>(this)->CellAt(p));
  }
  // The cell at p, kept from now on.
  Cell& Use(size_t p) {
    if (slot.empty()) slot.assign(keys.size(), kNone);
    if (slot[p] < 0) {
      slot[p] = static_cast<int>(cells.size());
      Cell cell;
      cell.position = static_cast<int>(p);
      cells.push_back(cell);
      if (!leafExactCount.empty()) {
        cells.back().exactCount = leafExactCount[p];
        cells.back().subtreeCount = leafSubtreeCount[p];
      }
    }
    return cells[static_cast<size_t>(slot[p])];
  }
  OptimalCount ExactCount(size_t p) const {
    if (!leafExactCount.empty()) return leafExactCount[p];
    const Cell* c = CellAt(p);
    return c == nullptr ? OptimalCount() : c->exactCount;
  }
  OptimalCount SubtreeCount(size_t p) const {
    if (!leafSubtreeCount.empty()) return leafSubtreeCount[p];
    const Cell* c = CellAt(p);
    return c == nullptr ? OptimalCount() : c->subtreeCount;
  }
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
  Cost S(int k) const {
    const int p = Pos(k);
    return p < 0 ? kInf : row_->subtree[static_cast<size_t>(p)];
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
  int position;  // in the child's row, -1 when not there
};

struct Term {
  Cost value;
  OptimalCount count;
  Target target;
};

// p is key k's position in row, or -1.
Term ExactTerm(const Row& row, int p, int k) {
  if (p < 0) return {kInf, OptimalCount(), {true, k, p}};
  const size_t i = static_cast<size_t>(p);
  return {row.exact[i], row.ExactCount(i), {true, k, p}};
}
Term SubtreeTerm(const Row& row, int p, int k, Cost extra) {
  if (p < 0) return {kInf, OptimalCount(), {false, k, p}};
  const size_t i = static_cast<size_t>(p);
  return {AddCost(row.subtree[i], extra), row.SubtreeCount(i),
          {false, k, p}};
}

// Where each gene key sits in a row, by a search of its keys: for the few
// cells of a row that co-optimal reconciliations use.
class SortedIndex {
 public:
  void Attach(const Row* row) { row_ = row; }
  void Detach() { row_ = nullptr; }
  int Pos(int k) const {
    const auto at = std::lower_bound(row_->keys.begin(), row_->keys.end(), k);
    return at == row_->keys.end() || *at != k
               ? kNone
               : static_cast<int>(at - row_->keys.begin());
  }

 private:
  const Row* row_ = nullptr;
};

struct Context {
  Cost dd;
  const Genes& genes;
  const TransferWeights& weights;
  int threads;  // that the count may use
};

// Calls visit(value, leftTerm, rightTerm, event, recipient) on every option
// of cell (d, g) in the program's order, the transfers only when transfers
// is set. Transfer candidates whose lower bound exceeds threshold are
// skipped: none of their options can reach it.
template <typename Index>
Near NearOf(const Genes& genes, const Index& index, int g) {
  Near near;
  near.g = index.Pos(g);
  const size_t gi = static_cast<size_t>(g);
  if (genes.left[gi] != kNone) {
    near.gl = index.Pos(genes.left[gi]);
    near.gr = index.Pos(genes.right[gi]);
  }
  return near;
}

// nearLeft and nearRight: where g and its children sit in the two rows.
template <typename Visit>
void VisitOptions(const Context& ctx, const Row& leftRow, const Row& rightRow,
                  const Near& nearLeft, const Near& nearRight, int g,
                  Cost threshold, bool transfers, Visit visit) {
  const size_t gi = static_cast<size_t>(g);
  const int gl = ctx.genes.left[gi];
  const int gr = ctx.genes.right[gi];
  const Cost dd = ctx.dd;
  if (gl == kNone) {
    const Term l = ExactTerm(leftRow, nearLeft.g, g);
    const Term r = ExactTerm(rightRow, nearRight.g, g);
    visit(AddCost(dd, l.value, r.value), l, r, kDuplication, kNone);
    return;
  }
  {
    const Term l = SubtreeTerm(leftRow, nearLeft.gl, gl, 0);
    const Term r = SubtreeTerm(rightRow, nearRight.gr, gr, 0);
    visit(AddCost(l.value, r.value), l, r, kCoDivergence, kNone);
    const Term lx = SubtreeTerm(leftRow, nearLeft.gr, gr, 0);
    const Term rx = SubtreeTerm(rightRow, nearRight.gl, gl, 0);
    visit(AddCost(lx.value, rx.value), lx, rx, kCoDivergence, kNone);
  }
  const auto termOf = [&](ChildPlace place, const Row& child,
                          const Near& near) {
    switch (place) {
      case ChildPlace::OnG:
        return ExactTerm(child, near.g, g);
      case ChildPlace::UnderLeft:
        return SubtreeTerm(child, near.gl, gl, kEdgeLoss);
      case ChildPlace::UnderRight:
        break;
    }
    return SubtreeTerm(child, near.gr, gr, kEdgeLoss);
  };
  for (const DuplicationOption& option : kDuplicationOptions) {
    const Term l = termOf(option.left, leftRow, nearLeft);
    const Term r = termOf(option.right, rightRow, nearRight);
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
    const Term here = SubtreeTerm(leftStays ? leftRow : rightRow,
                                  leftStays ? nearLeft.g : nearRight.g, g, 0);
    if (here.value >= kInf) continue;
    const Row& movingRow = leftStays ? rightRow : leftRow;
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
      const Term away{movingRow.subtree[p], movingRow.SubtreeCount(p),
                      {false, h, pos}};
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

// The candidates of a row whose S is at most bound; unsorted, and every
// finite one, when sorted is false.
void FinishCandidates(const Genes& genes, Cost bound, bool sorted, Row* row) {
  if (row->candidatesMade) return;
  row->candidatesMade = true;
  row->candidates.clear();
  if (!sorted) bound = kInf - 1;
  for (size_t p = 0; p < row->keys.size(); ++p) {
    if (row->subtree[p] > bound) continue;
    if (genes.left[static_cast<size_t>(row->keys[p])] == kNone) continue;
    row->candidates.push_back(static_cast<int>(p));
  }
  std::vector<int>& candidates = row->candidates;
  if (!sorted || candidates.size() < 2) return;
  const auto value = [&](int p) { return row->subtree[static_cast<size_t>(p)]; };
  const auto [low, high] = std::minmax_element(
      candidates.begin(), candidates.end(),
      [&](int a, int b) { return value(a) < value(b); });
  const Cost least = value(*low);
  const Cost span = value(*high) - least;
  // S takes few values within a row as a rule: then a count of each value
  // puts them in order, else a sort does.
  if (span > static_cast<Cost>(2 * candidates.size() + 64)) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](int a, int b) { return value(a) < value(b); });
    return;
  }
  std::vector<int> start(static_cast<size_t>(span) + 2, 0);
  for (const int p : candidates) ++start[static_cast<size_t>(value(p) - least) + 1];
  for (size_t v = 1; v < start.size(); ++v) start[v] += start[v - 1];
  std::vector<int> inOrder(candidates.size());
  for (const int p : candidates) {
    inOrder[static_cast<size_t>(start[static_cast<size_t>(value(p) - least)]++)] = p;
  }
  candidates.swap(inOrder);
}

// C of a domain leaf on gene leaf seed: the seed and its ancestors.
void LeafKeys(const KeyTable& genes, int seed, Row* row) {
  for (const node* z = genes[static_cast<size_t>(seed)]; z != nullptr;
       z = z->parent) {
    row->ownKeys.push_back(z->key);
  }
  row->keys = row->ownKeys;
}

// C(d) of every domain node, children first: a leaf's gene leaf and its
// ancestors, or the union of the children's.
void RowKeys(const DomainGeneCountInput& in, std::vector<Row>* rows) {
  for (size_t d = 0; d < rows->size(); ++d) {
    Row& row = (*rows)[d];
    if (in.domainLeft[d] == kNone) {
      LeafKeys(in.geneKeyTable, in.domainLeafGene[d], &row);
      continue;
    }
    const std::span<const int> a =
        (*rows)[static_cast<size_t>(in.domainLeft[d])].keys;
    const std::span<const int> b =
        (*rows)[static_cast<size_t>(in.domainRight[d])].keys;
    std::set_union(a.begin(), a.end(), b.begin(), b.end(),
                   std::back_inserter(row.ownKeys));
    row.keys = row.ownKeys;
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

// The row of a domain leaf on gene leaf seed, its keys made.
void LeafRow(const KeyTable& geneKeyTable, int seed, Row* row) {
  const node* leaf = geneKeyTable[static_cast<size_t>(seed)];
  for (const node* z = leaf; z != nullptr; z = z->parent) {
    row->ownExact.push_back(z == leaf ? 0 : kInf);
    row->leafExactCount.push_back(z == leaf ? OptimalCount(1)
                                            : OptimalCount());
    row->ownSubtree.push_back(leaf->depth - z->depth);
    row->leafSubtreeCount.push_back(OptimalCount(1));
  }
  row->UseOwn();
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
void ValueRow(const Context& ctx, const TransferScan& scan,
              const RowIndex& left, const RowIndex& right,
              DenseSubtree* denseLeft, DenseSubtree* denseRight,
              TransferScan::Row* scanRow, RowIndex* self, Row* row) {
  scan.PrepareRow(scanRow, {denseLeft->Fill(left.row()), &left.row().ownKeys},
                  {denseRight->Fill(right.row()), &right.row().ownKeys}, {},
                  ctx.threads);
  const size_t size = row->keys.size();
  row->ownExact.assign(size, kInf);
  row->ownSubtree.assign(size, kInf);
  row->UseOwn();
  row->transferTies.assign(size, 0);
  // A cell's E reads only the children's rows, so the cells of a large row
  // run in parallel (a small one is not worth waking the workers); the
  // subtree summary reads the row's own cells and comes after.
  const auto cells = [&](size_t, size_t begin, size_t end) {
    for (size_t p = begin; p < end; ++p) {
      const int g = row->keys[p];
      Cost best = kInf;
      VisitOptions(ctx, left.row(), right.row(), NearOf(ctx.genes, left, g),
                   NearOf(ctx.genes, right, g), g, kInf, false,
                   [&](Cost value, const Term&, const Term&, int, int) {
                     best = std::min(best, value);
                   });
      // The search keeps a transfer only below its bound; costs are whole
      // numbers, so "below best + 1" is "at most best".
      const TransferPick pick = scan.Pick(*scanRow, g, AddCost(best, 1));
      if (pick.cost < kInf) {
        best = pick.cost;
        row->transferTies[p] = 1;
      }
      row->ownExact[p] = best;
    }
  };
  if (size < kCellsForWorkers) {
    cells(0, 0, size);
  } else {
    ParallelFor(ctx.threads, size, kCellsPerChunk, cells);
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
    row->ownSubtree[p] = value;
  }
  self->Detach();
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

namespace {

// The gene family's shape by gene key.
Genes ShapeOf(const KeyTable& geneKeyTable) {
  Genes genes;
  genes.left.reserve(geneKeyTable.size());
  genes.right.reserve(geneKeyTable.size());
  genes.root.reserve(geneKeyTable.size());
  for (const node* g : geneKeyTable) {
    genes.left.push_back(g->isLeaf ? kNone : g->left->key);
    genes.right.push_back(g->isLeaf ? kNone : g->right->key);
    genes.root.push_back(g->root != nullptr ? g->root->key : g->key);
  }
  return genes;
}

// The domain tree as the count reads it.
struct DomainShape {
  const std::vector<int>& left;   // by domain key; -1 at a leaf
  const std::vector<int>& right;  // by domain key; -1 at a leaf
};

// Independent subtrees of the domain tree, for the passes of the count
// to run side by side: each part is the keys low .. root of a subtree
// (keys are post-order), above are the nodes in none of them.
struct Split {
  std::vector<std::pair<size_t, size_t>> parts;  // first and last key
  std::vector<char> inPart;                       // by domain key
};

// A subtree with fewer nodes is not split further.
constexpr size_t kLeastSplitNodes = 64;
// Parts per thread, so that uneven ones still finish close together.
constexpr size_t kPartsPerThread = 4;

Split SplitDomain(const DomainShape& domain, int threads) {
  const size_t n = domain.left.size();
  std::vector<size_t> low(n);
  for (size_t d = 0; d < n; ++d) {
    low[d] = domain.left[d] == kNone
                 ? d
                 : low[static_cast<size_t>(domain.left[d])];
  }
  const auto nodes = [&](size_t x) { return x - low[x] + 1; };
  std::vector<size_t> roots{n - 1};
  const size_t wanted =
      threads > 1 ? static_cast<size_t>(threads) * kPartsPerThread : 1;
  while (roots.size() < wanted) {
    const auto most = std::max_element(
        roots.begin(), roots.end(),
        [&](size_t a, size_t b) { return nodes(a) < nodes(b); });
    const size_t x = *most;
    if (nodes(x) < kLeastSplitNodes || domain.left[x] == kNone) break;
    *most = static_cast<size_t>(domain.left[x]);
    roots.push_back(static_cast<size_t>(domain.right[x]));
  }
  Split split;
  split.inPart.assign(n, 0);
  for (const size_t x : roots) {
    split.parts.push_back({low[x], x});
    std::fill(split.inPart.begin() + static_cast<long>(low[x]),
              split.inPart.begin() + static_cast<long>(x) + 1, 1);
  }
  // Largest first.
  std::sort(split.parts.begin(), split.parts.end(),
            [](const auto& a, const auto& b) {
              return a.second - a.first > b.second - b.first;
            });
  return split;
}

// visit(d) on every domain key, parents before children: the nodes above
// the parts, then each part on a thread of its own.
template <typename Visit>
void EachTopDown(const Split& split, int threads, const Visit& visit) {
  for (size_t d = split.inPart.size(); d-- > 0;) {
    if (!split.inPart[d]) visit(d);
  }
  ParallelFor(threads, split.parts.size(), 1,
              [&](size_t, size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i) {
                  const auto [first, last] = split.parts[i];
                  for (size_t d = last + 1; d-- > first;) visit(d);
                }
              });
}

// visit(d) on every domain key, children before parents.
template <typename Visit>
void EachBottomUp(const Split& split, int threads, const Visit& visit) {
  ParallelFor(threads, split.parts.size(), 1,
              [&](size_t, size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i) {
                  const auto [first, last] = split.parts[i];
                  for (size_t d = first; d <= last; ++d) visit(d);
                }
              });
  for (size_t d = 0; d < split.inPart.size(); ++d) {
    if (!split.inPart[d]) visit(d);
  }
}

// From rows whose keys, E and S are made (leaves whole): the marks, the
// counts of the marked cells and, with printed, the supports. Throws
// std::bad_alloc.
// Marks the target of one option in a child's row; a summary newly
// marked goes on the heap of the summaries still to spread.
void Mark(Row* row, const Target& t) {
  if (t.position < 0) return;
  Cell& c = row->Use(static_cast<size_t>(t.position));
  (t.exact ? c.exact : c.subtree) = true;
}

// Hands a row's marked subtree summaries down, parents first: to the cell
// itself when E reaches S, and to each gene child's summary one lost edge
// below that reaches it.
void SpreadMarks(const Genes& genes, const SortedIndex& index, Row* row) {
  std::vector<int> heap;
  for (const Cell& c : row->cells) {
    if (c.subtree) heap.push_back(c.position);
  }
  std::make_heap(heap.begin(), heap.end());
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end());
    const size_t p = static_cast<size_t>(heap.back());
    heap.pop_back();
    Cell& cell = *row->CellAt(p);
    if (cell.spread) continue;
    cell.spread = true;
    const Cost value = row->subtree[p];
    if (value >= kInf) continue;
    if (row->exact[p] == value) cell.exact = true;
    cell.own = NearOf(genes, index, row->keys[p]);
    // Use below may move the cells: cell is not read past here.
    for (const int q : {cell.own.gl, cell.own.gr}) {
      if (q < 0 ||
          AddCost(row->subtree[static_cast<size_t>(q)], kEdgeLoss) != value) {
        continue;
      }
      Cell& below = row->Use(static_cast<size_t>(q));
      if (!below.subtree) {
        below.subtree = true;
        heap.push_back(q);
        std::push_heap(heap.begin(), heap.end());
      }
    }
  }
}

// The positions of a row's cells marked through the summary, rising.
std::vector<int> SubtreeCells(const Row& row) {
  std::vector<int> out;
  for (const Cell& c : row.cells) {
    if (c.subtree) out.push_back(c.position);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// From rows whose keys, E and S are made (leaves whole): the marks, the
// counts of the marked cells and, with printed, the supports. Throws
// std::bad_alloc.
bool CountFromValues(const Context& ctx, const DomainShape& domain,
                     const std::vector<PrintedDomainEvent>& printed,
                     std::vector<Row>* rowsIn, DomainGeneCount* result,
                     std::string* err) {
  std::vector<Row>& rows = *rowsIn;
  const size_t n = rows.size();
  const Genes& genes = ctx.genes;
  const std::vector<int>& domainLeft = domain.left;
  const std::vector<int>& domainRight = domain.right;
  const Split split = SplitDomain(domain, ctx.threads);
  // Inside a part, a row's cells stay on its thread.
  const int threadsPerNode = split.parts.size() > 1 ? 1 : ctx.threads;
  // With placements that climb, no weight is below the cheaper transfer
  // cost, and the transfers of a cell stop at a bound of S.
  const bool bounded = ctx.weights.ExtraLosses().UsesPrefixSums();
  const Cost leastWeight = std::min(ctx.weights.Dta(), ctx.weights.Dtb());

  Row& top = rows[n - 1];
  Cost minimum = kInf;
  for (const Cost v : top.exact) minimum = std::min(minimum, v);
  result->minimum = minimum;
  if (minimum >= kInf) return true;
  for (size_t p = 0; p < top.keys.size(); ++p) {
    if (top.exact[p] == minimum) top.Use(p).exact = true;
  }

  // The cells that co-optimal reconciliations use, parents first.
  const auto markNode = [&](size_t d) {
    SortedIndex left;
    SortedIndex right;
    SortedIndex self;
    Row& row = rows[d];
    self.Attach(&row);
    SpreadMarks(genes, self, &row);
    self.Detach();
    if (domainLeft[d] == kNone) return;
    Row& leftRow = rows[static_cast<size_t>(domainLeft[d])];
    Row& rightRow = rows[static_cast<size_t>(domainRight[d])];
    left.Attach(&leftRow);
    right.Attach(&rightRow);
    // A moving child's candidates need S at most the cell's value less the
    // staying child's S and the least weight.
    Cost leftBound = 0;
    Cost rightBound = 0;
    for (Cell& c : row.cells) {
      if (!c.exact) continue;
      const size_t p = static_cast<size_t>(c.position);
      const int g = row.keys[p];
      c.nearLeft = NearOf(genes, left, g);
      c.nearRight = NearOf(genes, right, g);
      const Cost value = row.exact[p];
      const auto hereOf = [](const Row& staying, int at) {
        return at < 0 ? kInf : staying.subtree[static_cast<size_t>(at)];
      };
      const Cost rightHere = hereOf(rightRow, c.nearRight.g);
      const Cost leftHere = hereOf(leftRow, c.nearLeft.g);
      if (rightHere < kInf) leftBound = std::max(leftBound, value - rightHere);
      if (leftHere < kInf) rightBound = std::max(rightBound, value - leftHere);
    }
    FinishCandidates(genes, leftBound - leastWeight, bounded, &leftRow);
    FinishCandidates(genes, rightBound - leastWeight, bounded, &rightRow);
    for (size_t i = 0; i < row.cells.size(); ++i) {
      if (!row.cells[i].exact) continue;
      const size_t p = static_cast<size_t>(row.cells[i].position);
      const Cost value = row.exact[p];
      const Cell& c = row.cells[i];
      VisitOptions(ctx, leftRow, rightRow, c.nearLeft, c.nearRight,
                   row.keys[p], value, row.TransfersMayTie(p),
                   [&](Cost v, const Term& l, const Term& r, int, int) {
                     if (v != value) return;
                     Mark(&leftRow, l.target);
                     Mark(&rightRow, r.target);
                   });
    }
    left.Detach();
    right.Detach();
  };
  EachTopDown(split, ctx.threads, markNode);

  // Their counts, children first.
  const auto countNode = [&](size_t d) {
    if (domainLeft[d] == kNone) return;
    Row& row = rows[d];
    const Row& leftRow = rows[static_cast<size_t>(domainLeft[d])];
    const Row& rightRow = rows[static_cast<size_t>(domainRight[d])];
    const auto cells = [&](size_t, size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        Cell& c = row.cells[i];
        if (!c.exact) continue;
        const size_t p = static_cast<size_t>(c.position);
        const Cost value = row.exact[p];
        OptimalCount count;
        VisitOptions(ctx, leftRow, rightRow, c.nearLeft, c.nearRight,
                     row.keys[p], value, row.TransfersMayTie(p),
                     [&](Cost v, const Term& l, const Term& r, int, int) {
                       if (v == value) count += l.count * r.count;
                     });
        c.exactCount = count;
      }
    };
    if (row.cells.size() < kCellsForWorkers) {
      cells(0, 0, row.cells.size());
    } else {
      ParallelFor(threadsPerNode, row.cells.size(), kCellsPerChunk, cells);
    }
    for (const int q : SubtreeCells(row)) {  // children before parents
      const size_t p = static_cast<size_t>(q);
      Cell& c = *row.CellAt(p);
      MinCount summary;
      summary.Offer(row.exact[p], row.ExactCount(p));
      for (const int below : {c.own.gl, c.own.gr}) {
        if (below < 0) continue;
        const size_t b = static_cast<size_t>(below);
        summary.Offer(AddCost(row.subtree[b], kEdgeLoss), row.SubtreeCount(b));
      }
      c.subtreeCount = summary.count;
    }
  };
  EachBottomUp(split, ctx.threads, countNode);
  MinCount rootBest;
  for (size_t p = 0; p < top.keys.size(); ++p) {
    rootBest.Offer(top.exact[p], top.ExactCount(p));
  }
  result->total = rootBest.count;
  if (printed.empty()) return true;
  if (printed.size() != n) {
    *err = "the printed events do not match the domain tree";
    return false;
  }

  // Top-down, parents before children (falling domain keys).
  result->support.assign(n, OptimalCount());
  for (size_t p = 0; p < top.keys.size(); ++p) {
    if (top.exact[p] == minimum) top.CellAt(p)->exactShare = OptimalCount(1);
  }
  const auto addShare = [](Row* row, const Target& t, OptimalCount amount) {
    if (t.position < 0 || amount.IsZero()) return;
    Cell* c = row->CellAt(static_cast<size_t>(t.position));
    (t.exact ? c->exactShare : c->subtreeShare) += amount;
  };
  const auto outNode = [&](size_t d) {
    SortedIndex self;
    Row& row = rows[d];
    self.Attach(&row);
    // The summaries' shares go to the cells that reach them, parents first.
    const std::vector<int> summaries = SubtreeCells(row);
    for (auto it = summaries.rbegin(); it != summaries.rend(); ++it) {
      const size_t p = static_cast<size_t>(*it);
      Cell& c = *row.CellAt(p);
      const OptimalCount share = c.subtreeShare;
      if (share.IsZero() || row.subtree[p] >= kInf) continue;
      if (row.exact[p] == row.subtree[p]) c.exactShare += share;
      for (const int q : {c.own.gl, c.own.gr}) {
        if (q >= 0 &&
            AddCost(row.subtree[static_cast<size_t>(q)], kEdgeLoss) ==
                row.subtree[p]) {
          row.CellAt(static_cast<size_t>(q))->subtreeShare += share;
        }
      }
    }
    const PrintedDomainEvent& shown = printed[d];
    if (domainLeft[d] == kNone) {
      const int p = self.Pos(shown.geneKey);
      const Cell* c = p < 0 ? nullptr : row.CellAt(static_cast<size_t>(p));
      if (c != nullptr && shown.event == 0 &&
          row.exact[static_cast<size_t>(p)] == 0) {
        result->support[d] = c->exactShare;
      }
      self.Detach();
      return;
    }
    const size_t dl = static_cast<size_t>(domainLeft[d]);
    const size_t dr = static_cast<size_t>(domainRight[d]);
    for (const Cell& c : row.cells) {
      const OptimalCount here = c.exactShare;
      const size_t p = static_cast<size_t>(c.position);
      const Cost value = row.exact[p];
      if (here.IsZero() || value >= kInf) continue;
      const int g = row.keys[p];
      const bool isShown = g == shown.geneKey;
      OptimalCount shownCount;
      VisitOptions(
          ctx, rows[dl], rows[dr], c.nearLeft, c.nearRight, g, value,
          row.TransfersMayTie(p),
          [&](Cost v, const Term& l, const Term& r, int event,
              int recipient) {
            if (v != value) return;
            addShare(&rows[dl], l.target, here * r.count);
            addShare(&rows[dr], r.target, here * l.count);
            if (isShown && event == shown.event &&
                (recipient == kNone || recipient == shown.recipientKey)) {
              shownCount += l.count * r.count;
            }
          });
      if (isShown) result->support[d] = here * shownCount;
    }
    self.Detach();
    // This row is no longer read: its parent is done and its children
    // keep their own rows.
    rows[d] = Row();
  };
  EachTopDown(split, ctx.threads, outNode);
  return true;
}

std::uint64_t CountLimitRefusal(std::uint64_t cells, std::uint64_t needed,
                                std::uint64_t limit, std::string* err) {
  *err = RunMemoryBudget().Refuse(
      "counting its co-optimal reconciliations (" + std::to_string(cells) +
      " cells) needs about " + std::to_string(needed) + " bytes (" +
      std::to_string((needed + kMiB - 1) / kMiB) +
      " MiB), more than the memory limit of " + std::to_string(limit) +
      " bytes (" + std::to_string(limit / kMiB) +
      " MiB); raise the limit with -maxmem MiB");
  return needed;
}

std::string RowsRefusal(size_t geneCount, size_t n) {
  return "cannot allocate the rows of the co-optimal count (" +
         std::to_string(geneCount) + " gene nodes, " + std::to_string(n) +
         " domain nodes)";
}

}  // namespace

bool CountDomainGene(const DomainGeneCountInput& in,
                     const std::vector<PrintedDomainEvent>& printed,
                     DomainGeneCount* result, std::string* err) {
  *result = DomainGeneCount();
  if (!CheckInput(in, err)) return false;
  const size_t n = in.domainLeft.size();
  const size_t geneCount = in.geneKeyTable.size();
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
    CountLimitRefusal(cells, needed, in.memoryLimitBytes, err);
    return false;
  }
  try {
    const Genes genes = ShapeOf(in.geneKeyTable);
    const TransferWeights weights(in.geneKeyTable, *in.speciesKeyTable,
                                  in.DTA, in.DTB, in.threads);
    const TransferScan scan(in.geneKeyTable, *in.speciesKeyTable, in.DTA,
                            in.DTB, nullptr, in.threads);
    const Context ctx{in.DD, genes, weights, in.threads};
    {
      RowIndex left(geneCount);
      RowIndex right(geneCount);
      RowIndex self(geneCount);
      DenseSubtree denseLeft(geneCount);
      DenseSubtree denseRight(geneCount);
      TransferScan::Row scanRow;
      for (size_t d = 0; d < n; ++d) {  // post-order: children first
        if (in.domainLeft[d] == kNone) {
          LeafRow(in.geneKeyTable, in.domainLeafGene[d], &rows[d]);
          continue;
        }
        left.Attach(&rows[static_cast<size_t>(in.domainLeft[d])]);
        right.Attach(&rows[static_cast<size_t>(in.domainRight[d])]);
        ValueRow(ctx, scan, left, right, &denseLeft, &denseRight, &scanRow,
                 &self, &rows[d]);
      }
    }
    return CountFromValues(ctx, {in.domainLeft, in.domainRight}, printed,
                           &rows, result, err);
  } catch (const std::bad_alloc&) {
    *err = RowsRefusal(geneCount, n);
    return false;
  }
}

bool CountDomainGeneFromTables(const DomainGeneTables& tables,
                               const KeyTable& domainKeyTable,
                               const KeyTable& geneKeyTable,
                               const KeyTable& speciesKeyTable,
                               const EventCosts& costs,
                               const ExtraLossIndex* index,
                               const std::vector<PrintedDomainEvent>& printed,
                               std::uint64_t memoryLimitBytes, int threads,
                               DomainGeneCount* result, std::string* err) {
  *result = DomainGeneCount();
  const size_t n = domainKeyTable.size();
  const size_t geneCount = geneKeyTable.size();
  if (n == 0 || geneCount == 0 || tables.rowOfDomainKey.size() != n ||
      tables.seedKeyOfDomainKey.size() != n) {
    *err = "the domain or gene arrays of the count are empty or uneven";
    return false;
  }
  if (costs.DD < 0 || costs.DTA < 0 || costs.DTB < 0) {
    *err = "domain event costs must be 0 or more";
    return false;
  }
  std::uint64_t cells = 0;
  for (size_t d = 0; d < n; ++d) {
    const int r = tables.rowOfDomainKey[d];
    if (r >= 0) {
      const DomainGeneTables::StoredRow& stored =
          tables.rows[static_cast<size_t>(r)];
      if (stored.exact == nullptr || stored.subtree == nullptr) {
        *err = "the tables of the fill kept no costs";
        return false;
      }
      cells += stored.size;
    } else {
      const int seed = tables.seedKeyOfDomainKey[d];
      if (seed < 0 || static_cast<size_t>(seed) >= geneCount) {
        *err = "domain leaf " + std::to_string(d) + " is on no gene leaf";
        return false;
      }
      cells += static_cast<std::uint64_t>(
          geneKeyTable[static_cast<size_t>(seed)]->depth + 1);
    }
  }
  // The keys, E and S are the fill's, which leaves the counts, marks and
  // candidates of each cell and the shares of the supports.
  constexpr std::uint64_t kPerCell =
      sizeof(int) + 2 + sizeof(OptimalCount) * 4;
  const std::uint64_t needed = cells * kPerCell + geneCount * 3 * sizeof(int);
  if (needed > memoryLimitBytes) {
    CountLimitRefusal(cells, needed, memoryLimitBytes, err);
    return false;
  }
  try {
    std::vector<int> domainLeft(n, kNone);
    std::vector<int> domainRight(n, kNone);
    std::vector<Row> rows(n);
    for (size_t d = 0; d < n; ++d) {
      const node* x = domainKeyTable[d];
      const int r = tables.rowOfDomainKey[d];
      if (x->isLeaf || r < 0) {
        LeafKeys(geneKeyTable, tables.seedKeyOfDomainKey[d], &rows[d]);
        LeafRow(geneKeyTable, tables.seedKeyOfDomainKey[d], &rows[d]);
        continue;
      }
      domainLeft[d] = x->left->key;
      domainRight[d] = x->right->key;
      const DomainGeneTables::StoredRow& stored =
          tables.rows[static_cast<size_t>(r)];
      rows[d].keys = {stored.keys, stored.size};
      rows[d].exact = {stored.exact, stored.size};
      rows[d].subtree = {stored.subtree, stored.size};
    }
    const Genes genes = ShapeOf(geneKeyTable);
    const TransferWeights weights =
        index != nullptr
            ? TransferWeights(geneKeyTable, *index, costs.DTA, costs.DTB)
            : TransferWeights(geneKeyTable, speciesKeyTable, costs.DTA,
                              costs.DTB, threads);
    const Context ctx{costs.DD, genes, weights, threads};
    return CountFromValues(ctx, {domainLeft, domainRight}, printed, &rows,
                           result, err);
  } catch (const std::bad_alloc&) {
    *err = RowsRefusal(geneCount, n);
    return false;
  }
}

}  // namespace trirec
