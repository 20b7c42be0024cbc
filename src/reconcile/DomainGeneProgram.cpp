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
// DomainGeneTables for the cells that can be finite (see below).
//
// Within a row, E(d, g) and the cell's choice depend on the children's rows
// only; only the subtree summary reads other cells of the same row, and it
// runs after all of them. So the cells of one row may be computed in any
// order, or in parallel across gene nodes.
//
// Only cells on the ancestor paths of the placements of d's leaves can be
// finite: every option keeps at least one child on g or below it. A row's
// active keys are the union of its children's, and only those cells are
// computed; every other cell keeps the sentinel and no choice. The
// transfer options are TransferScan's.

#include "reconcile/DomainGeneProgram.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "parallel/ParallelFor.h"
#include "reconcile/TransferScan.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

constexpr Cost kEdgeLoss = 1;  // per lost gene edge, whatever -DL says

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

// Everything one row's cells read and write. Cells of different gene keys
// write disjoint entries, so any number of workers may share one context.
struct RowContext {
  DomainGeneTables::StoredRow* stored = nullptr;  // row d's kept cells
  const KeyTable* genes = nullptr;
  const TransferScan* scan = nullptr;
  const TransferScan::Row* scanRow = nullptr;  // prepared for row d
  const int* active = nullptr;                 // row d's active keys
  RowView left{};      // row of d's left child
  RowView right{};     // row of d's right child
  Cost dd = 0;
  Cost* exact = nullptr;    // row d being written
  Cost* subtree = nullptr;  // row d being written
  std::int32_t* keys = nullptr;  // K of row d by gene key, being written
  size_t threads = 1;  // that the row's cells are spread over
};

// E(d, g) and the cell's choice; reads only the children's rows.
void ComputeCell(const RowContext& ctx, size_t i) {
  const int k = ctx.active[i];
  const node* g = (*ctx.genes)[static_cast<size_t>(k)];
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

    const TransferPick pick = ctx.scan->Pick(*ctx.scanRow, k, best);
    if (pick.cost < best) {
      best = pick.cost;
      choice = pick.leftStays ? CellChoice::TransferLeftStays
                              : CellChoice::TransferRightStays;
      recipient = pick.recipient;
    }
  }
  ctx.exact[k] = best;
  if (ctx.stored->exact != nullptr) ctx.stored->exact[i] = best;
  ctx.stored->choice[i] = choice;
  ctx.stored->recipientKey[i] = recipient;
}

// S(d, g) and K(d, g); the children's cells of the same row come first.
void SummarizeCell(const RowContext& ctx, size_t i) {
  const int k = ctx.active[i];
  const node* g = (*ctx.genes)[static_cast<size_t>(k)];
  std::int32_t* keys = ctx.keys;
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
  if (ctx.stored->subtree != nullptr) ctx.stored->subtree[i] = value;
  keys[k] = key;
  ctx.stored->subtreeKey[i] = key;
}

// Cells per chunk of a row handed to one worker: a few chunks per thread,
// so that they finish close together, but no fewer cells than the least;
// a row of no more runs on the calling thread.
constexpr size_t kCellsPerChunk = 256;
constexpr size_t kLeastCellsPerChunk = 32;
constexpr size_t kChunksPerThread = 4;
// Cells per chunk of the subtree summary, before the chunk is stretched to
// the end of a gene tree.
constexpr size_t kSummaryCellsPerChunk = 1024;

// The first index at or after x whose gene tree differs from that of index
// x - 1 (gene trees hold contiguous keys).
size_t TreeBoundaryFrom(const RowContext& ctx, size_t cells, size_t x) {
  if (x == 0 || x >= cells) return std::min(x, cells);
  const int top = (*ctx.genes)[static_cast<size_t>(ctx.active[x - 1])]
                      ->root->key;
  return static_cast<size_t>(
      std::upper_bound(ctx.active + x, ctx.active + cells, top) - ctx.active);
}

