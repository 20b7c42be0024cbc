// The domain-gene dynamic program.
//
// Cell (d, g): E(d, g), the least cost of d's subtree with d placed exactly
// on gene node g; S(d, g), the least E(d, z) + depth(z) - depth(g) over the
// gene nodes z of g's subtree, reached at K(d, g). Options of an internal d,
// tried in this order, each later one taken only when strictly cheaper:
// co-divergence (straight pairing, unless the crossed one is strictly
// cheaper), the nine duplication options 1 to 9 (or the one duplication on a
// gene leaf), then the transfers by increasing candidate key. In the subtree
// summary g wins a tie against its left subtree and the right subtree wins a
// tie against both.
//
// Rows. A row of E and S has one entry per gene key. Row d reads only the
// rows of its two children, so each cost row lives from its computation
// until its parent's row is done; the walk computes the child that needs
// more rows first, so O(log n) rows are alive at once. Leaf rows are written
// out from their seed when their parent needs them. What the traceback
// needs per cell, the choice, K and the recipient, is kept in
// DomainGeneTables (9 bytes per cell of an internal row).
//
// Within a row, E(d, g) and the cell's choice depend on the children's rows
// only; only the subtree summary reads other cells of the same row, and it
// runs after all of them. So the cells of one row may be computed in any
// order, or in parallel across gene nodes.
//
// Transfer scan of cell (d, g), g internal. With w(i) the weight of
// candidate i (DTA or DTB plus ExtraLoss(g, i), the sentinel when skipped),
//   cost(i) = w(i) + min(S(dl, g) + S(dr, i), S(dl, i) + S(dr, g))
//           = min(a(i), b(i)),  a(i) = S(dl, g) + w(i) + S(dr, i),
//                               b(i) = S(dr, g) + w(i) + S(dl, i).
// The first i with the least cost is what the literal scan keeps. Let iA be
// the first i with the least a, iB the first with the least b, and
// m = min(a(iA), b(iB)). Every i below min(iA, iB) has a(i) > m and
// b(i) > m, so the kept candidate is iA when a(iA) < b(iB), iB when
// b(iB) < a(iA), and the smaller of the two on equal minima. The left child
// stays on g's side exactly when a equals m at the kept candidate: when
// a(iA) < b(iB), or when they are equal and iA <= iB (at iA = iB the tie
// T1 = T2 keeps the left child on g's side). The two minima are two plain
// reductions over contiguous 32-bit arrays; the indices are looked for only
// when a transfer wins the cell. Leaves are never candidates and never
// donors: ExtraLoss makes such a transfer cost the sentinel, which never
// wins.

#include "reconcile/DomainGeneProgram.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "reconcile/ScanDispatch.h"
#include "reconcile/TransferWeights.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

constexpr int kNoIndex = INT_MAX;
constexpr Cost kEdgeLoss = 1;  // per lost gene edge, whatever -DL says
constexpr std::int32_t kCap = TransferWeights::kWeightCap;

struct RowView {
  const Cost* exact;
  const Cost* subtree;
};

Cost TermValue(ChildPlace t, const RowView& child, int k, int gl, int gr) {
  switch (t) {
    case ChildPlace::OnG:
      return child.exact[k];
    case ChildPlace::UnderLeft:
      return AddCost(child.subtree[gl], kEdgeLoss);
    case ChildPlace::UnderRight:
      return AddCost(child.subtree[gr], kEdgeLoss);
  }
  return kInf;
}

// The two minima of the transfer scan: over i of w[i] + a[i] and of
// w[i] + b[i]. Entries are capped so that no sum overflows.
TRIREC_SCAN_DISPATCH void MinimaOfSums(
    const std::int32_t* w, const std::int32_t* a, const std::int32_t* b,
    int count, std::int32_t* minA, std::int32_t* minB) {
  std::int32_t ma = INT32_MAX;
  std::int32_t mb = INT32_MAX;
  for (int i = 0; i < count; ++i) {
    ma = std::min(ma, w[i] + a[i]);
    mb = std::min(mb, w[i] + b[i]);
  }
  *minA = ma;
  *minB = mb;
}

