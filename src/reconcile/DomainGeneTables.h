#pragma once
// What the domain-gene program keeps for the traceback, cell by cell, and
// what each kept choice means: the event and the two place keys it gives.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "reconcile/Cost.h"
#include "trees/Tree.h"

namespace trirec {

// The option that won a cell. With the subtree keys of the children's rows
// it gives the cell's event and both place keys.
enum class CellChoice : std::uint8_t {
  None = 0,  // nothing taken: event -1, place keys -1
  CoDivergenceStraight,
  CoDivergenceCrossed,
  Duplication1,  // options 1 to 9 in the documented order
  Duplication2,
  Duplication3,
  Duplication4,
  Duplication5,
  Duplication6,
  Duplication7,
  Duplication8,
  Duplication9,
  DuplicationOnLeaf,
  TransferLeftStays,   // left child on g or below, right child moves
  TransferRightStays,  // right child on g or below, left child moves
};

// Where a duplication option puts a child: on g, or on g's left or right
// child or below it (one lost edge).
enum class ChildPlace : std::uint8_t { OnG, UnderLeft, UnderRight };

struct DuplicationOption {
  ChildPlace left;
  ChildPlace right;
};

// Options 1 to 9, in the order they are tried.
inline constexpr DuplicationOption kDuplicationOptions[] = {
    {ChildPlace::OnG, ChildPlace::UnderLeft},
    {ChildPlace::OnG, ChildPlace::UnderRight},
    {ChildPlace::UnderLeft, ChildPlace::OnG},
    {ChildPlace::UnderRight, ChildPlace::OnG},
    {ChildPlace::UnderLeft, ChildPlace::UnderRight},
    {ChildPlace::UnderRight, ChildPlace::UnderLeft},
    {ChildPlace::UnderLeft, ChildPlace::UnderLeft},
    {ChildPlace::UnderRight, ChildPlace::UnderRight},
    {ChildPlace::OnG, ChildPlace::OnG},
};
inline constexpr int kDuplicationOptionCount = 9;
static_assert(std::size(kDuplicationOptions) == kDuplicationOptionCount);

inline CellChoice DuplicationChoice(int option) {
  return static_cast<CellChoice>(static_cast<int>(CellChoice::Duplication1) +
                                 option);
}

inline bool IsDuplicationOption(CellChoice c) {
  return c >= CellChoice::Duplication1 && c <= CellChoice::Duplication9;
}

inline const DuplicationOption& OptionOf(CellChoice c) {
  return kDuplicationOptions[static_cast<int>(c) -
                             static_cast<int>(CellChoice::Duplication1)];
}

// What the traceback reads, for one domain tree. Only cells that can be
// finite are stored: those of internal rows on the ancestor paths of the
// row's leaves' placements; any other cell has no choice and no keys. Each
// internal row keeps its own ascending gene keys with the choice (1 byte),
// subtree key K (4) and recipient key (4) of each at the same index: 13
// bytes per stored cell. Rows are separate, so workers that fill different
// rows never share storage. A domain leaf's row holds 0 only on its own
// gene leaf, so nothing is stored for it: its event and subtree keys follow
// from that gene leaf. The cost rows themselves live only while the fill
// needs them; the domain root's exact costs are kept.
struct DomainGeneTables {
  // One block per row, so that a row costs one allocation and one free:
  // the keys, then K, then the recipients, then the choices.
  struct StoredRow {
    std::unique_ptr<std::byte[]> block;
    std::size_t size = 0;
    std::int32_t* keys = nullptr;          // ascending gene keys
    std::int32_t* subtreeKey = nullptr;    // K of the cell, -1 when unset
    std::int32_t* recipientKey = nullptr;  // transfers only, else -1
    CellChoice* choice = nullptr;
    // E and S of each cell, with keepCosts only (for the co-optimal
    // count), else null.
    Cost* exact = nullptr;
    Cost* subtree = nullptr;
  };

  int geneNodeTotal = 0;
  const KeyTable* geneKeyTable = nullptr;
  std::vector<int> rowOfDomainKey;      // internal row, -1 for a leaf
  std::vector<int> seedKeyOfDomainKey;  // leaves: gene key of the seed
  std::vector<StoredRow> rows;          // by internal row
  std::vector<Cost> rootExactCost;      // E of the domain root's row
  std::size_t peakWorkingBytes = 0;     // cost rows and scan, at most
  int threads = 1;  // the threads the fill and traceback may use
  // Rows added from now on keep each cell's E and S too: 16 bytes more
  // per stored cell.
  bool keepCosts = false;

  static constexpr std::size_t kNoCell = static_cast<std::size_t>(-1);

  // Stores unset cells for internal row r at the ascending keys. Throws
  // std::bad_alloc.
  StoredRow* AddRow(int row, const std::vector<int>& keys);
  // The index within its row of the stored cell of internal row r and gene
  // key k, or kNoCell.
  std::size_t CellOf(int row, int k) const;

  // The cell's event code (DomainEvent), -1 when no option was taken.
  int Event(const node* d, int k) const;
  int LeftPlace(const node* d, int k) const;
  int RightPlace(const node* d, int k) const;
  // The recipient of a transfer cell, null otherwise.
  node* Recipient(const node* d, int k) const;
  // K(d, k): where below gene node k the subtree cost of d is reached.
  int SubtreeKey(const node* d, int k) const;
  std::size_t Bytes() const;
};

// Creates the tables of one domain tree with every cell unset and seeds the
// rows of its leaves from their mapKey. Returns false and fills *err when a
// leaf's mapKey is no gene key or the tables cannot be allocated.
bool InitDomainGeneTables(DomainGeneTables* tables, const tree& domainTree,
                          const KeyTable& domainKeyTable,
                          const KeyTable& geneKeyTable, std::string* err);

}  // namespace trirec
