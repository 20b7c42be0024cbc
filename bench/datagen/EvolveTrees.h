#pragma once
// Trees evolved top-down inside one another: a species tree, gene trees that
// evolve inside it (speciation, gene duplication, gene loss) and domain
// trees that evolve inside the gene trees (co-divergence, domain
// duplication, transfer within and between gene trees, domain loss). Each
// evolution is given the exact number of leaves it must end with and splits
// that budget at every event, so sizes are met exactly while the events
// stay random; a lineage whose budget goes entirely to one side has lost the
// other side.

#include <vector>

#include "DatasetSpec.h"
#include "Random.h"

namespace trirec::datagen {

struct SimNode {
  int left = -1;       // children, -1 at a leaf
  int right = -1;
  int parent = -1;     // -1 at the root
  int leafCount = 1;   // leaves in the subtree
  int enter = 0;       // pre-order stamps: u is an ancestor of v, or v,
  int leave = 0;       // exactly when u.enter <= v.enter <= u.leave
  int name = -1;       // leaves: species index, gene leaf id, domain leaf id
  int host = -1;       // gene leaves: species index; domain leaves: gene leaf id
  int hostTree = -1;   // domain leaves: index of the gene tree
};

struct SimTree {
  std::vector<SimNode> nodes;
  int root = -1;
  int LeafCount() const { return nodes[root].leafCount; }
};

// A Yule tree: leaves split one at a time, uniformly at random. Leaves are
// named 0 to leaves - 1.
SimTree YuleSpeciesTree(int leaves, Random* rng);

// A caterpillar: species leaf i is the left child of the i-th node of the
// spine from the root down, and the last spine node holds the last two.
SimTree CaterpillarSpeciesTree(int leaves);

// A caterpillar gene tree of exactly `leaves` leaves whose leaves, from the
// root down, lie in species leaves of rising index: mostly the next one,
// sometimes the same one (a duplication) or one further (a loss). In a
// caterpillar species tree its nodes are placed one species level below
// the other, as deep as the tree goes. Gene leaves take the ids from
// *nextLeafId on.
SimTree CaterpillarGeneTree(const SimTree& species, int leaves, Random* rng,
                            int* nextLeafId);

// A gene tree of exactly `leaves` leaves, grown from a species clade of about
// that many leaves (or the whole tree). Gene leaves take the ids from
// *nextLeafId on.
SimTree EvolveGeneTree(const SimTree& species, int leaves,
                       const DatasetSpec& spec, Random* rng, int* nextLeafId);

// A domain tree of exactly `leaves` leaves living in the gene trees listed in
// `spanned` (indices into geneTrees), with at least one leaf in each of them
// when leaves allow.
SimTree EvolveDomainTree(const std::vector<SimTree>& geneTrees,
                         const std::vector<int>& spanned, int leaves,
                         const DatasetSpec& spec, Random* rng);

}  // namespace trirec::datagen