int FirstIndexOfSum(const std::int32_t* w, const std::int32_t* a, int count,
                    std::int32_t value) {
  for (int i = 0; i < count; ++i) {
    if (w[i] + a[i] == value) return i;
  }
  assert(false && "the minimum was taken over these entries");
  return kNoIndex;
}

// A cost row's entries over the internal gene keys, capped for the 32-bit
// scan, with their minimum and whether every finite one is small.
struct CompactRow {
  std::vector<std::int32_t> values;
  Cost minimum = kInf;
  bool small = true;

  void Fill(const Cost* subtree, const TransferWeights& weights) {
    const int count = weights.InternalCount();
    values.resize(static_cast<size_t>(count));
    minimum = kInf;
    small = true;
    for (int j = 0; j < count; ++j) {
      const Cost v = subtree[weights.InternalKey(j)];
      values[static_cast<size_t>(j)] =
          static_cast<std::int32_t>(std::clamp<Cost>(v, -kCap, kCap));
      minimum = std::min(minimum, v);
      if (v < kInf && (v >= TransferWeights::kSmallLimit || v < 0)) {
        small = false;
      }
    }
  }
};

// Everything one row's cells read and write.
struct RowContext {
  DomainGeneTables* tables;
  const KeyTable& genes;
  const TransferWeights& weights;
  size_t rowBase;  // internal row of d times the row length
  RowView left;    // row of d's left child
  RowView right;   // row of d's right child
  const CompactRow& leftCompact;
  const CompactRow& rightCompact;
  // Every finite value small and none negative: the 32-bit scan is exact.
  bool fast;
  Cost dd;
  Cost* exact;    // row d being written
  Cost* subtree;  // row d being written
  std::vector<std::int32_t>* weightScratch;
};

struct TransferPick {
  Cost cost = kInf;
  int candidate = kNoIndex;  // internal index
  bool leftStays = true;
};

// Combines the two minima under the literal scan's order (see the top).
TransferPick Combine(Cost a, int iA, Cost b, int iB) {
  TransferPick pick;
  pick.leftStays = a < b || (a == b && iA <= iB);
  pick.cost = pick.leftStays ? a : b;
  pick.candidate = pick.leftStays ? iA : iB;
  return pick;
}

// Transfer scan in 32 bits; exact because every finite entry is small, so a
// capped sum stands for a sentinel term.
TransferPick FastTransferScan(const RowContext& ctx, int donor, Cost leftHere,
                              Cost rightHere, Cost best) {
  const int count = ctx.weights.InternalCount();
  const std::int32_t* w = ctx.weights.Row(donor, ctx.weightScratch);
  const std::int32_t* leftS = ctx.leftCompact.values.data();
  const std::int32_t* rightS = ctx.rightCompact.values.data();
  std::int32_t minA = 0;
  std::int32_t minB = 0;
  MinimaOfSums(w, rightS, leftS, count, &minA, &minB);
  const Cost a = minA >= kCap ? kInf : AddCost(leftHere, minA);
  const Cost b = minB >= kCap ? kInf : AddCost(rightHere, minB);
  if (!(std::min(a, b) < best)) return {};
  const int iA = a <= b ? FirstIndexOfSum(w, rightS, count, minA) : kNoIndex;
  const int iB = b <= a ? FirstIndexOfSum(w, leftS, count, minB) : kNoIndex;
  return Combine(a, iA, b, iB);
}

