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
// prefix form one contiguous range; a sparse table over that order gives the
// smallest search position in the range, which is the first match of the
// plain search (gene trees in order, each one's leaves in `leaves` order).

#include "trees/LeafMapping.h"

#include <algorithm>
#include <cstddef>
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

// Gene leaves in search order, sorted by label, with range minima of the
// search position.

}  // namespace

class GeneLeafIndex {
 public:
  explicit GeneLeafIndex(const std::vector<tree*>& geneTrees, int geneCount) {
    for (int i = 0; i < geneCount; ++i) {
      for (node* leaf : geneTrees[static_cast<size_t>(i)]->leaves) {
        inSearchOrder_.push_back(leaf);
      }
    }
    const size_t n = inSearchOrder_.size();
    byLabel_.resize(n);
    for (size_t i = 0; i < n; ++i) byLabel_[i] = i;
    std::sort(byLabel_.begin(), byLabel_.end(), [&](size_t a, size_t b) {
      return inSearchOrder_[a]->label < inSearchOrder_[b]->label;
    });
    // minima_[j][i]: smallest search position among byLabel_[i .. i+2^j).
    minima_.push_back(byLabel_);
    for (size_t width = 1; 2 * width <= n; width *= 2) {
      const std::vector<size_t>& prev = minima_.back();
      std::vector<size_t> level(n - 2 * width + 1);
      for (size_t i = 0; i < level.size(); ++i) {
        level[i] = std::min(prev[i], prev[i + width]);
      }
      minima_.push_back(std::move(level));
    }
  }

  // First gene leaf in search order whose label starts with prefix.
  node* FirstWithPrefix(std::string_view prefix) const {
    auto labelAt = [&](size_t i) -> std::string_view {
      return inSearchOrder_[byLabel_[i]]->label;
    };
    size_t lo = 0;
    size_t hi = byLabel_.size();
    // Labels starting with prefix sort together, right after the ones
    // smaller than prefix.
    size_t first = lo;
    for (size_t count = hi - lo; count > 0;) {
      const size_t step = count / 2;
      if (labelAt(first + step) < prefix) {
        first += step + 1;
        count -= step + 1;
      } else {
        count = step;
      }
    }
    size_t last = first;
    for (size_t count = hi - first; count > 0;) {
      const size_t step = count / 2;
      if (labelAt(last + step).substr(0, prefix.size()) == prefix) {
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
  size_t RangeMin(size_t from, size_t to) const {
    size_t level = 0;
    while ((size_t{2} << level) <= to - from) ++level;
    const size_t width = size_t{1} << level;
    return std::min(minima_[level][from], minima_[level][to - width]);
  }

  std::vector<node*> inSearchOrder_;
  std::vector<size_t> byLabel_;
  std::vector<std::vector<size_t>> minima_;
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

MapFailures MapLeafNodes(const std::vector<tree*>& geneTrees,
                         const tree& speciesTree, int geneCount) {
  std::unordered_map<std::string_view, int> speciesKeyOf;
  speciesKeyOf.reserve(speciesTree.leaves.size());
  for (const node* leaf : speciesTree.leaves) {
    speciesKeyOf.try_emplace(leaf->label, leaf->key);
  }
  MapFailures failures;
  for (int i = 0; i < geneCount; ++i) {
    for (node* leaf : geneTrees[static_cast<size_t>(i)]->leaves) {
      const auto found = speciesKeyOf.find(leaf->speciesName);
      if (found != speciesKeyOf.end()) {
        leaf->mapKey = found->second;
      } else {
        RecordFailure(leaf->speciesName, &failures);
      }
    }
  }
  return failures;
}

MapFailures MapLeafNodes(tree* domainTree, const std::vector<tree*>& geneTrees,
                         int geneCount, GeneLeafIndexCache* cache) {
  std::optional<GeneLeafIndex> own;
  const GeneLeafIndex& index = cache != nullptr
                                   ? cache->For(geneTrees, geneCount)
                                   : own.emplace(geneTrees, geneCount);
  MapFailures failures;
  for (node* leaf : domainTree->leaves) {
    std::string_view run;
    node* match = LongestRun(leaf->label, &run) ? index.FirstWithPrefix(run)
                                                : nullptr;
    if (match != nullptr) {
      leaf->mapKey = match->key;
    } else {
      RecordFailure(leaf->label, &failures);
    }
  }
  return failures;
}

}  // namespace trirec
