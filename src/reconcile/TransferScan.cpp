// The transfer scan of one domain row, without a table of gene-node pairs.
//
// Cell (d, g), g internal, candidate h with weight w(g, h):
//   cost(h) = w(h) + min(S(dl, g) + S(dr, h), S(dl, h) + S(dr, g))
//           = min(a(h), b(h)),  a(h) = S(dl, g) + w(h) + S(dr, h),
//                               b(h) = S(dr, g) + w(h) + S(dl, h).
// The literal scan keeps the first h with the least cost. With hA the
// first h with the least a, hB the first with the least b and m the
// smaller minimum, every h below min(hA, hB) has a(h) > m and b(h) > m, so
// the kept candidate is hA when a(hA) < b(hB), hB when b(hB) < a(hA), and
// the smaller key on equal minima; the left child stays exactly when a
// reaches m there (at hA = hB, T1 = T2 keeps it). Each side is a search
// for the least (w(h) + S(child, h), key). Only candidates with a finite S
// can win, so a side lists the internal gene nodes of its child's active
// keys with a finite S; leaves are never candidates nor donors (ExtraLoss
// makes such a transfer cost the sentinel).
//
// Between two gene trees, w(g, h) = DTB + walk(g, L) + walk(h, L), with L
// the species common ancestor of the placements sg and sh. When placements
// climb along every gene path, walk(h, L) depends on h and L only: it is 0
// when h sits on L, else the prefix sum of ExtraLossIndex::WalkBelow. For
// a donor at sg, L runs over sg and its ancestors; the candidates with a
// given L are those placed in sg's subtree (L = sg), or placed on L or in
// the subtree of L's child that does not hold sg. So each candidate is
// entered, with walk(h, A) + S(child, h), into one group per ancestor A of
// sh: "on A" when sh = A, else the side of A that holds sh. A group keeps
// its least (cost, key) entry and the least one from another gene tree,
// which stands in when the donor's own tree holds the best. A donor reads
// the groups along its species path; its own walk only grows as L climbs,
// so the climb stops once that walk alone passes the best found.
//
// Within the donor's gene tree the second walk also stops at the gene
// common ancestor, so those candidates are scanned one by one, in order of
// their S (a lower bound of their cost, weights being DTA or more), until
// that bound passes the best found. Equal costs are decided by the key in
// both searches, so the order of the search never shows.
//
// Placements climb: every gene node is placed on or below its parent's
// placement, and the scan relies on it (without it walks may be negative
// and none of the bounds above hold). The placements a domain step reads
// are the gene-species program's own, never lifted ones: a step copies
// them from the run's values (RunDomainStep), and the lifts that chosen
// transfers demand are applied only after the last domain tree, for the
// outputs. That program's traceback (GStraceback, PlacementOf in
// DuplicationLoss.cpp) places a child on the chain from its own x0 up to
// the target its parent asks for, and that target is the parent's
// placement (a duplication) or the child of it whose lineage holds the
// child's x0 (a speciation): on or below the parent's placement either
// way. ComputeBounds refuses placements that do not climb with an error
// before any scan is made, and the ExtraLoss index under the scan throws
// on them.

#include "reconcile/TransferScan.h"

#include <algorithm>

#include "parallel/ParallelFor.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

constexpr int kOnNode = 0;
constexpr int kLeftSide = 1;
constexpr int kRightSide = 2;
constexpr int kGroupsPerSpecies = 3;
constexpr size_t kCellsForTwoWorkers = 1024;
// Active keys per piece of a side built on several workers, at least.
constexpr size_t kCellsPerPiece = 512;
// Groups merged by one task.
constexpr size_t kGroupsPerChunk = 256;

// The literal scan's order of the two minima (see the top).
TransferPick Combine(Cost a, int keyA, Cost b, int keyB) {
  TransferPick pick;
  pick.leftStays = a < b || (a == b && keyA <= keyB);
  pick.cost = pick.leftStays ? a : b;
  pick.recipient = pick.leftStays ? keyA : keyB;
  return pick;
}

}  // namespace

