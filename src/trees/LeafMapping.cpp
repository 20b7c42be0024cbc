// Leaf mapping by name, indexed so that it stays linear-logarithmic.
//
// Gene leaves: a hash map from species label to the first species leaf in
// `leaves` order, so duplicate species labels keep the first one.
//
// Domain leaves: a domain label matches a gene label when every run of the
// domain label (the text after each "_") is a prefix of the gene label; text
// before the first "_" is not compared. All runs must then be prefixes of
// the longest run, and the test reduces to "the gene label starts with the
// longest run". Gene leaves are sorted by label, so the labels with a given
// prefix form one contiguous range; the smallest search position in the
// range, from a sparse table over the minima of blocks of that order and a
// scan of the partial blocks at its ends, is the first match of the plain
// search (gene trees in order, each one's leaves in `leaves` order).

#include "trees/LeafMapping.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace trirec {
namespace {

constexpr const char* kFailedToMatch = " failed to match a node !";

// Keeps the log line and the name for the caller's message.
void RecordFailure(const std::string& name, MapFailures* failures) {
  failures->logLines.push_back(name + kFailedToMatch);
  ++failures->count;
  if (failures->firstNames.size() < static_cast<size_t>(kMaxNamedFailures)) {
    failures->firstNames.push_back(name);
  }
}

// The longest run of a domain label, or nothing when its runs disagree
// (no gene label can start with two runs that are not prefixes of each
// other). A label without "_" has no run: the empty run matches anything.
bool LongestRun(std::string_view label, std::string_view* longest) {
  *longest = {};
  size_t cut = label.find('_');
  while (cut != std::string_view::npos) {
    const size_t next = label.find('_', cut + 1);
    const std::string_view run =
        label.substr(cut + 1, next == std::string_view::npos
                                  ? std::string_view::npos
                                  : next - cut - 1);
    const std::string_view& shorter = run.size() < longest->size() ? run : *longest;
    const std::string_view& longer = run.size() < longest->size() ? *longest : run;
    if (longer.substr(0, shorter.size()) != shorter) return false;
    *longest = longer;
    cut = next;
  }
  return true;
}

}  // namespace

// Gene leaves in search order, sorted by label, with range minima of the
// search position over blocks of the sorted order.

