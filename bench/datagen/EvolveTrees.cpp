#include "EvolveTrees.h"

#include <algorithm>
#include <utility>

namespace trirec::datagen {
namespace {

// Tries at drawing a recipient outside the donor's own lineage before the
// transfer turns into a duplication (only near the root do most draws miss).
constexpr int kRecipientTries = 64;

int AddNode(SimTree* t, int left, int right) {
  SimNode n;
  n.left = left;
  n.right = right;
  t->nodes.push_back(n);
  return static_cast<int>(t->nodes.size()) - 1;
}

// Fills parent, leafCount and the pre-order stamps from the root down, with
// an explicit stack: a duplication chain can make a gene tree deep.
void Finish(SimTree* t) {
  std::vector<SimNode>& nodes = t->nodes;
  nodes[t->root].parent = -1;
  std::vector<std::pair<int, bool>> stack = {{t->root, false}};
  int clock = 0;
  while (!stack.empty()) {
    auto [v, childrenDone] = stack.back();
    stack.pop_back();
    SimNode& n = nodes[v];
    if (childrenDone) {
      n.leafCount = nodes[n.left].leafCount + nodes[n.right].leafCount;
      n.leave = clock - 1;
      continue;
    }
    n.enter = clock++;
    if (n.left < 0) {
      n.leafCount = 1;
      n.leave = n.enter;
      continue;
    }
    nodes[n.left].parent = v;
    nodes[n.right].parent = v;
    stack.push_back({v, true});
    stack.push_back({n.right, false});
    stack.push_back({n.left, false});
  }
}

bool InLineage(const SimNode& a, const SimNode& b) {
  return (a.enter <= b.enter && b.enter <= a.leave) ||
         (b.enter <= a.enter && a.enter <= b.leave);
}

// A leaf of v's subtree, each with the same chance.
int LeafBelow(const SimTree& t, int v, Random* rng) {
  while (t.nodes[v].left >= 0) {
    const SimNode& n = t.nodes[v];
    const int l = t.nodes[n.left].leafCount;
    v = static_cast<int>(rng->Below(static_cast<uint64_t>(n.leafCount))) < l
            ? n.left
            : n.right;
  }
  return v;
}

double LeftShare(const SimTree& t, int v) {
  const SimNode& n = t.nodes[v];
  return static_cast<double>(t.nodes[n.left].leafCount) / n.leafCount;
}

class GeneEvolver {
 public:
  GeneEvolver(const SimTree& species, const DatasetSpec& spec, Random* rng,
              int* nextLeafId)
      : species_(species), spec_(spec), rng_(rng), nextLeafId_(nextLeafId) {}

  // The gene subtree that a lineage at species node s leaves with n leaves.
  int Grow(int s, int n) {
    for (;;) {
      const SimNode& sn = species_.nodes[s];
      if (n == 1) return Leaf(LeafBelow(species_, s, rng_));
      // More copies than species below: duplicate more often here, so that
      // big families also duplicate above the species leaves.
      const double crowded = 1.0 - static_cast<double>(sn.leafCount) / n;
      const double pDup =
          std::max(spec_.geneDuplication, std::min(0.5, crowded));
      if (sn.left < 0 || rng_->Chance(pDup)) {
        const int n1 = rng_->Between(1, n - 1);
        const int a = Grow(s, n1);
        const int b = Grow(s, n - n1);
        return AddNode(&out_, a, b);
      }
      const double pLeft = LeftShare(species_, s);
      if (rng_->Chance(spec_.geneLoss)) {
        s = rng_->Chance(pLeft) ? sn.left : sn.right;
        continue;
      }
      const int n1 = rng_->Binomial(n, pLeft);
      if (n1 == 0 || n1 == n) {
        s = n1 == 0 ? sn.right : sn.left;
        continue;
      }
      const int left = sn.left;
      const int right = sn.right;
      const int a = Grow(left, n1);
      const int b = Grow(right, n - n1);
      return AddNode(&out_, a, b);
    }
  }

  SimTree Take(int root) {
    out_.root = root;
    Finish(&out_);
    return std::move(out_);
  }

 private:
  int Leaf(int speciesLeaf) {
    const int v = AddNode(&out_, -1, -1);
    out_.nodes[v].name = (*nextLeafId_)++;
    out_.nodes[v].host = species_.nodes[speciesLeaf].name;
    return v;
  }

  const SimTree& species_;
  const DatasetSpec& spec_;
  Random* rng_;
  int* nextLeafId_;
  SimTree out_;
};

class DomainEvolver {
 public:
  DomainEvolver(const std::vector<SimTree>& genes,
                const std::vector<int>& spanned, const DatasetSpec& spec,
                Random* rng)
      : genes_(genes), spanned_(spanned), spec_(spec), rng_(rng),
        position_(genes.size(), -1) {
    for (size_t i = 0; i < spanned.size(); ++i)
      position_[spanned[i]] = static_cast<int>(i);
  }

