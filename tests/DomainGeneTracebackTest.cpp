#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DomainGeneSupport.h"
#include "reconcile/DomainGeneProgram.h"
#include "reconcile/DomainGeneTraceback.h"

namespace trirec {
namespace {

using testing::Family;
using testing::FindGeneLeaf;
using testing::FindLeaf;
using testing::LoadFamily;
using testing::PlaceAtLca;

bool Reconcile(Family* f, int dta, std::string* err) {
  DomainGeneTables tables;
  if (!InitDomainGeneTables(&tables, *f->domain, f->domainKeys, f->geneKeys,
                            err) ||
      !MaxPostorderDomain(&tables, *f->domain, f->geneTrees, f->GeneNodeTotal(),
                          f->domain->root, f->geneKeys, f->speciesKeys,
                          {.DD = 2, .DTA = dta, .DTB = 6}, err)) {
    return false;
  }
  DomainTraceback traceback;
  if (!UptracebackReal(f->domain.get(), tables, f->GeneNodeTotal(),
                       f->domainKeys, f->geneKeys, f->speciesKeys, &traceback,
                       err)) {
    return false;
  }
  testing::ApplyTraceback(traceback, f);
  return true;
}

// Where each domain node went: the gene node under it, its event, the
// recipient ("" for none).
struct Expected {
  const char* domainLeafPair;  // "x" a leaf, "x+y" their common ancestor
  const char* mapping;         // "a" a gene leaf, "a+b" their common ancestor
  // 0 for a leaf, 1 co-divergence, 3 transfer within a gene tree, 4 transfer between gene trees.
  int event;
  const char* recipient;
};

// Domain leaves are written x_a_F: label x_a, placed on gene leaf a.
const node* DomainLeaf(const Family& f, const std::string& name) {
  for (const node* leaf : f.domain->leaves) {
    // Only the part before the first underscore is compared, so x finds x_a. These first parts
    // must differ within a domain tree, as the first match is returned.
    if (leaf->label.substr(0, leaf->label.find('_')) == name) return leaf;
  }
  ADD_FAILURE() << "no domain leaf " << name;
  return nullptr;
}

const node* DomainNode(const Family& f, const std::string& name) {
  const size_t plus = name.find('+');
  if (plus == std::string::npos) return DomainLeaf(f, name);
  return LCA(DomainLeaf(f, name.substr(0, plus)),
             DomainLeaf(f, name.substr(plus + 1)));
}

const node* GeneNode(const Family& f, const std::string& name) {
  // A node without a transfer has a null recipient, so an empty name has to give null too.
  if (name.empty()) return nullptr;
  const size_t plus = name.find('+');
  if (plus == std::string::npos) return FindGeneLeaf(f, name);
  return LCA(FindGeneLeaf(f, name.substr(0, plus)),
             FindGeneLeaf(f, name.substr(plus + 1)));
}

TEST(DomainGeneTraceback, PlacesEveryDomainNode) {
  struct Case {
    const char* what;
    const char* species;
    std::vector<std::string> genes;
    const char* domain;
    int dta;
    std::vector<Expected> nodes;
  };
  // In the free-transfer case the cells on a+b and a+c both cost 2, since each pays two losses and
  // the transfer adds 0. The tie goes to a+b because its key is smaller, which makes the event 3
  // and not 1.
  const Case cases[] = {
      {"the shape of its gene tree: co-divergences",
       "((A,B),(C,D));",
       {"((a_A,b_B),(c_C,d_D));"},
       "((x_a_F,y_b_F),(z_c_F,w_d_F));",
       4,
       {{"x+y", "a+b", 1, ""},
        {"z+w", "c+d", 1, ""},
        {"x+z", "a+c", 1, ""},
        {"x", "a", 0, ""},
        {"w", "d", 0, ""}}},
      {"equal root cells: the smaller gene key wins",
       "(A,B);",
       {"(a_A,b_B);", "(c_A,d_B);"},
       "(x_a_F,y_c_F);",
       4,
       {{"x+y", "a+b", 4, "c+d"}, {"x", "a", 0, ""}, {"y", "c", 0, ""}}},
      {"a free transfer beats the co-divergence on a smaller key",
       "(A,B);",
       {"((a_A,b_B),(c_A,d_B));"},
       "(x_a_F,y_c_F);",
       0,
       {{"x+y", "a+b", 3, "c+d"}, {"x", "a", 0, ""}, {"y", "c", 0, ""}}},
      {"a single leaf",
       "(A,B);",
       {"(a_A,b_B);"},
       "x_b_F",
       4,
       {{"x", "b", 0, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Family f = LoadFamily(c.species, c.genes, c.domain);
    PlaceAtLca(&f);
    // Taken after PlaceAtLca and before Reconcile, which may rewrite gene nodes. It is in key
    // order, so entry k below belongs to the gene node with key k.
    std::vector<std::pair<int, int>> genesBefore;
    for (const node* g : f.geneKeys)
      genesBefore.push_back({g->mapKey, g->event});
    std::string err;
    ASSERT_TRUE(Reconcile(&f, c.dta, &err)) << err;
    for (const Expected& e : c.nodes) {
      SCOPED_TRACE(e.domainLeafPair);
      const node* d = DomainNode(f, e.domainLeafPair);
      EXPECT_EQ(d->mapping, GeneNode(f, e.mapping));
      // The placement is held both as a pointer and as a key, and the two must name the same gene
      // node.
      EXPECT_EQ(d->mapKey, d->mapping->key);
      EXPECT_EQ(d->event, e.event);
      EXPECT_EQ(d->recipient, GeneNode(f, e.recipient));
    }
    // Every transfer here joins two placements on one species node.
    for (size_t k = 0; k < f.geneKeys.size(); ++k) {
      EXPECT_EQ(f.geneKeys[k]->mapKey, genesBefore[k].first);
      EXPECT_EQ(f.geneKeys[k]->event, genesBefore[k].second);
    }
  }
}

// Species (((A,B),C),(D,E)). The only placement of (x_a,y_d) is a transfer
// between the roots of (a,b), on AB two levels below the species root, and
// of (d,e), on DE one level below: both speciations.
TEST(DomainGeneTraceback, CommitsWhatTheChosenTransferDemands) {
  Family f =
      LoadFamily("(((A,B),C),(D,E));",
                 {"(a_A,b_B);", "(d_D,e_E);", "(p_A,q_B);"}, "(x_a_F,y_d_F);");
  PlaceAtLca(&f);
  // In a gene tree of two leaves, the parent of either leaf is the root.
  node* r1 = FindGeneLeaf(f, "a")->parent;
  node* r2 = FindGeneLeaf(f, "d")->parent;
  node* r3 = FindGeneLeaf(f, "p")->parent;
  // The third tree sits on the same species node AB as the first but takes no part in the
  // transfer. Its placement is saved here to show that only the trees joined by the transfer move.
  const int r3Placement = r3->mapKey;
  std::string err;
  ASSERT_TRUE(Reconcile(&f, 4, &err)) << err;

  EXPECT_EQ(f.domain->root->mapping, r1);
  EXPECT_EQ(f.domain->root->event, 4);
  EXPECT_EQ(f.domain->root->recipient, r2);
  // r1 recorded a lift of 4 (twice two levels) and moved up two levels.
  EXPECT_EQ(r1->mapKey, f.species->root->key);
  // From DE the species root is one level up, so both ends of the transfer now sit on the same
  // species node. Having moved above their children's common ancestor, both roots change from
  // speciation (1) to duplication (2).
  EXPECT_EQ(r2->mapKey, f.species->root->key);
  EXPECT_EQ(r1->event, 2);
  EXPECT_EQ(r2->event, 2);
  // Untouched by the transfer's walks.
  EXPECT_EQ(r3->event, 1);
  EXPECT_EQ(r3->mapKey, r3Placement);
  // Only the two roots move; a gene leaf stays on the species it is named for.
  for (const char* leaf : {"a", "b", "d", "e"}) {
    SCOPED_TRACE(leaf);
    const node* g = FindGeneLeaf(f, leaf);
    EXPECT_EQ(g->mapKey, FindLeaf(*f.species, g->speciesName)->key);
    EXPECT_EQ(g->event, 0);
  }
}

TEST(DomainGeneTraceback, RefusesADomainRootWithNoPlacement) {
  // Each gene tree is a single leaf, so no gene node lies above both a and b. There are no
  // internal gene nodes either, so PlaceAtLca is not needed.
  Family f = LoadFamily("(A,B);", {"a_A", "b_B"}, "(x_a_F,y_b_F);");
  std::string err;
  EXPECT_FALSE(Reconcile(&f, 4, &err));
  EXPECT_NE(err.find("no reconciliation"), std::string::npos) << err;
  for (const node* d : f.domainKeys) {
    EXPECT_EQ(d->mapping, nullptr);
    EXPECT_EQ(d->event, 0);
  }
}

}  // namespace
}  // namespace trirec