class GeneLeafIndex {
 public:
  explicit GeneLeafIndex(const std::vector<tree*>& geneTrees, int geneCount) {
    size_t total = 0;
    for (int i = 0; i < geneCount; ++i) {
      total += geneTrees[static_cast<size_t>(i)]->leaves.size();
    }
    inSearchOrder_.reserve(total);
    for (int i = 0; i < geneCount; ++i) {
      for (node* leaf : geneTrees[static_cast<size_t>(i)]->leaves) {
        inSearchOrder_.push_back(leaf);
      }
    }
    const size_t n = inSearchOrder_.size();
    std::vector<Entry> entries(n);
    for (size_t i = 0; i < n; ++i) {
      entries[i] = {Head(inSearchOrder_[i]->label), static_cast<Position>(i)};
    }
    // Most labels differ within their first eight bytes, so they compare
    // as two integers; only equal heads compare their whole labels.
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
      if (a.head != b.head) return a.head < b.head;
      return inSearchOrder_[a.position]->label < inSearchOrder_[b.position]->label;
    });
    byLabel_.resize(n);
    heads_.resize(n);
    for (size_t i = 0; i < n; ++i) {
      byLabel_[i] = entries[i].position;
      heads_[i] = entries[i].head;
    }
    // minima_[j][b]: smallest search position in the blocks b .. b+2^j-1 of
    // byLabel_; a range is its whole blocks and at most two partial ones.
    const size_t blocks = (n + kBlock - 1) / kBlock;
    std::vector<Position> level(blocks);
    for (size_t b = 0; b < blocks; ++b) {
      const size_t end = std::min(n, (b + 1) * kBlock);
      level[b] = *std::min_element(byLabel_.begin() + static_cast<std::ptrdiff_t>(b * kBlock),
                                   byLabel_.begin() + static_cast<std::ptrdiff_t>(end));
    }
    minima_.push_back(std::move(level));
    for (size_t width = 1; 2 * width <= blocks; width *= 2) {
      const std::vector<Position>& prev = minima_.back();
      std::vector<Position> next(blocks - 2 * width + 1);
      for (size_t b = 0; b < next.size(); ++b) {
        next[b] = std::min(prev[b], prev[b + width]);
      }
      minima_.push_back(std::move(next));
    }
  }

  // First gene leaf in search order whose label starts with prefix.
  node* FirstWithPrefix(std::string_view prefix) const {
    auto labelAt = [&](size_t i) -> std::string_view {
      return inSearchOrder_[byLabel_[i]]->label;
    };
    const std::uint64_t head = Head(prefix);
    // Labels starting with prefix sort together, right after the ones
    // smaller than prefix. A head that differs decides both tests: a label
    // whose head is below prefix's is below it, and one that starts with
    // prefix has the same first bytes as far as prefix goes.
    const int kept = static_cast<int>(std::min<size_t>(prefix.size(), 8));
    const std::uint64_t mask =
        kept == 0 ? 0 : ~std::uint64_t{0} << (8 * (8 - kept));
    auto below = [&](size_t i) {
      if (heads_[i] != head) return heads_[i] < head;
      return labelAt(i) < prefix;
    };
    auto startsWith = [&](size_t i) {
      if ((heads_[i] & mask) != (head & mask)) return false;
      return labelAt(i).substr(0, prefix.size()) == prefix;
    };
    size_t first = 0;
    for (size_t count = byLabel_.size(); count > 0;) {
      const size_t step = count / 2;
      if (below(first + step)) {
        first += step + 1;
        count -= step + 1;
      } else {
        count = step;
      }
    }
    size_t last = first;
    for (size_t count = byLabel_.size() - first; count > 0;) {
      const size_t step = count / 2;
      if (startsWith(last + step)) {
        last += step + 1;
        count -= step + 1;
      } else {
        count = step;
      }
    }
    if (first == last) return nullptr;
    return inSearchOrder_[RangeMin(first, last)];
  }

 private:
  // Search positions fit 32 bits: a family's keys are ints.
  using Position = std::uint32_t;
  static constexpr size_t kBlock = 32;

  struct Entry {
    std::uint64_t head;
    Position position;
  };

  // The first eight bytes of a label as one number, zeros past its end, so
  // that numbers order as the labels' first eight bytes do.
  static std::uint64_t Head(std::string_view label) {
    std::uint64_t head = 0;
    for (size_t k = 0; k < 8; ++k) {
      head <<= 8;
      if (k < label.size()) head |= static_cast<unsigned char>(label[k]);
    }
    return head;
  }

  // Smallest search position among byLabel_[from .. to), to > from.
  Position RangeMin(size_t from, size_t to) const {
    const size_t firstBlock = from / kBlock;
    const size_t lastBlock = (to - 1) / kBlock;
    auto scan = [&](size_t a, size_t b) {
      return *std::min_element(byLabel_.begin() + static_cast<std::ptrdiff_t>(a),
                               byLabel_.begin() + static_cast<std::ptrdiff_t>(b));
    };
    if (firstBlock == lastBlock) return scan(from, to);
    Position best = std::min(scan(from, (firstBlock + 1) * kBlock),
                             scan(lastBlock * kBlock, to));
    const size_t inner = lastBlock - firstBlock - 1;  // whole blocks between
    if (inner > 0) {
      size_t level = 0;
      while ((size_t{2} << level) <= inner) ++level;
      const size_t width = size_t{1} << level;
      best = std::min({best, minima_[level][firstBlock + 1],
                       minima_[level][lastBlock - width]});
    }
    return best;
  }

  std::vector<node*> inSearchOrder_;
  std::vector<Position> byLabel_;
  std::vector<std::uint64_t> heads_;  // of byLabel_'s labels
  std::vector<std::vector<Position>> minima_;
};

