#pragma once
// Joins the three levels of trees by leaf name: gene leaves onto species
// leaves (species part of the name, whole text), domain leaves onto gene
// leaves (every "_"-run of the domain label a prefix of the gene label).
// The first match in search order wins; every miss is returned with the
// line the driver appends to "Maplog.txt".

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "trees/Tree.h"

namespace trirec {

// What a mapping could not match: how many leaves, and the first names.
struct MapFailures {
  int count = 0;                        // leaves left unmatched
  std::vector<std::string> firstNames;  // at most kMaxNamedFailures of them
  std::vector<std::string> logLines;    // "<name> failed to match a node !"
};
inline constexpr int kMaxNamedFailures = 5;

// Gene leaves onto species leaves.
MapFailures MapLeafNodes(const std::vector<tree*>& geneTrees,
                         const tree& speciesTree, int geneCount);

// The species leaves by label, the first of equal labels kept: made once
// and read by any number of mappings at the same time. It reads the species
// tree's labels and keys, which must stay as they are while it lives.
class SpeciesLeafIndex {
 public:
  explicit SpeciesLeafIndex(const tree& speciesTree);
  // The key of the species leaf labelled name, or null.
  const int* KeyOf(std::string_view name) const;

 private:
  std::unordered_map<std::string_view, int> keyOf_;
};

// The same with the species leaves indexed once.
MapFailures MapLeafNodes(const std::vector<tree*>& geneTrees,
                         const SpeciesLeafIndex& species, int geneCount);

class GeneLeafIndex;

// The gene-leaf index of the last gene trees that domain leaves were mapped
// onto, kept for the next domain tree that names the same gene trees in the
// same order: the index depends only on which leaves they hold and on their
// names, not on keys.
class GeneLeafIndexCache {
 public:
  GeneLeafIndexCache();
  ~GeneLeafIndexCache();
  GeneLeafIndexCache(GeneLeafIndexCache&&) noexcept;
  GeneLeafIndexCache& operator=(GeneLeafIndexCache&&) noexcept;

  // The index of the first geneCount trees, built unless it is the last one.
  const GeneLeafIndex& For(const std::vector<tree*>& geneTrees, int geneCount);

 private:
  std::vector<const tree*> trees_;
  std::unique_ptr<GeneLeafIndex> index_;
};

// Domain leaves onto gene leaves; cache, when given, keeps the index for
// the next call. A domain leaf gets its gene leaf's key, or with keyOffsets
// (each gene tree's offset in the family) the family key worked out from
// the gene leaf's local key, reading no key of the shared gene trees.
// leafGenes, when given, is sized to the domain tree's nodes and gets at
// each matched domain leaf's key its gene leaf (null everywhere else).
MapFailures MapLeafNodes(tree* domainTree, const std::vector<tree*>& geneTrees,
                         int geneCount, GeneLeafIndexCache* cache = nullptr,
                         const std::vector<int>* keyOffsets = nullptr,
                         KeyTable* leafGenes = nullptr);

}  // namespace trirec