  // The domain subtree that a domain at gene node g of gene tree t leaves
  // with k leaves.
  int Grow(int t, int g, int k) {
    enum Event { kCoDivergence, kDuplication, kTransfer, kLoss };
    for (;;) {
      const SimTree& gene = genes_[t];
      const SimNode& gn = gene.nodes[g];
      if (k == 1) return Leaf(t, LeafBelow(gene, g, rng_));
      const bool atLeaf = gn.left < 0;
      const double weights[] = {atLeaf ? 0 : spec_.coDivergence,
                                spec_.domainDuplication, spec_.domainTransfer,
                                atLeaf ? 0 : spec_.domainLoss};
      double total = 0;
      for (double w : weights) total += w;
      int e = 0;
      double draw = rng_->Unit() * total;
      while (e < 3 && draw >= weights[e]) draw -= weights[e++];
      // Rounding can land on a zero weight; so can all weights being zero.
      const Event event = weights[e] > 0 ? static_cast<Event>(e) : kDuplication;
      if (event == kLoss) {
        g = rng_->Chance(LeftShare(gene, g)) ? gn.left : gn.right;
        continue;
      }
      if (event == kCoDivergence) {
        const int k1 = rng_->Binomial(k, LeftShare(gene, g));
        if (k1 == 0 || k1 == k) {
          g = k1 == 0 ? gn.right : gn.left;
          continue;
        }
        const int left = gn.left;
        const int right = gn.right;
        const int a = Grow(t, left, k1);
        const int b = Grow(t, right, k - k1);
        return AddNode(&out_, a, b);
      }
      int toTree = t;
      int toNode = g;
      if (event == kTransfer && !PickRecipient(t, g, &toTree, &toNode)) {
        toTree = t;
        toNode = g;
      }
      const int k1 = rng_->Between(1, k - 1);
      const int a = Grow(t, g, k1);
      const int b = Grow(toTree, toNode, k - k1);
      return AddNode(&out_, a, b);
    }
  }

  // The nodes made so far; the caller joins the shares and sets the root.
  SimTree Release() { return std::move(out_); }

 private:
  // A gene node outside the donor's lineage: in another spanned gene tree
  // for an inter-gene-tree transfer, in the donor's own tree otherwise.
  bool PickRecipient(int t, int g, int* toTree, int* toNode) {
    if (spanned_.size() > 1 && rng_->Chance(spec_.interShare)) {
      int i = static_cast<int>(rng_->Below(spanned_.size() - 1));
      if (i >= position_[t]) ++i;
      *toTree = spanned_[i];
      *toNode = static_cast<int>(rng_->Below(genes_[*toTree].nodes.size()));
      return true;
    }
    const SimTree& gene = genes_[t];
    for (int attempt = 0; attempt < kRecipientTries; ++attempt) {
      const int h = static_cast<int>(rng_->Below(gene.nodes.size()));
      if (!InLineage(gene.nodes[h], gene.nodes[g])) {
        *toTree = t;
        *toNode = h;
        return true;
      }
    }
    return false;
  }

  int Leaf(int t, int geneLeaf) {
    const int v = AddNode(&out_, -1, -1);
    out_.nodes[v].name = leafCount_++;
    out_.nodes[v].host = genes_[t].nodes[geneLeaf].name;
    out_.nodes[v].hostTree = t;
    return v;
  }

