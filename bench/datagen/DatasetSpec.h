#pragma once
// What a synthetic dataset is made of, and the named sizes of the benchmark
// suite. B, the figure the sizes are named by, is the number of gene nodes
// that the gene trees named by one domain tree hold together.

#include <string>
#include <vector>

namespace trirec::datagen {

// A closed range of whole numbers; each tree draws its own value from it.
struct Range {
  int lo = 0;
  int hi = 0;
};

// How the species tree and the gene trees are grown.
enum class TreeShape {
  kEvolved,      // species: Yule; genes: evolved inside the species tree
  kCaterpillar,  // every internal node has a leaf as its left child
};

struct DatasetSpec {
  TreeShape speciesShape = TreeShape::kEvolved;
  TreeShape geneShape = TreeShape::kEvolved;
  int species = 0;          // species tree leaves
  int geneTrees = 0;        // gene families
  Range geneLeaves;         // leaves of each gene tree
  int domainTrees = 0;      // domain families
  Range domainLeaves;       // leaves of each domain tree
  Range spanned;            // gene trees that one domain tree lives in
  double geneDuplication = 0.15;   // at a species node holding few copies
  double geneLoss = 0.10;          // a whole side lost at a speciation
  double domainDuplication = 0.20; // relative weights of the domain events
  double domainTransfer = 0.15;
  double domainLoss = 0.05;
  double coDivergence = 0.60;
  double interShare = 0.5;         // share of transfers that leave the tree
};

struct NamedSize {
  const char* name;
  const char* summary;
  DatasetSpec spec;
};

// Every named size, in the order of the usage text.
const std::vector<NamedSize>& NamedSizes();

// The named size, or null.
const NamedSize* FindNamedSize(const std::string& name);

// Checks that the numbers make a dataset trirec can read; fills err.
bool CheckSpec(const DatasetSpec& spec, std::string* err);

}  // namespace trirec::datagen
