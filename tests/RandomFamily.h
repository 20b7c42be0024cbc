#pragma once
// The tests' one random family: a species tree, gene trees and domain trees
// as Newick text, drawn from a seeded generator in a chosen size and shape,
// to hand to LoadFamily (DomainGeneSupport.h) or to write as a run's files.
//
// Names: species leaves "S<i>"; gene leaves "g<n>q_S<i>", numbered through
// the family, the "q" keeping any one from being the start of another;
// domain leaves "d<l>_g<n>q_F<t>" for gene leaf g<n>q of gene tree t, whose
// file is genes/F<t>.tree. A tree of one leaf is the bare leaf name.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "reference/RandomTrees.h"

namespace trirec::testing {

using reference::TreeShape;

// A count drawn uniformly from lo to hi, both included.
struct Span {
  int lo = 0;
  int hi = 0;
};

struct FamilyDraw {
  Span species{};
  Span geneTrees{1, 1};
  Span geneLeaves{2, 2};            // per gene tree
  std::optional<Span> firstGeneLeaves{};  // the first gene tree's, when set
  Span domainTrees{0, 0};
  Span domainLeaves{1, 1};          // per domain tree
  std::optional<Span> firstDomainLeaves{};
  TreeShape speciesShape = TreeShape::Joins;
  TreeShape geneShape = TreeShape::Joins;
  TreeShape domainShape = TreeShape::Joins;
  // When set, domain tree d names only the first namedGeneTrees(d) gene
  // trees, its first leaves one in each of them.
  std::function<int(int)> namedGeneTrees{};
  // A caterpillar species tree, S0 and S1 deepest, and caterpillar gene
  // trees whose leaves, from the deepest up, lie in species of falling
  // depth, mostly one level up, at times none (a duplication) or two (a
  // loss): gene paths as deep as the species tree.
  bool ladders = false;
};

struct RandomFamily {
  std::string species;
  std::vector<std::string> genes;
  std::vector<std::string> domains;

  std::string Describe() const {
    std::string s = "species " + species + "\ngenes";
    for (const std::string& g : genes) s += " " + g;
    for (const std::string& d : domains) s += "\ndomain " + d;
    return s;
  }

  // Writes folder/species.tree, folder/genes/F<t>.tree, folder/dom<d>.tree
  // and folder/list.txt naming the domain trees in order (the current
  // directory when folder is empty); returns the domain trees' paths as
  // the list names them.
  std::vector<std::string> Write(const std::string& folder = "") const {
    const std::string at = folder.empty() ? "" : folder + "/";
    std::filesystem::create_directories(at + "genes");
    WriteFile(at + "species.tree", species + "\n");
    for (size_t t = 0; t < genes.size(); ++t) {
      WriteFile(at + Numbered("genes/F", static_cast<long long>(t), ".tree"),
                genes[t] + "\n");
    }
    std::vector<std::string> paths;
    std::string list;
    for (size_t d = 0; d < domains.size(); ++d) {
      paths.push_back(at + Numbered("dom", static_cast<long long>(d), ".tree"));
      WriteFile(paths.back(), domains[d] + "\n");
      list += paths.back() + "\n";
    }
    WriteFile(at + "list.txt", list);
    return paths;
  }
};

inline RandomFamily DrawFamily(const FamilyDraw& draw, std::mt19937* rng) {
  auto uniform = [&](Span s) {
    return std::uniform_int_distribution<int>(s.lo, s.hi)(*rng);
  };
  RandomFamily f;
  const int speciesLeaves = uniform(draw.species);
  std::vector<std::string> names;
  for (int s = 0; s < speciesLeaves; ++s) names.push_back(Numbered("S", s));
  f.species = draw.ladders
                  ? CaterpillarNewick(speciesLeaves,
                                      [&](int i) { return names[i]; })
                  : reference::RandomNewick(names, rng, draw.speciesShape);

  struct GeneLeaf {
    std::string label;
    int tree;
  };
  std::vector<std::vector<GeneLeaf>> geneLeaves;
  int leafId = 0;
  for (int t = uniform(draw.geneTrees) - 1; t >= 0; --t) {
    const bool first = geneLeaves.empty();
    geneLeaves.emplace_back();
    std::vector<std::string> leaves;
    int rising = draw.ladders ? uniform({0, 2}) : 0;
    for (int l = uniform(first && draw.firstGeneLeaves ? *draw.firstGeneLeaves
                                                       : draw.geneLeaves);
         l > 0; --l) {
      const std::string label = Numbered("g", leafId++, "q");
      geneLeaves.back().push_back(
          {label, static_cast<int>(geneLeaves.size()) - 1});
      int at = uniform({0, speciesLeaves - 1});
      if (draw.ladders) {
        at = std::min(rising, speciesLeaves - 1);
        rising += uniform({0, 9}) == 0 ? 0 : uniform({0, 9}) == 0 ? 2 : 1;
      }
      leaves.push_back(label + "_" + names[static_cast<size_t>(at)]);
    }
    f.genes.push_back(
        draw.ladders ? CaterpillarNewick(static_cast<int>(leaves.size()),
                                         [&](int i) { return leaves[i]; })
                     : reference::RandomNewick(leaves, rng, draw.geneShape));
  }

  const int domainTrees = uniform(draw.domainTrees);
  for (int d = 0; d < domainTrees; ++d) {
    const int named = draw.namedGeneTrees
                          ? draw.namedGeneTrees(d)
                          : static_cast<int>(geneLeaves.size());
    std::vector<const GeneLeaf*> from;
    for (int t = 0; t < named; ++t) {
      for (const GeneLeaf& g : geneLeaves[static_cast<size_t>(t)]) {
        from.push_back(&g);
      }
    }
    std::vector<std::string> leaves;
    for (int l = uniform(d == 0 && draw.firstDomainLeaves
                             ? *draw.firstDomainLeaves
                             : draw.domainLeaves);
         l > 0; --l) {
      const int covered = static_cast<int>(leaves.size());
      const GeneLeaf& g =
          draw.namedGeneTrees && covered < named
              ? geneLeaves[static_cast<size_t>(covered)][static_cast<size_t>(
                    uniform({0, static_cast<int>(
                                    geneLeaves[static_cast<size_t>(covered)]
                                        .size()) -
                                    1}))]
              : *from[static_cast<size_t>(
                    uniform({0, static_cast<int>(from.size()) - 1}))];
      leaves.push_back(Numbered("d", l, "_") + g.label +
                       Numbered("_F", g.tree));
    }
    f.domains.push_back(
        reference::RandomNewick(leaves, rng, draw.domainShape));
  }
  return f;
}

}  // namespace trirec::testing
