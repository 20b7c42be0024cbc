/*
 * Turns evolved trees into Newick text and lays them out as a dataset folder with a list of the
 * domain trees and a summary of sizes. The trees hold only numbers; one set of name widths, taken
 * from the dataset's counts, turns them into names, so a gene or family is spelled alike wherever
 * it appears. The first failure ends the writing and leaves the files already made in place.
 */
#include "DatasetWriter.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>
#include <utility>

namespace trirec::datagen {
namespace {

namespace fs = std::filesystem;

// The width of the largest index, count - 1, not of count itself: 10 items end at 9 and need one
// digit, 11 end at 10 and need two.
int Digits(int count) {
  int digits = 1;
  for (int n = count - 1; n >= 10; n /= 10) ++digits;
  return digits;
}

std::string Padded(const char* prefix, int n, int width) {
  const std::string digits = std::to_string(n);
  std::string text = prefix;
  // A number wider than the field is kept whole; without the clamp at 0, a negative difference
  // would become a huge size_t.
  text.append(static_cast<size_t>(
                  std::max(0, width - static_cast<int>(digits.size()))),
              '0');
  return text += digits;
}

struct Names {
  int speciesWidth;
  int familyWidth;
  int geneWidth;
  int domainWidth;
  std::string Species(int i) const { return Padded("sp", i, speciesWidth); }
  std::string Family(int i) const { return Padded("fam", i, familyWidth); }
  std::string Gene(int i) const { return Padded("g", i, geneWidth); }
  std::string Domain(int i) const { return Padded("dom", i, domainWidth); }
};

// Newick text with the leaf names given; an explicit stack, as deep trees
// are possible.
std::string Newick(const SimTree& t,
                   const std::function<std::string(const SimNode&)>& leafName) {
  std::string text;
  // Each entry is a node and its stage: 0 before the left child, 1 between the children, 2 after
  // the right one. A root with leaves a and b gives "(a,b);".
  std::vector<std::pair<int, int>> stack = {{t.root, 0}};
  while (!stack.empty()) {
    auto& [v, stage] = stack.back();
    const SimNode& n = t.nodes[v];
    if (n.left < 0) {
      text += leafName(n);
      stack.pop_back();
      continue;
    }
    if (stage == 0) {
      text += '(';
      // The stage is set before the push, because push_back may move the stack's storage and leave
      // v and stage dangling.
      stage = 1;
      stack.push_back({n.left, 0});
    } else if (stage == 1) {
      text += ',';
      stage = 2;
      stack.push_back({n.right, 0});
    } else {
      text += ')';
      stack.pop_back();
    }
  }
  return text + ";\n";
}

bool WriteFile(const fs::path& path, const std::string& text,
               std::string* err) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Closing flushes the buffer, so the test below also catches a write that fails only at that
  // point, such as on a full disk.
  out.close();
  if (!out) {
    *err = path.string() + ": cannot write the file";
    return false;
  }
  return true;
}

// The gene trees a domain tree's leaves name, ascending.
std::vector<int> NamedFamilies(const SimTree& domain) {
  std::vector<int> families;
  for (const SimNode& n : domain.nodes) {
    if (n.left < 0) families.push_back(n.hostTree);
  }
  // unique drops only adjacent repeats, so the sort must come first: 3, 1, 3 becomes 1, 3.
  std::sort(families.begin(), families.end());
  families.erase(std::unique(families.begin(), families.end()), families.end());
  return families;
}

// Needs at least one value. For an even count the median is the upper of the two middle values, so
// four values give the third.
std::string MinMedianMax(std::vector<long long> values) {
  std::sort(values.begin(), values.end());
  std::ostringstream s;
  s << values.front() << " / " << values[values.size() / 2] << " / "
    << values.back();
  return s.str();
}

}  // namespace