TransferScan::TransferScan(const KeyTable& geneKeyTable,
                           const KeyTable& speciesKeyTable, Cost dta, Cost dtb,
                           const ExtraLossIndex* index, int threads)
    : genes_(geneKeyTable),
      weights_(index != nullptr ? TransferWeights(geneKeyTable, *index, dta, dtb)
                                : TransferWeights(geneKeyTable, speciesKeyTable,
                                                  dta, dtb, threads)) {
  const size_t speciesCount = speciesKeyTable.size();
  speciesParent_.assign(speciesCount, kUnset);
  speciesLeft_.assign(speciesCount, kUnset);
  speciesDepth_.assign(speciesCount, 0);
  speciesLow_.assign(speciesCount, 0);
  speciesIn_.assign(speciesCount, 0);
  // Keys are post-order: children come before their parent.
  for (size_t s = 0; s < speciesCount; ++s) {
    const node* x = speciesKeyTable[s];
    speciesDepth_[s] = x->depth;
    speciesIn_[s] = x->inTime;
    if (x->parent != nullptr) speciesParent_[s] = x->parent->key;
    if (x->left != nullptr) speciesLeft_[s] = x->left->key;
    speciesLow_[s] = x->left != nullptr
                         ? speciesLow_[static_cast<size_t>(x->left->key)]
                         : static_cast<int>(s);
  }
}

// Every placement of the row's donors and candidates lies under R, so
// every L of a donor and a candidate does: a candidate enters no group
// above R and a donor reads none. A donor reads only entries of other gene
// trees, so a row within one gene tree needs no groups at all.
TransferScan::Scope TransferScan::ScopeOf(ChildRow left, ChildRow right) const {
  Scope scope;
  int tree = kUnset;
  bool oneTree = true;
  int lowIn = INT_MAX;
  int highIn = INT_MIN;
  int lowAt = kUnset;
  int highAt = kUnset;
  for (const ChildRow& r : {left, right}) {
    for (const int key : *r.active) {
      const node* h = genes_[static_cast<size_t>(key)];
      if (h->isLeaf) continue;
      const int t = h->root->key;
      if (tree == kUnset) tree = t;
      oneTree = oneTree && t == tree;
      const int in = speciesIn_[static_cast<size_t>(h->mapKey)];
      if (in < lowIn) {
        lowIn = in;
        lowAt = h->mapKey;
      }
      if (in > highIn) {
        highIn = in;
        highAt = h->mapKey;
      }
    }
  }
  scope.groups = !oneTree;
  if (lowAt == kUnset) return scope;  // no donor, no candidate
  const int top = weights_.ExtraLosses().SpeciesLca(lowAt, highAt);
  scope.topDepth = speciesDepth_[static_cast<size_t>(top)];
  scope.lowSpecies = speciesLow_[static_cast<size_t>(top)];
  scope.highSpecies = top;
  return scope;
}

void TransferScan::Keep(Group* g, const Entry& e) {
  auto less = [](const Entry& x, const Entry& y) {
    return x.cost < y.cost || (x.cost == y.cost && x.key < y.key);
  };
  if (less(e, g->best)) {
    // The old best is the best of every tree but the new best's.
    if (e.tree != g->best.tree) g->other = g->best;
    g->best = e;
  } else if (e.tree != g->best.tree && less(e, g->other)) {
    g->other = e;
  }
}

void TransferScan::Insert(Side* side, int group, const Entry& e) {
  Group& g = side->groups[static_cast<size_t>(group)];
  if (!g.touched) {
    g.touched = true;
    side->touched.push_back(group);
  }
  Keep(&g, e);
}

void TransferScan::ResetSide(Side* side, ChildRow row, const Scope& scope) {
  side->row = row;
  side->scope = scope;
  if (side->merged) {
    std::fill(side->groups.begin(),
              side->groups.begin() + static_cast<long>(side->mergedGroups),
              Group{});
    side->merged = false;
  } else {
    for (int group : side->touched) {
      side->groups[static_cast<size_t>(group)] = Group{};
    }
  }
  side->touched.clear();
  side->candidates.clear();
  side->segments.clear();
  side->spans.clear();
}

