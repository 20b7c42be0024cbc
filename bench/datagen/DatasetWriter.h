#pragma once
// Writes an evolved dataset as a folder that trirec reads as it stands:
//   species.tree, genes/<family>.tree, domains/<domain>.tree, domains.txt
// (the domain list, paths relative to the folder) and dataset.txt (how it
// was made and its sizes). Leaf names follow trirec's naming: gene leaves
// are <gene>_<species>, domain leaves <domain>_<gene>_<family>; numbers are
// zero-padded to one width per kind, so no gene leaf's name is a prefix of
// another's, and no name holds a "_" of its own.

#include <string>
#include <vector>

#include "EvolveTrees.h"

namespace trirec::datagen {

struct Dataset {
  SimTree species;
  std::vector<SimTree> geneTrees;
  std::vector<SimTree> domainTrees;
  int geneLeafTotal = 0;  // gene leaf ids run from 0 to this - 1
};

// The sizes that matter for timing: per domain tree its leaves and B, the
// gene nodes of the gene trees it names.
std::string DescribeSizes(const Dataset& data);

// Writes the folder `dir`, which must be missing or empty; `origin` (the
// generator's command line) heads dataset.txt. Fills err on failure.
bool WriteDataset(const Dataset& data, const std::string& dir,
                  const std::string& origin, std::string* err);

}  // namespace trirec::datagen