// One domain row: every active cell's E and choice, in parallel across gene
// nodes, then the subtree summary, which reads other cells of the row.
void FillRow(const RowContext& ctx, size_t cells) {
  const size_t threads = ctx.threads;
  const int budget = static_cast<int>(threads);
  const size_t grain =
      std::clamp(cells / (threads * kChunksPerThread), kLeastCellsPerChunk,
                 kCellsPerChunk);
  ParallelFor(budget, cells, threads == 1 ? cells : grain,
              [&](size_t, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) ComputeCell(ctx, i);
  });
  // Keys are post-order, so rising keys meet children before parents; a
  // summary reads only cells of its own gene tree, so chunks cut where gene
  // trees end are independent.
  ParallelFor(budget, cells, kSummaryCellsPerChunk,
              [&](size_t, size_t begin, size_t end) {
    const size_t last = TreeBoundaryFrom(ctx, cells, end);
    for (size_t i = TreeBoundaryFrom(ctx, cells, begin); i < last; ++i) {
      SummarizeCell(ctx, i);
    }
  });
}

// A cost row: E and S by gene key, the sentinel at every key but the
// active ones.
struct CostRow {
  std::vector<Cost> exact;
  std::vector<Cost> subtree;
  std::vector<std::int32_t> keys;  // K, internal rows only
  std::vector<int> active;         // ascending

  explicit CostRow(size_t length)
      : exact(length, kInf), subtree(length, kInf), keys(length, kUnset) {}
  void Clear() {
    for (int k : active) {
      exact[static_cast<size_t>(k)] = kInf;
      subtree[static_cast<size_t>(k)] = kInf;
      keys[static_cast<size_t>(k)] = kUnset;
    }
    active.clear();
  }
  size_t Bytes() const {
    return (exact.capacity() + subtree.capacity()) * sizeof(Cost) +
           (keys.capacity() + active.capacity()) * sizeof(int);
  }
};

// The seeded row of a domain leaf placed on gene key seed: finite on the
// seed and its ancestors, whose keys rise from the seed up.
void WriteLeafRow(int seed, const KeyTable& genes, CostRow* row) {
  row->Clear();
  row->exact[static_cast<size_t>(seed)] = 0;
  const node* leaf = genes[static_cast<size_t>(seed)];
  for (const node* z = leaf; z != nullptr; z = z->parent) {
    row->subtree[static_cast<size_t>(z->key)] = leaf->depth - z->depth;
    row->active.push_back(z->key);
  }
}

// Cleared rows that were handed over and read, for any worker to take
// again: a row's memory is then written once per domain tree, not once per
// handover.
class RowBank {
 public:
  std::unique_ptr<CostRow> Take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (rows_.empty()) return nullptr;
    std::unique_ptr<CostRow> row = std::move(rows_.back());
    rows_.pop_back();
    return row;
  }
  void Give(std::unique_ptr<CostRow> row) {
    row->Clear();
    const std::lock_guard<std::mutex> lock(mutex_);
    rows_.push_back(std::move(row));
  }
  size_t Bytes() const {
    size_t bytes = 0;
    for (const auto& row : rows_) bytes += row->Bytes();
    return bytes;
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<CostRow>> rows_;
};

// Cost rows in use; a released row is cleared and handed out again.
class RowPool {
 public:
  RowPool(size_t rowLength, RowBank* bank)
      : rowLength_(rowLength), bank_(bank) {}

  int Acquire() {
    if (free_.empty()) {
      std::unique_ptr<CostRow> row = bank_->Take();
      rows_.push_back(row != nullptr ? std::move(row)
                                     : std::make_unique<CostRow>(rowLength_));
      return static_cast<int>(rows_.size()) - 1;
    }
    const int slot = free_.back();
    free_.pop_back();
    return slot;
  }
  void Release(int slot) {
    Row(slot).Clear();
    free_.push_back(slot);
  }
  CostRow& Row(int slot) { return *rows_[static_cast<size_t>(slot)]; }
  // Hands a row over for good; its slot is not used again.
  std::unique_ptr<CostRow> Take(int slot) {
    return std::move(rows_[static_cast<size_t>(slot)]);
  }
  size_t Bytes() const {
    size_t bytes = 0;
    for (const auto& row : rows_) {
      if (row != nullptr) bytes += row->Bytes();
    }
    return bytes;
  }