std::string DescribeSizes(const Dataset& data) {
  std::vector<long long> leaves, families, b;
  long long geneNodes = 0;
  for (const SimTree& g : data.geneTrees) geneNodes += 2LL * g.LeafCount() - 1;
  for (const SimTree& d : data.domainTrees) {
    leaves.push_back(d.LeafCount());
    const std::vector<int> named = NamedFamilies(d);
    families.push_back(static_cast<long long>(named.size()));
    long long nodes = 0;
    // A full binary tree of L leaves has 2L - 1 nodes, so 25 leaves count 49. Each gene tree
    // counts once here, however many of the domain tree's leaves name it.
    for (int f : named) nodes += 2LL * data.geneTrees[f].LeafCount() - 1;
    b.push_back(nodes);
  }
  std::ostringstream s;
  s << "species: " << data.species.LeafCount() << "\n"
    << "gene trees: " << data.geneTrees.size() << " (" << data.geneLeafTotal
    << " leaves, " << geneNodes << " nodes)\n"
    << "domain trees: " << data.domainTrees.size() << "\n"
    << "per domain tree, min / median / max:\n"
    << "  domain leaves: " << MinMedianMax(leaves) << "\n"
    << "  gene trees named: " << MinMedianMax(families) << "\n"
    << "  B (gene nodes of those gene trees): " << MinMedianMax(b) << "\n";
  return s.str();
}

bool WriteDataset(const Dataset& data, const std::string& dir,
                  const std::string& origin, std::string* err) {
  const fs::path root(dir);
  std::error_code ec;
  if (fs::exists(root, ec) && !fs::is_empty(root, ec)) {
    *err = dir + ": the output folder exists and is not empty";
    return false;
  }
  fs::create_directories(root / "genes", ec);
  // Skipped after a failure, since a second call would overwrite the first error in ec.
  if (!ec) fs::create_directories(root / "domains", ec);
  if (ec) {
    *err = dir + ": cannot create the folder: " + ec.message();
    return false;
  }
  // The order must match the fields of Names, which are all int. Gene ids run on across all gene
  // trees, so their width comes from the total, not from one tree's leaves.
  const Names names{Digits(data.species.LeafCount()),
                    Digits(static_cast<int>(data.geneTrees.size())),
                    Digits(data.geneLeafTotal),
                    Digits(static_cast<int>(data.domainTrees.size()))};

  if (!WriteFile(root / "species.tree",
                 Newick(data.species,
                        [&](const SimNode& n) { return names.Species(n.name); }),
                 err)) {
    return false;
  }
  for (size_t i = 0; i < data.geneTrees.size(); ++i) {
    const std::string text = Newick(data.geneTrees[i], [&](const SimNode& n) {
      return names.Gene(n.name) + "_" + names.Species(n.host);
    });
    // The file's number is the tree's index in geneTrees, the same index that a domain leaf's
    // hostTree holds; reordering the trees would break that link.
    if (!WriteFile(root / "genes" / (names.Family(static_cast<int>(i)) + ".tree"),
                   text, err)) {
      return false;
    }
  }
  std::string list;
  for (size_t i = 0; i < data.domainTrees.size(); ++i) {
    // With three-digit genes and two-digit families, "d5_g042_fam07" is domain leaf 5 on gene 42
    // of genes/fam07.tree.
    const std::string text = Newick(data.domainTrees[i], [&](const SimNode& n) {
      // Appended piece by piece: g++ 12 warns falsely on "_" + a temporary.
      std::string leaf = "d";
      leaf += std::to_string(n.name);
      leaf += '_';
      leaf += names.Gene(n.host);
      leaf += '_';
      leaf += names.Family(n.hostTree);
      return leaf;
    });
    const std::string file =
        "domains/" + names.Domain(static_cast<int>(i)) + ".tree";
    if (!WriteFile(root / file, text, err)) return false;
    list += file + "\n";
  }
  if (!WriteFile(root / "domains.txt", list, err)) return false;
  // Written last, so in a folder that began empty it appears only after all the tree files and the
  // list were written.
  return WriteFile(root / "dataset.txt",
                   origin + "\n\n" + DescribeSizes(data) +
                       "\nrun from this folder:\n"
                       "  trirec -d domains.txt -g genes/ -s species.tree "
                       "-o report.txt\n",
                   err);
}

}  // namespace trirec::datagen
