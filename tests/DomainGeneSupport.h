#pragma once
// A species tree, gene trees and a domain tree from Newick text, numbered as
// the driver numbers them, with leaves matched by a plain rule: a gene leaf
// to the species leaf named by its species part, a domain leaf "x_y" to the
// gene leaf labelled y.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RandomFamily.h"
#include "TestSupport.h"
#include "reconcile/DomainGeneTraceback.h"
#include "reference/RandomTrees.h"
#include "trees/Numbering.h"
#include "trees/Tree.h"
#include "trees/TreeWalk.h"

namespace trirec::testing {

struct Family {
  std::unique_ptr<tree> species;
  KeyTable speciesKeys;
  std::vector<std::unique_ptr<tree>> genes;
  std::vector<tree*> geneTrees;
  KeyTable geneKeys;
  std::unique_ptr<tree> domain;  // null when none was given
  KeyTable domainKeys;

  int GeneNodeTotal() const { return static_cast<int>(geneKeys.size()); }
};

inline node* FindLeaf(const tree& t, const std::string& label) {
  for (node* leaf : t.leaves) {
    if (leaf->label == label) return leaf;
  }
  ADD_FAILURE() << "no leaf " << label;
  return nullptr;
}

inline node* FindGeneLeaf(const Family& f, const std::string& label) {
  for (const tree* t : f.geneTrees) {
    for (node* leaf : t->leaves) {
      if (leaf->label == label) return leaf;
    }
  }
  ADD_FAILURE() << "no gene leaf " << label;
  return nullptr;
}

// Renumbers the gene trees and the domain tree and matches their leaves.
inline void NumberAndMatch(Family* f) {
  size_t total = 0;
  for (const tree* t : f->geneTrees)
    total += static_cast<size_t>(t->NodeCount());
  f->geneKeys.assign(total, nullptr);
  setgenekey(f->geneTrees, static_cast<int>(f->geneTrees.size()), &f->geneKeys);
  for (const tree* t : f->geneTrees) {
    for (node* leaf : t->leaves) {
      leaf->mapKey = FindLeaf(*f->species, leaf->speciesName)->key;
    }
  }
  if (f->domain == nullptr) return;
  f->domainKeys = NumberTree(f->domain.get());
  for (node* leaf : f->domain->leaves) {
    const size_t cut = leaf->label.find('_');
    leaf->mapKey = FindGeneLeaf(*f, leaf->label.substr(cut + 1))->key;
  }
}

// The reader refuses a tree of one leaf, which the reconciliation accepts;
// a text without "(" is taken as the name of that one leaf.
inline std::unique_ptr<tree> OneLeafTree(const std::string& name,
                                         TreeKind kind) {
  auto t = std::make_unique<tree>();
  node* leaf = t->NewNode();
  leaf->isLeaf = true;
  leaf->isRoot = true;
  leaf->label = name;
  const size_t cut =
      kind == TreeKind::Gene ? name.find_first_of("_-") : name.rfind('_');
  if (cut != std::string::npos) {
    leaf->label = name.substr(0, cut);
    if (kind == TreeKind::Gene) leaf->speciesName = name.substr(cut + 1);
  }
  t->root = leaf;
  t->leaves.push_back(leaf);
  t->kind = kind;
  return t;
}

inline std::unique_ptr<tree> ParseAny(const std::string& text, TreeKind kind) {
  if (text.find('(') == std::string::npos) return OneLeafTree(text, kind);
  return Parse(text, kind == TreeKind::Gene, kind == TreeKind::Domain);
}

inline Family LoadFamily(const std::string& speciesText,
                         const std::vector<std::string>& geneTexts,
                         const std::string& domainText = "") {
  Family f;
  f.species = ParseSpecies(speciesText);
  f.speciesKeys = NumberTree(f.species.get());
  for (const std::string& text : geneTexts) {
    f.genes.push_back(ParseAny(text, TreeKind::Gene));
    f.geneTrees.push_back(f.genes.back().get());
  }
  if (!domainText.empty()) f.domain = ParseAny(domainText, TreeKind::Domain);
  NumberAndMatch(&f);
  return f;
}

// A drawn family with its first domain tree, if it has one.
inline Family LoadFamily(const RandomFamily& drawn) {
  return LoadFamily(drawn.species, drawn.genes,
                    drawn.domains.empty() ? "" : drawn.domains[0]);
}

// Places every internal gene node on the common ancestor of its children's
// placements, a speciation when neither child sits there, else a
// duplication: what a parsimonious reconciliation gives when losses are
// dear.
inline void PlaceAtLca(Family* f) {
  for (node* g : f->geneKeys) {
    if (g->isLeaf) continue;
    const node* l = f->speciesKeys[static_cast<size_t>(g->left->mapKey)];
    const node* r = f->speciesKeys[static_cast<size_t>(g->right->mapKey)];
    const node* s = LCA(l, r);
    g->mapKey = s->key;
    g->event = (l != s && r != s) ? 1 : 2;
  }
}

// Random placements that a gene-species reconciliation could give: each
// internal node on the common ancestor of its children's placements or up
// to two levels above it, a speciation or a duplication at random.
inline void PlaceAtRandom(Family* f, std::mt19937* rng) {
  for (node* g : f->geneKeys) {
    if (g->isLeaf) continue;
    const node* s = LCA(f->speciesKeys[static_cast<size_t>(g->left->mapKey)],
                        f->speciesKeys[static_cast<size_t>(g->right->mapKey)]);
    for (int up = std::uniform_int_distribution<int>(-2, 2)(*rng);
         up > 0 && s->parent != nullptr; --up) {
      s = s->parent;
    }
    g->mapKey = s->key;
    g->event = std::uniform_int_distribution<int>(1, 2)(*rng);
  }
}

using reference::RandomNewick;
using reference::TreeShape;

// The node of a family's species tree whose subtree holds exactly these
// leaves' common ancestor.
inline node* SpeciesLca(const Family& f, const std::string& a,
                        const std::string& b) {
  return LCA(FindLeaf(*f.species, a), FindLeaf(*f.species, b));
}

// Writes a traceback's decision onto the family's records, for checks that
// read trees: each domain node's gene node, event and recipient; each gene
// node lifted by its levels, and made a duplication where flagged. The run
// itself keeps these as values.
inline void ApplyTraceback(const DomainTraceback& traceback, Family* f) {
  WalkPostorder(f->domain->root, 0, [&](node* d, int) {
    const DomainPlacement& p =
        traceback.placements[static_cast<size_t>(d->key)];
    d->mapKey = p.geneKey;
    d->event = p.event;
    d->mapping = f->geneKeys[static_cast<size_t>(p.geneKey)];
    d->recipient = IsDomainTransfer(p.event)
                       ? f->geneKeys[static_cast<size_t>(p.recipientKey)]
                       : nullptr;
  });
  for (size_t k = 0; k < f->geneKeys.size(); ++k) {
    node* g = f->geneKeys[k];
    if (traceback.toDuplication[k] != 0) {
      g->event = static_cast<int>(GeneEvent::GeneDuplication);
    }
    const node* s = f->speciesKeys[static_cast<size_t>(g->mapKey)];
    for (int i = 0; i < traceback.lift[k]; ++i) s = s->parent;
    g->mapKey = s->key;
  }
}

}  // namespace trirec::testing