// The same scan in full precision, for rows holding values too large for
// the 32-bit scan.
TransferPick ExactTransferScan(const RowContext& ctx, int donor, Cost leftHere,
                               Cost rightHere, Cost best) {
  const int count = ctx.weights.InternalCount();
  Cost minA = kInf;
  Cost minB = kInf;
  int iA = kNoIndex;
  int iB = kNoIndex;
  for (int j = 0; j < count; ++j) {
    const Cost w = ctx.weights.Exact(donor, j);
    const int key = ctx.weights.InternalKey(j);
    const Cost a = AddCost(w, ctx.right.subtree[key]);
    const Cost b = AddCost(w, ctx.left.subtree[key]);
    if (a < minA) {
      minA = a;
      iA = j;
    }
    if (b < minB) {
      minB = b;
      iB = j;
    }
  }
  const Cost a = iA == kNoIndex ? kInf : AddCost(leftHere, minA);
  const Cost b = iB == kNoIndex ? kInf : AddCost(rightHere, minB);
  if (!(std::min(a, b) < best)) return {};
  return Combine(a, a <= b ? iA : kNoIndex, b, b <= a ? iB : kNoIndex);
}

// E(d, g) and the cell's choice; reads only the children's rows.
void ComputeCell(const RowContext& ctx, int k) {
  const node* g = ctx.genes[static_cast<size_t>(k)];
  Cost best = kInf;
  CellChoice choice = CellChoice::None;
  int recipient = kUnset;
  if (g->isLeaf) {
    const Cost v = AddCost(ctx.dd, ctx.left.exact[k], ctx.right.exact[k]);
    if (v < best) {
      best = v;
      choice = CellChoice::DuplicationOnLeaf;
    }
  } else {
    const int gl = g->left->key;
    const int gr = g->right->key;
    const Cost straight = AddCost(ctx.left.subtree[gl], ctx.right.subtree[gr]);
    const Cost crossed = AddCost(ctx.left.subtree[gr], ctx.right.subtree[gl]);
    // Co-divergence replaces the initial value whatever it is.
    if (straight <= crossed) {
      best = straight;
      choice = CellChoice::CoDivergenceStraight;
    } else {
      best = crossed;
      choice = CellChoice::CoDivergenceCrossed;
    }
    for (int o = 0; o < kDuplicationOptionCount; ++o) {
      const DuplicationOption& option = kDuplicationOptions[o];
      const Cost v =
          AddCost(ctx.dd, TermValue(option.left, ctx.left, k, gl, gr),
                  TermValue(option.right, ctx.right, k, gl, gr));
      if (v < best) {
        best = v;
        choice = DuplicationChoice(o);
      }
    }

    const int donor = ctx.weights.InternalIndex(k);
    const Cost leftHere = ctx.left.subtree[k];
    const Cost rightHere = ctx.right.subtree[k];
    // With no negative value anywhere (the fast case), no candidate can
    // beat these bounds, so skipping the scan keeps the result.
    const Cost rowMinimum = ctx.weights.RowMinimum(donor);
    const Cost boundA =
        AddCost(leftHere, AddCost(rowMinimum, ctx.rightCompact.minimum));
    const Cost boundB =
        AddCost(rightHere, AddCost(rowMinimum, ctx.leftCompact.minimum));
    if (!ctx.fast || boundA < best || boundB < best) {
      const TransferPick pick =
          ctx.fast ? FastTransferScan(ctx, donor, leftHere, rightHere, best)
                   : ExactTransferScan(ctx, donor, leftHere, rightHere, best);
      if (pick.cost < best) {
        best = pick.cost;
        choice = pick.leftStays ? CellChoice::TransferLeftStays
                                : CellChoice::TransferRightStays;
        recipient = ctx.weights.InternalKey(pick.candidate);
      }
    }
  }
  const size_t cell = ctx.rowBase + static_cast<size_t>(k);
  ctx.exact[k] = best;
  ctx.tables->choice[cell] = choice;
  ctx.tables->recipientKey[cell] = recipient;
}