 private:
  size_t rowLength_;
  RowBank* bank_;
  std::vector<std::unique_ptr<CostRow>> rows_;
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


// What every worker shares while one domain tree is filled.
struct FillShared {
  DomainGeneTables* tables;
  const KeyTable* genes;
  const TransferScan* scan;
  Cost dd;
  size_t rowLength;
  size_t domainNodeCount;
  // Finished rows of subtrees that other workers filled, by domain key.
  std::vector<std::unique_ptr<CostRow>>* handedOver;
  // Scan rows idle while the rows above the split are filled: they hold
  // the pieces of those rows' scans.
  const std::vector<TransferScan::Row*>* spare;
  // Told after every row, from whichever worker filled it.
  const RowProgress* onRow;
  std::atomic<size_t>* rowsDone;
  size_t rows;
  RowBank* bank;  // takes handed-over rows once they are read
  // That each row's cells and scan are spread over: 1 where a worker
  // fills whole subtrees or rows side by side with others.
  size_t threads;
};

// One worker's rows and scan state.
struct Filler {
  Filler(size_t rowLength, RowBank* bank)
      : pool(rowLength, bank), leftLeaf(rowLength), rightLeaf(rowLength) {}
  RowPool pool;
  CostRow leftLeaf;
  CostRow rightLeaf;
  TransferScan::Row scanRow;
  size_t Bytes() const {
    return pool.Bytes() + leftLeaf.Bytes() + rightLeaf.Bytes() +
           scanRow.Bytes();
  }
};

// Fillers of the split parts, each lent to one worker at a time and kept
// from part to part, so that its rows are touched once.
class FillerPool {
 public:
  FillerPool(size_t rowLength, RowBank* bank)
      : rowLength_(rowLength), bank_(bank) {}
  Filler* Acquire() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.empty()) {
      all_.push_back(std::make_unique<Filler>(rowLength_, bank_));
      return all_.back().get();
    }
    Filler* f = idle_.back();
    idle_.pop_back();
    return f;
  }
  void Release(Filler* f) {
    const std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(f);
  }
  // The scan rows of every filler but busy; called once no other filler
  // is lent out.
  std::vector<TransferScan::Row*> ScanRowsBut(const Filler* busy) {
    std::vector<TransferScan::Row*> rows;
    for (const auto& f : all_) {
      if (f.get() != busy) rows.push_back(&f->scanRow);
    }
    return rows;
  }
  size_t Bytes() const {
    size_t bytes = 0;
    for (const auto& f : all_) bytes += f->Bytes();
    return bytes;
  }

 private:
  size_t rowLength_;
  RowBank* bank_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Filler>> all_;
  std::vector<Filler*> idle_;
};