void TransferScan::FillSide(Side* side, ChildRow row, size_t begin,
                            size_t end) const {
  const int low = side->scope.lowSpecies;
  if (side->scope.groups) {
    const size_t groups = static_cast<size_t>(side->scope.highSpecies - low + 1) *
                          kGroupsPerSpecies;
    if (side->groups.size() < groups) {
      // Room for every species node at the first growth, so that a side's
      // groups are allocated once, at the size the memory estimate counts.
      side->groups.reserve(speciesParent_.size() * kGroupsPerSpecies);
      side->groups.resize(groups);
    }
  }
  const ExtraLossIndex& index = weights_.ExtraLosses();
  const std::vector<int>& active = *row.active;
  const int topDepth = side->scope.topDepth;
  for (size_t i = begin; i < end; ++i) {
    const int key = active[i];
    const node* h = genes_[static_cast<size_t>(key)];
    const Cost value = row.subtree[key];
    if (h->isLeaf || value >= kInf) continue;
    const int tree = h->root->key;
    if (side->segments.empty() || side->segments.back().tree != tree) {
      const int at = static_cast<int>(side->candidates.size());
      side->segments.push_back({tree, at, at});
    }
    side->candidates.push_back({value, key});
    ++side->segments.back().end;
    if (!side->scope.groups) continue;

    int at = h->mapKey;
    Insert(side, (at - low) * kGroupsPerSpecies + kOnNode, {value, key, tree});
    int last = key;
    for (int up = speciesParent_[static_cast<size_t>(at)];
         up != kUnset && speciesDepth_[static_cast<size_t>(up)] >= topDepth;
         at = up, up = speciesParent_[static_cast<size_t>(up)]) {
      const Cost walk = index.WalkBelow(
          key, speciesDepth_[static_cast<size_t>(up)], &last);
      const int part =
          speciesLeft_[static_cast<size_t>(up)] == at ? kLeftSide : kRightSide;
      Insert(side, (up - low) * kGroupsPerSpecies + part,
             {AddCost(walk, value), key, tree});
    }
  }
  for (Segment& s : side->segments) {
    const auto first = side->candidates.begin() + s.begin;
    const auto last = side->candidates.begin() + s.end;
    std::sort(first, last, [](const Candidate& x, const Candidate& y) {
      return x.value < y.value || (x.value == y.value && x.key < y.key);
    });
    // Keys are post-order, so a chain's bottom holds its smallest key.
    s.bottom = std::min_element(first, last, [](const Candidate& x,
                                                const Candidate& y) {
                 return x.key < y.key;
               })->key;
    const node* bottom = genes_[static_cast<size_t>(s.bottom)];
    s.chain = std::all_of(first, last, [&](const Candidate& c) {
      return IsAncestorOrSelf(genes_[static_cast<size_t>(c.key)], bottom);
    });
  }
}

void TransferScan::SpanSegments(const Side& piece, Side* into) {
  const Candidate* base = piece.candidates.data();
  for (const Segment& s : piece.segments) {
    into->spans.push_back(
        {s.tree, base + s.begin, base + s.end, s.bottom, s.chain});
  }
}

void TransferScan::PrepareRow(Row* row, ChildRow left, ChildRow right,
                              const std::vector<Row*>& spare,
                              int budget) const {
  const size_t cells = left.active->size() + right.active->size();
  const Scope scope = ScopeOf(left, right);
  const size_t threads = static_cast<size_t>(std::max(1, budget));
  size_t pieces = 1;
  if (threads > 1 && cells >= 2 * kCellsPerPiece) {
    // Each side in pieces, so that both together give every thread work
    // whatever the balance of the two sides.
    pieces = std::min({threads, spare.size() + 1, cells / kCellsPerPiece});
  }
  if (pieces <= 1) {
    // The two sides share nothing; big ones are built side by side.
    ParallelFor(budget, 2, cells < kCellsForTwoWorkers ? 2 : 1,
                [&](size_t, size_t begin, size_t end) {
                  for (size_t i = begin; i < end; ++i) {
                    Side* side = &row->sides_[i];
                    const ChildRow r = i == 0 ? right : left;
                    ResetSide(side, r, scope);
                    FillSide(side, r, 0, r.active->size());
                    SpanSegments(*side, side);
                  }
                });
    return;
  }
  PrepareRowInPieces(row, left, right, spare, pieces, scope, budget);
}