// S(d, g) and K(d, g); the children's cells of the same row come first.
void SummarizeCell(const RowContext& ctx, int k) {
  const node* g = ctx.genes[static_cast<size_t>(k)];
  std::int32_t* keys = &ctx.tables->subtreeKey[ctx.rowBase];
  Cost value = ctx.exact[k];
  int key = k;
  if (!g->isLeaf) {
    const int gl = g->left->key;
    const int gr = g->right->key;
    const Cost viaLeft = AddCost(ctx.subtree[gl], kEdgeLoss);
    if (!(value <= viaLeft)) {
      value = viaLeft;
      key = keys[gl];
    }
    const Cost viaRight = AddCost(ctx.subtree[gr], kEdgeLoss);
    if (viaRight <= value) {
      value = viaRight;
      key = keys[gr];
    }
  }
  ctx.subtree[k] = value;
  keys[k] = key;
}

// Fills the cells (d, z) for every z of the subtree of g.
void MaxPostorderGene(const RowContext& ctx, const node* g) {
  const int lo = lowestkey(g);
  const int hi = g->key;
  for (int k = lo; k <= hi; ++k) ComputeCell(ctx, k);
  // Keys are post-order, so rising keys meet children before parents.
  for (int k = lo; k <= hi; ++k) SummarizeCell(ctx, k);
}

struct CostRow {
  std::vector<Cost> exact;
  std::vector<Cost> subtree;
};

// The seeded row of a domain leaf placed on gene key seed.
void WriteLeafRow(int seed, const KeyTable& genes, CostRow* row) {
  const size_t total = genes.size();
  row->exact.assign(total, kInf);
  row->subtree.assign(total, kInf);
  row->exact[static_cast<size_t>(seed)] = 0;
  const node* leaf = genes[static_cast<size_t>(seed)];
  for (const node* z = leaf; z != nullptr; z = z->parent) {
    row->subtree[static_cast<size_t>(z->key)] = leaf->depth - z->depth;
  }
}

// Cost rows in use; a released row is handed out again.
class RowPool {
 public:
  explicit RowPool(size_t rowLength) : rowLength_(rowLength) {}

  int Acquire() {
    if (free_.empty()) {
      rows_.push_back(
          {std::vector<Cost>(rowLength_), std::vector<Cost>(rowLength_)});
      return static_cast<int>(rows_.size()) - 1;
    }
    const int slot = free_.back();
    free_.pop_back();
    return slot;
  }
  void Release(int slot) { free_.push_back(slot); }
  CostRow& Row(int slot) { return rows_[static_cast<size_t>(slot)]; }
  size_t Bytes() const { return rows_.size() * 2 * rowLength_ * sizeof(Cost); }

 private:
  size_t rowLength_;
  std::vector<CostRow> rows_;
  std::vector<int> free_;
};

// Internal nodes of d's subtree, children before parents, the child whose
// subtree needs more live rows first (ties: left first). need(x) is the
// largest number of rows alive while x's subtree is filled.
std::vector<const node*> FillOrder(const node* d, size_t domainNodeCount) {
  std::vector<int> need(domainNodeCount, 0);
  std::vector<const node*> postorder;
  std::vector<std::pair<const node*, bool>> stack{{d, false}};
  while (!stack.empty()) {
    auto [x, expanded] = stack.back();
    stack.pop_back();
    if (x->isLeaf) continue;
    if (!expanded) {
      stack.push_back({x, true});
      stack.push_back({x->right, false});
      stack.push_back({x->left, false});
      continue;
    }
    postorder.push_back(x);
  }
  auto holds = [](const node* c) { return c->isLeaf ? 0 : 1; };
  auto needOf = [&](const node* c) {
    return need[static_cast<size_t>(c->key)];
  };
  for (const node* x : postorder) {
    const bool leftFirst = needOf(x->left) >= needOf(x->right);
    const node* first = leftFirst ? x->left : x->right;
    const node* second = leftFirst ? x->right : x->left;
    need[static_cast<size_t>(x->key)] =
        std::max({needOf(first), holds(first) + needOf(second),
                  holds(first) + holds(second) + 1});
  }

  std::vector<const node*> order;
  order.reserve(postorder.size());
  stack.push_back({d, false});
  while (!stack.empty()) {
    auto [x, expanded] = stack.back();
    stack.pop_back();
    if (x->isLeaf) continue;
    if (expanded) {
      order.push_back(x);
      continue;
    }
    const bool leftFirst = needOf(x->left) >= needOf(x->right);
    stack.push_back({x, true});
    stack.push_back({leftFirst ? x->right : x->left, false});
    stack.push_back({leftFirst ? x->left : x->right, false});
  }
  return order;
}

}  // namespace

