// Cell storage of the domain-gene program and the decoding of a kept
// choice into the documented tables' entries: the event, the left and right
// place keys and the recipient. A place key is either g itself or the
// subtree key K of a child's row at g, at one of g's children or at the
// recipient, as the winning option says.

#include "reconcile/DomainGeneTables.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "trees/Numbering.h"

namespace trirec {
namespace {

// Accepts 0 up to size - 1: with size 5, keys 0 and 4 pass while -1 and 5 fail, and an empty table
// accepts no key. The sign is tested before the cast, so a negative key is never turned into a
// large unsigned one.
bool KeyInRange(int key, size_t size) {
  return key >= 0 && static_cast<size_t>(key) < size;
}

}  // namespace

// The keys must arrive in ascending order, since CellOf searches them by halving. The returned
// pointer points into rows, so it holds only until that vector is resized or cleared.
DomainGeneTables::StoredRow* DomainGeneTables::AddRow(
    int row, const std::vector<int>& keys) {
  StoredRow& r = rows[static_cast<size_t>(row)];
  const size_t n = keys.size();
  // A byte array from new is aligned for any scalar: the two cost columns
  // when kept, three int columns, then the choices.
  const size_t costBytes = keepCosts ? 2 * n * sizeof(Cost) : 0;
  // The bytes start uninitialised, so each column has to be filled below before anything reads it.
  // Columns run from widest to narrowest, which keeps each one aligned without padding. Three keys
  // take 3 * 3 * 4 + 3 = 39 bytes, and 48 more when the costs are kept.
  r.block = std::make_unique_for_overwrite<std::byte[]>(
      costBytes + 3 * n * sizeof(std::int32_t) + n * sizeof(CellChoice));
  r.size = n;
  if (keepCosts) {
    r.exact = reinterpret_cast<Cost*>(r.block.get());
    r.subtree = r.exact + n;
    // The subtree costs directly follow the exact ones, so one fill of 2n covers both columns.
    std::fill(r.exact, r.exact + 2 * n, kInf);
  }
  r.keys = reinterpret_cast<std::int32_t*>(r.block.get() + costBytes);
  r.subtreeKey = r.keys + n;
  r.recipientKey = r.subtreeKey + n;
  r.choice = reinterpret_cast<CellChoice*>(r.recipientKey + n);
  std::copy(keys.begin(), keys.end(), r.keys);
  // This relies on the recipient column starting right after the subtree keys: both become unset
  // in one pass.
  std::fill(r.subtreeKey, r.subtreeKey + 2 * n, kUnset);
  std::fill(r.choice, r.choice + n, CellChoice::None);
  return &r;
}

std::size_t DomainGeneTables::CellOf(int row, int k) const {
  const StoredRow& r = rows[static_cast<size_t>(row)];
  const std::int32_t* end = r.keys + r.size;
  const std::int32_t* at =
      std::lower_bound(static_cast<const std::int32_t*>(r.keys), end, k);
  // The end test must come first, because the slot at end already belongs to the next column. With
  // keys 2, 5, 9, looking up 5 gives index 1, 6 stops at 9 and gives kNoCell, and 10 reaches end.
  if (at == end || *at != k) return kNoCell;
  return static_cast<size_t>(at - r.keys);
}

int DomainGeneTables::Event(const node* d, int k) const {
  const int row = rowOfDomainKey[static_cast<size_t>(d->key)];
  if (row == kUnset) {
    return k == seedKeyOfDomainKey[static_cast<size_t>(d->key)]
               ? static_cast<int>(DomainEvent::Leaf)
               : kUnset;
  }
  const size_t cell = CellOf(row, k);
  if (cell == kNoCell) return kUnset;
  switch (rows[static_cast<size_t>(row)].choice[cell]) {
    case CellChoice::None:
      return kUnset;
    case CellChoice::CoDivergenceStraight:
    case CellChoice::CoDivergenceCrossed:
      return static_cast<int>(DomainEvent::CoDivergence);
    case CellChoice::TransferLeftStays:
    case CellChoice::TransferRightStays: {
      // The recipient is dereferenced untested, so whoever stores a transfer choice must store its
      // recipient key too. Sharing a gene-tree root is what separates an intra transfer from an
      // inter one.
      const node* g = (*geneKeyTable)[static_cast<size_t>(k)];
      return Recipient(d, k)->root == g->root
                 ? static_cast<int>(DomainEvent::IntraTransfer)
                 : static_cast<int>(DomainEvent::InterTransfer);
    }
    // Covers the nine duplication options and DuplicationOnLeaf; an enumerator added without its
    // own case would also be reported as a duplication.
    default:
      return static_cast<int>(DomainEvent::DomainDuplication);
  }
}

node* DomainGeneTables::Recipient(const node* d, int k) const {
  const int row = rowOfDomainKey[static_cast<size_t>(d->key)];
  if (row == kUnset) return nullptr;
  const size_t cell = CellOf(row, k);
  if (cell == kNoCell) return nullptr;
  const int key = rows[static_cast<size_t>(row)].recipientKey[cell];
  return key == kUnset ? nullptr : (*geneKeyTable)[static_cast<size_t>(key)];
}

int DomainGeneTables::SubtreeKey(const node* d, int k) const {
  const int row = rowOfDomainKey[static_cast<size_t>(d->key)];
  if (row == kUnset) {
    // A leaf's subtree cost is finite exactly on its seed and the seed's
    // ancestors, and always reached at the seed.
    const int seed = seedKeyOfDomainKey[static_cast<size_t>(d->key)];
    const node* leaf = (*geneKeyTable)[static_cast<size_t>(seed)];
    // With seed 3 whose parent is 7, k = 3 and k = 7 both give 3, while a gene node on another
    // branch gives kUnset.
    return comparable(leaf, k, *geneKeyTable) ? seed : kUnset;
  }
  const size_t cell = CellOf(row, k);
  return cell == kNoCell ? kUnset
                         : rows[static_cast<size_t>(row)].subtreeKey[cell];
}

namespace {

// Place key of one child for a cell of internal d on gene key k.
int PlaceOf(const DomainGeneTables& t, const node* d, int k, bool leftChild) {
  const int row = t.rowOfDomainKey[static_cast<size_t>(d->key)];
  if (row == kUnset) return kUnset;
  const size_t cell = t.CellOf(row, k);
  if (cell == DomainGeneTables::kNoCell) return kUnset;
  const DomainGeneTables::StoredRow& stored =
      t.rows[static_cast<size_t>(row)];
  const CellChoice c = stored.choice[cell];
  const node* child = leftChild ? d->left : d->right;
  const node* g = (*t.geneKeyTable)[static_cast<size_t>(k)];
  const int recipient = stored.recipientKey[cell];
  switch (c) {
    case CellChoice::CoDivergenceStraight:
      return t.SubtreeKey(child, leftChild ? g->left->key : g->right->key);
    case CellChoice::CoDivergenceCrossed:
      return t.SubtreeKey(child, leftChild ? g->right->key : g->left->key);
    // Both children sit on k itself, and g's children are not read, as a gene leaf has none.
    case CellChoice::DuplicationOnLeaf:
      return k;
    // With k = 4 and recipient 9, the left child resolves through its own row at 4 and the right
    // child through its row at 9.
    case CellChoice::TransferLeftStays:
      return t.SubtreeKey(child, leftChild ? k : recipient);
    case CellChoice::TransferRightStays:
      return t.SubtreeKey(child, leftChild ? recipient : k);
    default:
      break;
  }
  // Must precede OptionOf, which subtracts Duplication1 to index the option table: None would give
  // index -3.
  if (!IsDuplicationOption(c)) return kUnset;
  const DuplicationOption& option = OptionOf(c);
  switch (leftChild ? option.left : option.right) {
    // Here the child is exactly on g, so k is returned as is; the two cases below ask the child's
    // row where under g's child its least cost is reached. Duplication1 thus gives k on the left
    // and K(right, g->left->key) on the right.
    case ChildPlace::OnG:
      return k;
    case ChildPlace::UnderLeft:
      return t.SubtreeKey(child, g->left->key);
    case ChildPlace::UnderRight:
      return t.SubtreeKey(child, g->right->key);
  }
  return kUnset;
}

}  // namespace

int DomainGeneTables::LeftPlace(const node* d, int k) const {
  return PlaceOf(*this, d, k, true);
}

int DomainGeneTables::RightPlace(const node* d, int k) const {
  return PlaceOf(*this, d, k, false);
}

std::size_t DomainGeneTables::Bytes() const {
  size_t bytes = rows.size() * sizeof(StoredRow) +
                 (rowOfDomainKey.size() + seedKeyOfDomainKey.size()) *
                     sizeof(int) +
                 rootExactCost.size() * sizeof(Cost);
  for (const StoredRow& r : rows) {
    // Asks the row rather than keepCosts, since that flag may have changed between rows.
    bytes += r.size * (3 * sizeof(std::int32_t) + sizeof(CellChoice) +
                       (r.exact != nullptr ? 2 * sizeof(Cost) : 0));
  }
  return bytes;
}

// Only the address of geneKeyTable is kept, so that table must outlive these. On failure the
// tables are left partly set up.
bool InitDomainGeneTables(DomainGeneTables* tables, const tree& domainTree,
                          const KeyTable& domainKeyTable,
                          const KeyTable& geneKeyTable, std::string* err) {
  const size_t domainCount = domainKeyTable.size();
  const size_t geneCount = geneKeyTable.size();
  tables->geneNodeTotal = static_cast<int>(geneCount);
  tables->geneKeyTable = &geneKeyTable;
  tables->rowOfDomainKey.assign(domainCount, kUnset);
  tables->seedKeyOfDomainKey.assign(domainCount, kUnset);
  size_t rows = 0;
  for (size_t q = 0; q < domainCount; ++q) {
    if (!domainKeyTable[q]->isLeaf) {
      // Rows are numbered in rising domain key order: if keys 2 and 4 are the internal ones, they
      // get rows 0 and 1.
      tables->rowOfDomainKey[q] = static_cast<int>(rows++);
    }
  }
  for (const node* leaf : domainTree.leaves) {
    // Checked here because SubtreeKey later indexes the gene key table with the seed without
    // testing it.
    if (!KeyInRange(leaf->mapKey, geneCount)) {
      *err = "domain leaf '" + leaf->label + "' is mapped to gene key " +
             std::to_string(leaf->mapKey) +
             ", but the gene keys run from 0 to " +
             std::to_string(static_cast<long long>(geneCount) - 1);
      return false;
    }
    tables->seedKeyOfDomainKey[static_cast<size_t>(leaf->key)] = leaf->mapKey;
  }
  // Clearing first frees the blocks of an earlier domain tree; resize alone would keep them in the
  // surviving rows.
  tables->rows.clear();
  tables->rows.resize(rows);
  const node* root = domainTree.root;
  tables->rootExactCost.assign(geneCount, kInf);
  // A domain tree of one leaf has no internal row to supply root costs, so its only finite
  // placement, cost 0 on the seed, is entered here.
  if (root->isLeaf)
    tables->rootExactCost[static_cast<size_t>(root->mapKey)] = 0;
  return true;
}

}  // namespace trirec