void TransferScan::PrepareRowInPieces(Row* row, ChildRow left, ChildRow right,
                                      const std::vector<Row*>& spare,
                                      size_t pieces, int threads) const {
  PrepareRowInPieces(row, left, right, spare, pieces, ScopeOf(left, right),
                     threads);
}

void TransferScan::PrepareRowInPieces(Row* row, ChildRow left, ChildRow right,
                                      const std::vector<Row*>& spare,
                                      size_t pieces, const Scope& scope,
                                      int threads) const {
  pieces = std::clamp<size_t>(pieces, 1, spare.size() + 1);
  auto pieceOf = [&](size_t side, size_t p) -> Side* {
    return p == 0 ? &row->sides_[side] : &spare[p - 1]->sides_[side];
  };
  auto rowOf = [&](size_t side) { return side == 0 ? right : left; };
  // Piece p of a side takes the p-th of equal ranges of its active keys.
  ParallelFor(threads, 2 * pieces, 1, [&](size_t, size_t begin, size_t end) {
    for (size_t t = begin; t < end; ++t) {
      const size_t side = t / pieces;
      const size_t p = t % pieces;
      const ChildRow r = rowOf(side);
      Side* piece = pieceOf(side, p);
      ResetSide(piece, r, scope);
      const size_t n = r.active->size();
      FillSide(piece, r, n * p / pieces, n * (p + 1) / pieces);
    }
  });
  // Pieces hold disjoint candidates, so the best of a group and its best
  // from another tree are among the pieces' two; keys are unique, so the
  // order of the merge does not show. Only the groups of species under R
  // can hold entries.
  const size_t first = 0;
  const size_t groups =
      scope.groups
          ? static_cast<size_t>(scope.highSpecies - scope.lowSpecies + 1) *
                kGroupsPerSpecies
          : 0;
  const size_t chunks = (groups + kGroupsPerChunk - 1) / kGroupsPerChunk;
  ParallelFor(threads, 2 * chunks, 1, [&](size_t, size_t begin, size_t end) {
    for (size_t t = begin; t < end; ++t) {
      const size_t side = t / chunks;
      const size_t from = first + (t % chunks) * kGroupsPerChunk;
      const size_t to = std::min(first + groups, from + kGroupsPerChunk);
      std::vector<Group>& into = pieceOf(side, 0)->groups;
      for (size_t p = 1; p < pieces; ++p) {
        const std::vector<Group>& part = pieceOf(side, p)->groups;
        for (size_t g = from; g < to; ++g) {
          if (!part[g].touched) continue;
          into[g].touched = true;
          Keep(&into[g], part[g].best);
          if (part[g].other.key != kNoKey) Keep(&into[g], part[g].other);
        }
      }
    }
  });
  for (size_t side = 0; side < 2; ++side) {
    Side* into = pieceOf(side, 0);
    into->merged = scope.groups;
    into->mergedGroups = groups;
    for (size_t p = 0; p < pieces; ++p) SpanSegments(*pieceOf(side, p), into);
  }
}