bool MaxPostorderDomain(DomainGeneTables* tables, const tree& domainTree,
                        const std::vector<tree*>& geneTrees, int geneNodeTotal,
                        const node* d, const KeyTable& geneKeyTable,
                        const KeyTable& speciesKeyTable, int DTB, int DTA,
                        int DD, std::string* err) {
  if (d->isLeaf) return true;
  TransferWeights weights;
  if (!weights.Build(geneKeyTable, speciesKeyTable, DTA, DTB, err)) {
    return false;
  }
  const size_t rowLength = static_cast<size_t>(geneNodeTotal);
  const std::vector<const node*> order =
      FillOrder(d, static_cast<size_t>(domainTree.NodeCount()));

  RowPool pool(rowLength);
  std::vector<int> slotOf(static_cast<size_t>(domainTree.NodeCount()), kUnset);
  CostRow leftLeaf;
  CostRow rightLeaf;
  CompactRow leftCompact;
  CompactRow rightCompact;
  std::vector<std::int32_t> weightScratch;
  size_t leafBytes = 0;

  auto childRow = [&](const node* child, CostRow* leafRow) -> RowView {
    if (child->isLeaf) {
      WriteLeafRow(tables->seedKeyOfDomainKey[static_cast<size_t>(child->key)],
                   geneKeyTable, leafRow);
      return {leafRow->exact.data(), leafRow->subtree.data()};
    }
    CostRow& row = pool.Row(slotOf[static_cast<size_t>(child->key)]);
    return {row.exact.data(), row.subtree.data()};
  };

  try {
    for (const node* x : order) {
      const RowView left = childRow(x->left, &leftLeaf);
      const RowView right = childRow(x->right, &rightLeaf);
      leftCompact.Fill(left.subtree, weights);
      rightCompact.Fill(right.subtree, weights);
      const int slot = pool.Acquire();
      CostRow& out = pool.Row(slot);
      const RowContext ctx{
          tables,
          geneKeyTable,
          weights,
          static_cast<size_t>(
              tables->rowOfDomainKey[static_cast<size_t>(x->key)]) *
              rowLength,
          left,
          right,
          leftCompact,
          rightCompact,
          weights.AllSmall() && leftCompact.small && rightCompact.small,
          DD,
          out.exact.data(),
          out.subtree.data(),
          &weightScratch};
      for (const tree* t : geneTrees) MaxPostorderGene(ctx, t->root);
      for (const node* child : {x->left, x->right}) {
        if (!child->isLeaf)
          pool.Release(slotOf[static_cast<size_t>(child->key)]);
      }
      slotOf[static_cast<size_t>(x->key)] = slot;
      leafBytes = std::max(
          leafBytes, (leftLeaf.exact.capacity() + rightLeaf.exact.capacity()) *
                         2 * sizeof(Cost));
    }
  } catch (const std::bad_alloc&) {
    *err = "cannot allocate the working rows of the domain-gene program (" +
           std::to_string(rowLength) + " gene nodes)";
    return false;
  }
  const CostRow& top = pool.Row(slotOf[static_cast<size_t>(d->key)]);
  if (d == domainTree.root) tables->rootExactCost = top.exact;
  tables->peakWorkingBytes =
      pool.Bytes() + leafBytes + weights.Bytes() +
      (leftCompact.values.capacity() + rightCompact.values.capacity() +
       weightScratch.capacity()) *
          sizeof(std::int32_t);
  return true;
}

}  // namespace trirec
