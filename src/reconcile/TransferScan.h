#pragma once
// The transfer options of the domain-gene program: for a cell (d, g), the
// cheapest candidate recipient h and which child of d moves there.
//
// Tie contract, the one the whole program depends on: among candidates of
// equal cost the smallest gene key wins, and when both children could move
// at the same cost to the winning candidate (T1 = T2), the left child stays
// on g's side.
//
// Use: one TransferScan per domain tree, shared by every worker; one Row
// per worker that fills rows. PrepareRow once per domain row from its two
// children's rows, then Pick for any donor gene node of that row, from any
// number of threads.

#include <climits>
#include <cstddef>
#include <vector>

#include "reconcile/Cost.h"
#include "reconcile/TransferWeights.h"
#include "trees/Tree.h"

namespace trirec {

// One child row as the scan reads it: S by gene key, and the ascending
// keys outside which S is known to be the sentinel.
struct ChildRow {
  const Cost* subtree = nullptr;
  const std::vector<int>* active = nullptr;
};

struct TransferPick {
  Cost cost = kInf;     // kInf: no transfer beats the bound
  int recipient = -1;   // gene key
  bool leftStays = true;
};

class TransferScan {
  static constexpr int kNoKey = INT_MAX;

  struct Entry {
    Cost cost = kInf;
    int key = kNoKey;
    int tree = -1;  // key of the gene root
  };
  // The best candidate of a group and the best one from another gene tree.
  struct Group {
    Entry best;
    Entry other;
    bool touched = false;
  };
  struct Candidate {
    Cost value;  // S of the moving child at key
    int key;
  };
  // A chain: every candidate is the bottom one or one of its ancestors.
  struct Segment {
    int tree;
    int begin;
    int end;
    int bottom = -1;  // the smallest key
    bool chain = false;
  };
  // One gene tree's candidates, sorted; a tree may span several pieces.
  struct Span {
    int tree;
    const Candidate* begin;
    const Candidate* end;
    int bottom;
    bool chain;
  };
  // Where a row's donors and candidates lie: the species keys of the
  // subtree of the common ancestor R of their placements, R's depth, and
  // whether a donor can meet a candidate of another gene tree at all.
  struct Scope {
    bool groups = true;
    int topDepth = 0;
    int lowSpecies = 0;   // smallest species key under R
    int highSpecies = 0;  // R's key
  };
  // What one side of the row offers: candidates for the right child
  // moving (side 0, the left child stays) or the left child moving (1).
  struct Side {
    ChildRow row;
    Scope scope;
    // 3 per species node under R, by key from R's smallest: on it, left,
    // right.
    std::vector<Group> groups;
    std::vector<int> touched;
    // Groups written past touched by a merge: the first mergedGroups.
    bool merged = false;
    std::size_t mergedGroups = 0;
    std::vector<Candidate> candidates;  // by tree, then (value, key)
    std::vector<Segment> segments;      // by tree
    std::vector<Span> spans;  // by tree, over this and the merged pieces
  };

 public:
  // One row's candidates and groups; reused from row to row.
  class Row {
   public:
    std::size_t Bytes() const;

   private:
    friend class TransferScan;
    Side sides_[2];
  };

  // index, when not null, is the family's ExtraLoss index over these key
  // tables, built once for every domain tree of the family. Every gene node
  // must be placed on or below its parent's placement, as the gene-species
  // program places them; throws std::invalid_argument otherwise.
  TransferScan(const KeyTable& geneKeyTable, const KeyTable& speciesKeyTable,
               Cost dta, Cost dtb, const ExtraLossIndex* index = nullptr,
               int threads = 1);

  // A big row is built in pieces, by candidate ranges, on the workers: the
  // sides of the spare rows (idle until this row's picks are done) hold the
  // pieces, which are then merged into row's sides group by group.
  // On at most threads threads.
  void PrepareRow(Row* row, ChildRow left, ChildRow right,
                  const std::vector<Row*>& spare = {}, int threads = 1) const;
  // PrepareRow in exactly `pieces` pieces per side (at most 1 + the spare
  // rows), whatever the row's size and the thread count.
  void PrepareRowInPieces(Row* row, ChildRow left, ChildRow right,
                          const std::vector<Row*>& spare,
                          std::size_t pieces, int threads = 1) const;
  // The best transfer of donor gene key k, when it costs less than best;
  // k is one of the active keys of the row's children.
  TransferPick Pick(const Row& row, int k, Cost best) const;
  std::size_t Bytes() const;

 private:
  struct Best {
    Cost cost;
    int key = kNoKey;
  };

  Scope ScopeOf(ChildRow left, ChildRow right) const;
  void PrepareRowInPieces(Row* row, ChildRow left, ChildRow right,
                          const std::vector<Row*>& spare, std::size_t pieces,
                          const Scope& scope, int threads) const;
  static void ResetSide(Side* side, ChildRow row, const Scope& scope);
  // Enters the candidates at active indices begin .. end - 1 of row.
  void FillSide(Side* side, ChildRow row, std::size_t begin,
                std::size_t end) const;
  static void SpanSegments(const Side& piece, Side* into);
  static void Insert(Side* side, int group, const Entry& e);
  static void Keep(Group* g, const Entry& e);
  Best SearchGrouped(const Side& side, int k, Cost limit) const;

  const KeyTable& genes_;
  TransferWeights weights_;
  std::vector<int> speciesParent_;
  std::vector<int> speciesLeft_;
  std::vector<int> speciesDepth_;
  std::vector<int> speciesLow_;  // smallest key of each species subtree
  std::vector<int> speciesIn_;   // Euler entry stamp of each species key
};

}  // namespace trirec