// Fills the rows of order (internal domain nodes, children before parents)
// and returns the last one's row. A child's row comes from its seed, from
// handedOver, or from an earlier node of order.
std::unique_ptr<CostRow> FillInOrder(const std::vector<const node*>& order,
                                     const FillShared& shared,
                                     Filler* filler) {
  DomainGeneTables* tables = shared.tables;
  std::vector<int> slotOf(shared.domainNodeCount, kUnset);
  auto childRow = [&](const node* child, CostRow* leafRow) -> CostRow& {
    const size_t key = static_cast<size_t>(child->key);
    if (child->isLeaf) {
      WriteLeafRow(tables->seedKeyOfDomainKey[key], *shared.genes, leafRow);
      return *leafRow;
    }
    if ((*shared.handedOver)[key] != nullptr) {
      return *(*shared.handedOver)[key];
    }
    return filler->pool.Row(slotOf[key]);
  };
  int slot = kUnset;
  for (const node* x : order) {
    slot = filler->pool.Acquire();
    CostRow& out = filler->pool.Row(slot);
    const CostRow& left = childRow(x->left, &filler->leftLeaf);
    const CostRow& right = childRow(x->right, &filler->rightLeaf);
    std::set_union(left.active.begin(), left.active.end(),
                   right.active.begin(), right.active.end(),
                   std::back_inserter(out.active));
    shared.scan->PrepareRow(&filler->scanRow,
                            {left.subtree.data(), &left.active},
                            {right.subtree.data(), &right.active},
                            *shared.spare, static_cast<int>(shared.threads));
    const RowContext ctx{
        .stored = tables->AddRow(
            tables->rowOfDomainKey[static_cast<size_t>(x->key)], out.active),
        .genes = shared.genes,
        .scan = shared.scan,
        .scanRow = &filler->scanRow,
        .active = out.active.data(),
        .left = {left.exact.data(), left.subtree.data()},
        .right = {right.exact.data(), right.subtree.data()},
        .dd = shared.dd,
        .exact = out.exact.data(),
        .subtree = out.subtree.data(),
        .keys = out.keys.data(),
        .threads = shared.threads,
    };
    FillRow(ctx, out.active.size());
    for (const node* child : {x->left, x->right}) {
      const size_t key = static_cast<size_t>(child->key);
      if (child->isLeaf) continue;
      if ((*shared.handedOver)[key] != nullptr) {
        shared.bank->Give(std::move((*shared.handedOver)[key]));
      } else {
        filler->pool.Release(slotOf[key]);
      }
    }
    slotOf[static_cast<size_t>(x->key)] = slot;
    if (*shared.onRow) (*shared.onRow)(++*shared.rowsDone, shared.rows);
  }
  return filler->pool.Take(slot);
}

// The fill hands out at least this many subtrees whole, and one per
// thread beyond: each node above them costs a row spread over every
// thread, which gains less the more threads share it, so at 8 or 15
// threads one subtree per thread is faster there.
constexpr size_t kLeastSubtreesAlone = 8;

size_t SubtreesWanted(size_t threads) {
  return std::max(threads, kLeastSubtreesAlone);
}

// A subtree with fewer leaves is not split further.
constexpr size_t kSmallestSplit = 32;

// The work of each internal subtree of d, by domain key: the cells its rows
// can hold at most, a row holding its leaves' gene paths but never more
// than every gene node. Rows near the root hold the most.
std::vector<double> SubtreeWork(const node* d, const DomainGeneTables& tables,
                                size_t domainNodeCount) {
  const KeyTable& genes = *tables.geneKeyTable;
  const double rowLength = static_cast<double>(genes.size());
  std::vector<double> cells(domainNodeCount, 0);
  std::vector<double> work(domainNodeCount, 0);
  std::vector<std::pair<const node*, bool>> stack{{d, false}};
  while (!stack.empty()) {
    auto [x, expanded] = stack.back();
    stack.pop_back();
    const size_t k = static_cast<size_t>(x->key);
    if (x->isLeaf) {
      const int seed = tables.seedKeyOfDomainKey[k];
      cells[k] = 1 + genes[static_cast<size_t>(seed)]->depth;
      continue;
    }
    if (!expanded) {
      stack.push_back({x, true});
      stack.push_back({x->right, false});
      stack.push_back({x->left, false});
      continue;
    }
    const size_t l = static_cast<size_t>(x->left->key);
    const size_t r = static_cast<size_t>(x->right->key);
    cells[k] = std::min(rowLength, cells[l] + cells[r]);
    work[k] = cells[k] + work[l] + work[r];
  }
  return work;
}