GeneLeafIndexCache::GeneLeafIndexCache() = default;
GeneLeafIndexCache::~GeneLeafIndexCache() = default;
GeneLeafIndexCache::GeneLeafIndexCache(GeneLeafIndexCache&&) noexcept =
    default;
GeneLeafIndexCache& GeneLeafIndexCache::operator=(
    GeneLeafIndexCache&&) noexcept = default;

const GeneLeafIndex& GeneLeafIndexCache::For(
    const std::vector<tree*>& geneTrees, int geneCount) {
  const std::vector<const tree*> trees(geneTrees.begin(),
                                       geneTrees.begin() + geneCount);
  if (index_ == nullptr || trees != trees_) {
    index_ = std::make_unique<GeneLeafIndex>(geneTrees, geneCount);
    trees_ = trees;
  }
  return *index_;
}

SpeciesLeafIndex::SpeciesLeafIndex(const tree& speciesTree) {
  keyOf_.reserve(speciesTree.leaves.size());
  for (const node* leaf : speciesTree.leaves) {
    keyOf_.try_emplace(leaf->label, leaf->key);
  }
}

const int* SpeciesLeafIndex::KeyOf(std::string_view name) const {
  const auto found = keyOf_.find(name);
  return found == keyOf_.end() ? nullptr : &found->second;
}

MapFailures MapLeafNodes(const std::vector<tree*>& geneTrees,
                         const tree& speciesTree, int geneCount) {
  return MapLeafNodes(geneTrees, SpeciesLeafIndex(speciesTree), geneCount);
}

MapFailures MapLeafNodes(const std::vector<tree*>& geneTrees,
                         const SpeciesLeafIndex& species, int geneCount) {
  MapFailures failures;
  for (int i = 0; i < geneCount; ++i) {
    for (node* leaf : geneTrees[static_cast<size_t>(i)]->leaves) {
      if (const int* key = species.KeyOf(leaf->speciesName)) {
        leaf->mapKey = *key;
      } else {
        RecordFailure(leaf->speciesName, &failures);
      }
    }
  }
  return failures;
}

MapFailures MapLeafNodes(tree* domainTree, const std::vector<tree*>& geneTrees,
                         int geneCount, GeneLeafIndexCache* cache,
                         const std::vector<int>* keyOffsets,
                         KeyTable* leafGenes) {
  std::optional<GeneLeafIndex> own;
  const GeneLeafIndex& index = cache != nullptr
                                   ? cache->For(geneTrees, geneCount)
                                   : own.emplace(geneTrees, geneCount);
  // Each gene tree's offset by its root, sorted for the search.
  std::vector<std::pair<const node*, int>> offsetOfRoot;
  if (keyOffsets != nullptr) {
    for (int i = 0; i < geneCount; ++i) {
      offsetOfRoot.emplace_back(geneTrees[static_cast<size_t>(i)]->root,
                                (*keyOffsets)[static_cast<size_t>(i)]);
    }
    std::sort(offsetOfRoot.begin(), offsetOfRoot.end());
  }
  auto keyOf = [&](const node* match) {
    if (keyOffsets == nullptr) return match->key;
    const auto found = std::lower_bound(
        offsetOfRoot.begin(), offsetOfRoot.end(),
        std::pair<const node*, int>(match->root, INT_MIN));
    return found->second + match->localKey;
  };
  if (leafGenes != nullptr) {
    leafGenes->assign(static_cast<size_t>(domainTree->NodeCount()), nullptr);
  }
  MapFailures failures;
  for (node* leaf : domainTree->leaves) {
    std::string_view run;
    node* match = LongestRun(leaf->label, &run) ? index.FirstWithPrefix(run)
                                                : nullptr;
    if (match != nullptr) {
      leaf->mapKey = keyOf(match);
      if (leafGenes != nullptr && leaf->key >= 0 &&
          static_cast<size_t>(leaf->key) < leafGenes->size()) {
        (*leafGenes)[static_cast<size_t>(leaf->key)] = match;
      }
    } else {
      RecordFailure(leaf->label, &failures);
    }
  }
  return failures;
}

}  // namespace trirec