  const std::vector<SimTree>& genes_;
  const std::vector<int>& spanned_;
  const DatasetSpec& spec_;
  Random* rng_;
  std::vector<int> position_;  // index in spanned_ of each gene tree, or -1
  SimTree out_;
  int leafCount_ = 0;
};

// Joins subtrees two at a time at random, as transfers between the gene
// trees they live in would, until one root is left.
int JoinAtRandom(std::vector<int> parts, SimTree* t, Random* rng) {
  while (parts.size() > 1) {
    const size_t i = rng->Below(parts.size());
    const int first = parts[i];
    parts[i] = parts.back();
    parts.pop_back();
    const size_t j = rng->Below(parts.size());
    parts[j] = AddNode(t, first, parts[j]);
  }
  return parts[0];
}

}  // namespace

SimTree YuleSpeciesTree(int leaves, Random* rng) {
  SimTree t;
  std::vector<int> tips = {AddNode(&t, -1, -1)};
  while (static_cast<int>(tips.size()) < leaves) {
    const size_t i = rng->Below(tips.size());
    const int v = tips[i];
    const int a = AddNode(&t, -1, -1);
    const int b = AddNode(&t, -1, -1);
    t.nodes[v].left = a;
    t.nodes[v].right = b;
    tips[i] = a;
    tips.push_back(b);
  }
  for (size_t i = 0; i < tips.size(); ++i)
    t.nodes[tips[i]].name = static_cast<int>(i);
  t.root = 0;
  Finish(&t);
  return t;
}

SimTree CaterpillarSpeciesTree(int leaves) {
  SimTree t;
  // Built from the bottom: the last two leaves, then a leaf and the spine.
  int spine = AddNode(&t, -1, -1);
  t.nodes[spine].name = leaves - 1;
  for (int i = leaves - 2; i >= 0; --i) {
    const int leaf = AddNode(&t, -1, -1);
    t.nodes[leaf].name = i;
    spine = AddNode(&t, leaf, spine);
  }
  t.root = spine;
  Finish(&t);
  return t;
}

SimTree CaterpillarGeneTree(const SimTree& species, int leaves, Random* rng,
                            int* nextLeafId) {
  // Each gene leaf's species (by name) from the top down.
  const int last = species.LeafCount() - 1;
  std::vector<int> host(static_cast<size_t>(leaves));
  int at = 0;
  for (int j = 0; j < leaves; ++j) {
    host[static_cast<size_t>(j)] = at;
    const uint64_t draw = rng->Below(10);
    const int step = draw == 0 ? 0 : draw == 1 ? 2 : 1;
    at = std::min(last, at + step);
  }
  SimTree t;
  auto leaf = [&](int j) {
    const int v = AddNode(&t, -1, -1);
    t.nodes[v].name = (*nextLeafId)++;
    t.nodes[v].host = host[static_cast<size_t>(j)];
    return v;
  };
  // Leaf ids rise from the root down, as a top-down evolution gives them.
  std::vector<int> made(static_cast<size_t>(leaves));
  for (int j = 0; j < leaves; ++j) made[static_cast<size_t>(j)] = leaf(j);
  int spine = made[static_cast<size_t>(leaves - 1)];
  for (int j = leaves - 2; j >= 0; --j) {
    spine = AddNode(&t, made[static_cast<size_t>(j)], spine);
  }
  t.root = spine;
  Finish(&t);
  return t;
}

SimTree EvolveGeneTree(const SimTree& species, int leaves,
                       const DatasetSpec& spec, Random* rng, int* nextLeafId) {
  // Families start in a clade of roughly their own size, so that most
  // species below the origin hold a copy or two; bigger ones start at the
  // root.
  std::vector<int> origins;
  for (size_t v = 0; v < species.nodes.size(); ++v) {
    const int clade = species.nodes[v].leafCount;
    if (2 * clade >= leaves && clade <= 2 * leaves)
      origins.push_back(static_cast<int>(v));
  }
  const int origin =
      origins.empty() ? species.root : origins[rng->Below(origins.size())];
  GeneEvolver evolver(species, spec, rng, nextLeafId);
  const int root = evolver.Grow(origin, leaves);
  return evolver.Take(root);
}

SimTree EvolveDomainTree(const std::vector<SimTree>& geneTrees,
                         const std::vector<int>& spanned, int leaves,
                         const DatasetSpec& spec, Random* rng) {
  // Every spanned gene tree gets one leaf, the rest go to the trees in
  // proportion to their leaves; each share evolves inside its tree and the
  // shares are joined by transfers between the trees.
  const size_t used = std::min(spanned.size(), static_cast<size_t>(leaves));
  std::vector<int> budget(used, 1);
  std::vector<long long> cumulative(used);
  long long total = 0;
  for (size_t i = 0; i < used; ++i) {
    total += geneTrees[spanned[i]].LeafCount();
    cumulative[i] = total;
  }
  for (size_t extra = used; extra < static_cast<size_t>(leaves); ++extra) {
    const long long draw =
        static_cast<long long>(rng->Below(static_cast<uint64_t>(total)));
    const size_t i = static_cast<size_t>(
        std::upper_bound(cumulative.begin(), cumulative.end(), draw) -
        cumulative.begin());
    ++budget[i];
  }
  const std::vector<int> inUse(spanned.begin(),
                               spanned.begin() + static_cast<long>(used));
  DomainEvolver evolver(geneTrees, inUse, spec, rng);
  std::vector<int> parts;
  SimTree joins;
  for (size_t i = 0; i < used; ++i) {
    const SimTree& gene = geneTrees[inUse[i]];
    // The first share starts at its gene tree's root, the others where a
    // transfer brought the domain in.
    const int entry =
        i == 0 ? gene.root : static_cast<int>(rng->Below(gene.nodes.size()));
    parts.push_back(evolver.Grow(inUse[i], entry, budget[i]));
  }
  SimTree out = evolver.Release();
  out.root = JoinAtRandom(parts, &out, rng);
  Finish(&out);
  return out;
}

}  // namespace trirec::datagen