// Splits d's subtree into independent internal subtrees: the one with the
// most work is replaced by its two children while there are fewer than
// wanted (one that cannot be split is kept whole). Returns the subtrees,
// most work first, and in *above the split nodes, children before parents.
std::vector<const node*> SplitSubtrees(const node* d,
                                       const std::vector<double>& work,
                                       size_t wanted,
                                       std::vector<const node*>* above) {
  auto workOf = [&](const node* x) {
    return work[static_cast<size_t>(x->key)];
  };
  auto leaves = [](const node* x) {
    return static_cast<size_t>(x->key - lowestkey(x)) / 2 + 1;
  };
  auto splittable = [&](const node* x) {
    return leaves(x) >= kSmallestSplit && !x->left->isLeaf &&
           !x->right->isLeaf;
  };
  std::vector<const node*> parts;
  std::vector<const node*> open{d};  // splittable or not yet looked at
  while (!open.empty() && parts.size() + open.size() < wanted) {
    const auto most = std::max_element(
        open.begin(), open.end(), [&](const node* a, const node* b) {
          return workOf(a) < workOf(b);
        });
    const node* x = *most;
    open.erase(most);
    if (!splittable(x)) {
      parts.push_back(x);
      continue;
    }
    above->push_back(x);
    open.push_back(x->left);
    open.push_back(x->right);
  }
  parts.insert(parts.end(), open.begin(), open.end());
  std::stable_sort(parts.begin(), parts.end(),
                   [&](const node* a, const node* b) {
                     return workOf(a) > workOf(b);
                   });
  std::reverse(above->begin(), above->end());
  return parts;
}

// Fills the rows of above (children before parents), whose children's
// rows are handed over, and returns d's row. While at least `threads` rows
// are ready, each is filled whole by one worker with a filler of the pool;
// otherwise the largest ready row is filled by one filler of the pool, its
// cells and scan spread over the workers, the other fillers' scan rows (and
// extra ones up to one per thread) holding the pieces. Returns d's row.
std::unique_ptr<CostRow> FillAbove(const node* d,
                                   const std::vector<const node*>& above,
                                   const FillShared& shared, size_t threads,
                                   FillerPool* fillers) {
  auto& handedOver = *shared.handedOver;
  auto isReady = [&](const node* x) {
    return handedOver[static_cast<size_t>(x->left->key)] != nullptr &&
           handedOver[static_cast<size_t>(x->right->key)] != nullptr;
  };
  auto cellsOf = [&](const node* x) {
    return handedOver[static_cast<size_t>(x->left->key)]->active.size() +
           handedOver[static_cast<size_t>(x->right->key)]->active.size();
  };
  std::vector<std::unique_ptr<TransferScan::Row>> extra;
  std::vector<const node*> waiting = above;
  while (!waiting.empty()) {
    std::vector<const node*> ready;
    std::vector<const node*> later;
    for (const node* x : waiting) (isReady(x) ? ready : later).push_back(x);
    if (ready.size() < threads) {
      const auto largest = std::max_element(
          ready.begin(), ready.end(), [&](const node* a, const node* b) {
            return cellsOf(a) < cellsOf(b);
          });
      const node* x = *largest;
      // No other filler is lent out while this row is filled.
      Filler* spread = fillers->Acquire();
      std::vector<TransferScan::Row*> spare = fillers->ScanRowsBut(spread);
      for (size_t used = 0; spare.size() + 1 < threads; ++used) {
        if (used == extra.size()) {
          extra.push_back(std::make_unique<TransferScan::Row>());
        }
        spare.push_back(extra[used].get());
      }
      FillShared spreadShared = shared;
      spreadShared.spare = &spare;
      spreadShared.threads = threads;
      handedOver[static_cast<size_t>(x->key)] =
          FillInOrder({x}, spreadShared, spread);
      fillers->Release(spread);
      ready.erase(largest);
    } else {
      std::stable_sort(ready.begin(), ready.end(),
                       [&](const node* a, const node* b) {
                         return cellsOf(a) > cellsOf(b);
                       });
      // Each row whole by one worker.
      FillShared rowShared = shared;
      rowShared.threads = 1;
      ParallelFor(static_cast<int>(threads), ready.size(), 1,
                  [&](size_t, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
          Filler* filler = fillers->Acquire();
          std::unique_ptr<CostRow> row =
              FillInOrder({ready[i]}, rowShared, filler);
          fillers->Release(filler);
          handedOver[static_cast<size_t>(ready[i]->key)] = std::move(row);
        }
      });
      ready.clear();
    }
    later.insert(later.end(), ready.begin(), ready.end());
    waiting = std::move(later);
  }
  return std::move(handedOver[static_cast<size_t>(d->key)]);
}

}  // namespace