// Least (w + S, key) over the side's candidates with w + S below limit.
TransferScan::Best TransferScan::SearchGrouped(const Side& side, int k,
                                               Cost limit) const {
  Best best{limit};
  const node* g = genes_[static_cast<size_t>(k)];
  const int tree = g->root->key;
  auto consider = [&](Cost add, const Group& group) {
    const Entry& e = group.best.tree != tree ? group.best : group.other;
    if (e.key == kNoKey) return;
    const Cost total = AddCost(add, e.cost);
    if (total < best.cost || (total == best.cost && e.key < best.key)) {
      best = {total, e.key};
    }
  };
  auto groupAt = [&](int species, int part) -> const Group& {
    return side.groups[static_cast<size_t>(
        (species - side.scope.lowSpecies) * kGroupsPerSpecies + part)];
  };

  const Cost dtb = weights_.Dtb();
  const ExtraLossIndex& index = weights_.ExtraLosses();
  int at = g->mapKey;
  int last = k;
  const int topDepth = side.scope.topDepth;
  if (side.scope.groups) {
    for (int part : {kOnNode, kLeftSide, kRightSide}) {
      consider(dtb, groupAt(at, part));
    }
  }
  for (int up = speciesParent_[static_cast<size_t>(at)];
       side.scope.groups && up != kUnset &&
       speciesDepth_[static_cast<size_t>(up)] >= topDepth;
       at = up, up = speciesParent_[static_cast<size_t>(up)]) {
    const Cost add = AddCost(
        dtb,
        index.WalkBelow(k, speciesDepth_[static_cast<size_t>(up)], &last));
    if (add > best.cost) break;
    consider(add, groupAt(up, kOnNode));
    consider(add, groupAt(up, speciesLeft_[static_cast<size_t>(up)] == at
                                  ? kRightSide
                                  : kLeftSide));
  }

  // Each span is sorted by S, so its scan stops on its own bound.
  const Cost dta = weights_.Dta();
  for (auto span = std::lower_bound(
           side.spans.begin(), side.spans.end(), tree,
           [](const Span& s, int t) { return s.tree < t; });
       span != side.spans.end() && span->tree == tree; ++span) {
    // Every candidate of a chain through the donor's own path is the
    // donor, its ancestor or its descendant: no transfer.
    if (span->chain) {
      const node* bottom = genes_[static_cast<size_t>(span->bottom)];
      if (IsAncestorOrSelf(g, bottom) || IsAncestorOrSelf(bottom, g)) continue;
    }
    for (const Candidate* c = span->begin; c != span->end; ++c) {
      if (AddCost(dta, c->value) > best.cost) break;
      const node* h = genes_[static_cast<size_t>(c->key)];
      if (comparable(g, c->key, genes_) || comparable(h, k, genes_)) continue;
      const Cost total = AddCost(dta, index.Pair(k, c->key), c->value);
      if (total < best.cost || (total == best.cost && c->key < best.key)) {
        best = {total, c->key};
      }
    }
  }
  return best;
}

TransferPick TransferScan::Pick(const Row& row, int k, Cost best) const {
  const Side* sides = row.sides_;
  if (genes_[static_cast<size_t>(k)]->isLeaf) return {};
  const Cost leftHere = sides[1].row.subtree[k];
  const Cost rightHere = sides[0].row.subtree[k];
  Best a{kInf};
  Best b{kInf};
  // Weights are 0 or more, so a side whose own term reaches best cannot
  // win.
  if (leftHere < best) a = SearchGrouped(sides[0], k, best - leftHere);
  if (rightHere < best) b = SearchGrouped(sides[1], k, best - rightHere);
  const Cost costA = a.key == kNoKey ? kInf : AddCost(leftHere, a.cost);
  const Cost costB = b.key == kNoKey ? kInf : AddCost(rightHere, b.cost);
  if (!(std::min(costA, costB) < best)) return {};
  return Combine(costA, a.key, costB, b.key);
}

std::size_t TransferScan::Bytes() const {
  return weights_.Bytes() + (speciesParent_.size() + speciesLeft_.size() +
                             speciesDepth_.size()) *
                                sizeof(int);
}

std::size_t TransferScan::Row::Bytes() const {
  std::size_t bytes = 0;
  for (const Side& s : sides_) {
    bytes += s.groups.capacity() * sizeof(Group) +
             s.touched.capacity() * sizeof(int) +
             s.candidates.capacity() * sizeof(Candidate) +
             s.segments.capacity() * sizeof(Segment) +
             s.spans.capacity() * sizeof(Span);
  }
  return bytes;
}

}  // namespace trirec
