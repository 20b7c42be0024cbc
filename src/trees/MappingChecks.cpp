/*
 * Turns trees into one-line warning texts about leaf names, and returns an empty string when there
 * is nothing to tell. The three checks don't call one another and change no tree; one of them also
 * needs the table of gene leaves that a finished domain mapping filled in. They share one way of
 * reporting: every case is counted, but only the first kMaxShownLeaves are spelled out, and
 * CountBeyond marks the rest.
 */
#include "trees/MappingChecks.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace trirec {
namespace {

// The mark of a list cut short.
std::string CountBeyond(int count) {
  // With a limit of 3, a count of 3 adds nothing and a count of 4 adds the dots.
  return count > kMaxShownLeaves ? ", ..." : "";
}

}  // namespace

std::string LooseDomainMatches(const tree& domainTree,
                               const std::vector<tree*>& geneTrees,
                               const KeyTable& leafGenes,
                               const std::string& path) {
  // Only a tree read from text knows the gene-tree name of each leaf.
  if (domainTree.leafGeneNames.size() != domainTree.leaves.size()) return "";
  // Leaves name few gene trees many times: each name's place is looked up
  // by hash rather than searched for.
  std::unordered_map<std::string_view, std::size_t> indexOfName;
  // The keys are views into domainTree.geneNames, so the map is valid only while that vector stays
  // unchanged.
  indexOfName.reserve(domainTree.geneNames.size());
  for (std::size_t k = 0; k < domainTree.geneNames.size(); ++k) {
    indexOfName.emplace(domainTree.geneNames[k], k);
  }
  int count = 0;
  std::string shown;
  for (std::size_t i = 0; i < domainTree.leaves.size(); ++i) {
    const node* leaf = domainTree.leaves[i];
    const std::string& named = domainTree.leafGeneNames[i];
    // The key indexes leafGenes, so a leaf whose key lies outside the table is skipped before the
    // lookup.
    if (leaf->key < 0 ||
        static_cast<std::size_t>(leaf->key) >= leafGenes.size()) {
      continue;
    }
    const node* geneLeaf = leafGenes[static_cast<std::size_t>(leaf->key)];
    // A null entry is a leaf that matched nothing, which is a failed mapping and not a loose one.
    if (geneLeaf == nullptr || !geneLeaf->isLeaf) continue;
    // A gene node's root names its tree.
    const node* geneRoot = geneLeaf->root;
    // The tree name is already split off the label, so the text after the last '_' is the gene:
    // d1_g1 gives g1, which differs from a matched g10 and is reported.
    const std::size_t cut = leaf->label.rfind('_');
    const std::string_view genePart =
        cut == std::string::npos ? std::string_view()
                                 : std::string_view(leaf->label).substr(cut + 1);
    const auto namedTree = indexOfName.find(named);
    // The place is checked against geneTrees before it is used as an index; a name without a tree
    // there counts as a mismatch.
    const bool sameTree = namedTree != indexOfName.end() &&
                          namedTree->second < geneTrees.size() &&
                          geneTrees[namedTree->second]->root == geneRoot;
    // A label without '_' names no gene, so it is reported whatever it matched.
    if (cut != std::string::npos && geneLeaf->label == genePart && sameTree) {
      continue;
    }
    // Counting goes on past the limit so that the message gives the true total.
    if (++count > kMaxShownLeaves) continue;
    if (!shown.empty()) shown += ", ";
    shown += leaf->label + "_" + named + " -> " + geneLeaf->label + " (" +
             geneRoot->treeName + ")";
  }
  if (count == 0) return "";
  return path + ": " + std::to_string(count) +
         (count == 1 ? " domain leaf matched a longer gene-leaf name or a "
                       "gene tree other than the one its name ends with: "
                     : " domain leaves matched a longer gene-leaf name or a "
                       "gene tree other than the one their names end with: ") +
         shown + CountBeyond(count) +
         "; see \"Naming leaves\" in README.md";
}

std::string DescribeUnmatchedGeneLeaves(const std::vector<tree*>& geneTrees,
                                        const tree& speciesTree) {
  std::unordered_set<std::string_view> species;
  for (const node* leaf : speciesTree.leaves) species.insert(leaf->label);
  int count = 0;
  bool withoutSpecies = false;
  std::string shown;
  for (const tree* gene : geneTrees) {
    for (const node* leaf : gene->leaves) {
      // Repeats the mapping's whole-text comparison instead of reading mapKey, so the result
      // doesn't depend on keys.
      if (species.count(leaf->speciesName) > 0) continue;
      // The reader keeps the whole name as the label when it finds no
      // separator.
      const bool noSeparator = leaf->speciesName.empty();
      // Noted before the limit cuts in, so the naming rule is added even when the leaf concerned
      // is not among those shown.
      withoutSpecies = withoutSpecies || noSeparator;
      if (++count > kMaxShownLeaves) continue;
      if (!shown.empty()) shown += ", ";
      shown += "leaf " + leaf->label +
               (noSeparator ? " (no species part)"
                            : " (species '" + leaf->speciesName + "')") +
               " of " + gene->root->treeName;
    }
  }
  if (count == 0) return "";
  std::string text = "unmatched gene leaves: " + shown + CountBeyond(count);
  if (withoutSpecies) {
    text += "; gene leaves are named gene_species, with '_' or '-' between "
            "the gene and its species, as in g1_scer";
  }
  return text;
}

std::string DuplicateLeafNames(const tree& t, const std::string& path) {
  const bool gene = t.kind == TreeKind::Gene;
  std::unordered_map<std::string_view, int> seen;
  seen.reserve(t.leaves.size());
  // Each repeated name once, in the order its second leaf comes.
  std::vector<std::string_view> repeated;
  for (const node* leaf : t.leaves) {
    // Equality with 2 lists a name once: a third leaf raises its count to 3 and adds nothing.
    if (++seen[leaf->label] == 2) repeated.push_back(leaf->label);
  }
  if (repeated.empty()) return "";
  std::string shown;
  for (std::size_t i = 0; i < repeated.size() && i < kMaxShownLeaves; ++i) {
    if (!shown.empty()) shown += ", ";
    shown += '\'';
    shown += repeated[i];
    shown += "' ";
    // Read after all leaves are counted, so this is the final number of leaves with that name.
    shown += std::to_string(seen[repeated[i]]);
    shown += " times";
  }
  // Counts names, not leaves: a, a, a, b, b gives 2.
  const int count = static_cast<int>(repeated.size());
  return path + ": " + std::to_string(count) +
         (gene ? " gene leaf name" : " leaf name") +
         (count == 1 ? " is" : "s are") + " given to several leaves (" +
         shown + CountBeyond(count) + "); " +
         (gene ? "a domain leaf naming one is matched to the first such gene "
                 "leaf"
               : "a gene leaf of that species is mapped onto the first such "
                 "species leaf");
}

}  // namespace trirec