bool MaxPostorderDomain(DomainGeneTables* tables, const tree& domainTree,
                        const std::vector<tree*>& geneTrees, int geneNodeTotal,
                        const node* d, const KeyTable& geneKeyTable,
                        const KeyTable& speciesKeyTable,
                        const EventCosts& costs, std::string* err,
                        const RowProgress& onRow,
                        const ExtraLossIndex* familyIndex) {
  (void)geneTrees;  // every gene tree's keys lie in geneKeyTable
  if (d->isLeaf) return true;
  const size_t rowLength = static_cast<size_t>(geneNodeTotal);
  const size_t domainNodeCount = static_cast<size_t>(domainTree.NodeCount());
  try {
    const size_t threads = static_cast<size_t>(std::max(1, tables->threads));
    const TransferScan scan(geneKeyTable, speciesKeyTable, costs.DTA,
                            costs.DTB, familyIndex, tables->threads);
    std::vector<std::unique_ptr<CostRow>> handedOver(domainNodeCount);
    std::atomic<size_t> rowsDone{0};
    const size_t rows = static_cast<size_t>(d->key - lowestkey(d)) / 2;
    const std::vector<TransferScan::Row*> noSpare;
    RowBank bank;
    FillShared shared{tables,      &geneKeyTable,   &scan,       costs.DD,
                      rowLength,   domainNodeCount, &handedOver, &noSpare,
                      &onRow,      &rowsDone,       rows,        &bank,
                      threads};

    // Independent subtrees first, each by one worker, then the nodes above
    // them with the cells of each row spread over the workers.
    std::vector<const node*> above;
    const std::vector<const node*> parts =
        threads > 1
            ? SplitSubtrees(d, SubtreeWork(d, *tables, domainNodeCount),
                            SubtreesWanted(threads), &above)
            : std::vector<const node*>{d};
    FillerPool fillers(rowLength, &bank);
    std::vector<size_t> topBytes(parts.size(), 0);
    // Parts side by side each fill their rows alone; one part alone
    // spreads its rows over every thread.
    FillShared partShared = shared;
    if (parts.size() > 1) partShared.threads = 1;
    ParallelFor(static_cast<int>(threads), parts.size(), 1,
                [&](size_t, size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        Filler* filler = fillers.Acquire();
        std::unique_ptr<CostRow> top = FillInOrder(
            FillOrder(parts[i], domainNodeCount), partShared, filler);
        fillers.Release(filler);
        topBytes[i] = top->Bytes();
        handedOver[static_cast<size_t>(parts[i]->key)] = std::move(top);
      }
    });
    std::unique_ptr<CostRow> top;
    size_t aboveBytes = 0;
    if (above.empty()) {
      top = std::move(handedOver[static_cast<size_t>(d->key)]);
    } else {
      top = FillAbove(d, above, shared, threads, &fillers);
      aboveBytes = top->Bytes() + bank.Bytes();
    }
    if (d == domainTree.root) tables->rootExactCost = top->exact;
    // Every part's top row at once bounds what the workers held together.
    size_t bytes = scan.Bytes() + aboveBytes + fillers.Bytes();
    for (size_t b : topBytes) bytes += b;
    tables->peakWorkingBytes = bytes;
  } catch (const std::bad_alloc&) {
    *err = "cannot allocate the working rows of the domain-gene program (" +
           std::to_string(rowLength) + " gene nodes)";
    return false;
  }
  return true;
}

}  // namespace trirec
