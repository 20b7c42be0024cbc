#pragma once
// Reads an event table back by column name and checks its later columns
// against the input files themselves, independently of the writer: each
// tree's clade column is the clades of its Newick file in post-order; a
// domain row's placement and recipient columns agree with the gene row
// they name; a row's loss branches are as many as its losses and name nodes
// of the right trees; tree names are one per tree and distinct.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace trirec::testing {

struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;

  size_t Col(const std::string& name) const {
    for (size_t i = 0; i < header.size(); ++i) {
      if (header[i] == name) return i;
    }
    return header.size();
  }
  const std::string& Cell(const std::vector<std::string>& row,
                          const std::string& name) const {
    static const std::string kMissing = "<no such column>";
    const size_t i = Col(name);
    return i < row.size() ? row[i] : kMissing;
  }
};

// Lines that start with '#' are skipped; the first other line is the header.
inline Table ReadTable(const std::string& text) {
  Table t;
  size_t at = 0;
  bool headerRead = false;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (!headerRead) {
      t.header = SplitCells(line, '\t');
      headerRead = true;
    } else {
      t.rows.push_back(SplitCells(line, '\t'));
    }
  }
  return t;
}

// The clades of a one-tree Newick text in post-order, left child first, as
// "<leaves>:<first leaf>..<last leaf>": blanks dropped, branch lengths and
// internal names ignored.
inline std::vector<std::string> FileCladeIds(const std::string& newick) {
  std::string w;
  for (size_t i = 0; i < newick.size(); ++i) {
    const char c = newick[i];
    if (c == ' ' || c == '\t' || c == '\n') continue;
    if (c == ':') {
      while (i + 1 < newick.size() && newick[i + 1] != ',' &&
             newick[i + 1] != ')' && newick[i + 1] != ';') {
        ++i;
      }
      continue;
    }
    w += c;
  }
  struct Clade {
    size_t leaves;
    std::string first;
    std::string last;
  };
  std::vector<std::string> ids;
  size_t i = 0;
  const auto name = [&] {
    std::string n;
    while (i < w.size() && w[i] != ',' && w[i] != ')' && w[i] != ';') {
      n += w[i++];
    }
    return n;
  };
  // Recursion is fine for the small trees of the tests.
  std::function<Clade()> parse = [&]() -> Clade {
    Clade c;
    if (i < w.size() && w[i] == '(') {
      ++i;
      const Clade left = parse();
      ++i;  // ','
      const Clade right = parse();
      ++i;  // ')'
      name();
      c = {left.leaves + right.leaves, left.first, right.last};
    } else {
      const std::string leaf = name();
      c = {1, leaf, leaf};
    }
    ids.push_back(std::to_string(c.leaves) + ":" + c.first + ".." + c.last);
    return c;
  };
  parse();
  return ids;
}

// The species tree's node labels as the report gives them, by post-order
// index: leaves by name, internal nodes "S<index>_<left>_<right>".
inline std::vector<std::string> SpeciesLabels(const std::string& newick) {
  const std::vector<std::string> ids = FileCladeIds(newick);
  std::vector<std::string> labels(ids.size());
  std::vector<size_t> finished;
  for (size_t k = 0; k < ids.size(); ++k) {
    if (ids[k].compare(0, 2, "1:") == 0) {
      labels[k] = ids[k].substr(2, (ids[k].size() - 4) / 2);
    } else {
      const size_t right = finished.back();
      finished.pop_back();
      const size_t left = finished.back();
      finished.pop_back();
      labels[k] = "S" + std::to_string(k) + "_" + std::to_string(left) + "_" +
                  std::to_string(right);
    }
    finished.push_back(k);
  }
  return labels;
}

// Problems found in table (empty when none); paths in its tree columns are
// read from the working directory.
inline std::string CheckLaterColumns(const Table& t,
                                     const std::string& speciesPath) {
  std::string problems;
  const auto problem = [&](const std::string& p) {
    if (problems.size() < 4000) problems += p + "\n";
  };
  const std::string speciesText = ReadFile(speciesPath);
  const std::vector<std::string> speciesIds = FileCladeIds(speciesText);
  const std::vector<std::string> speciesLabels = SpeciesLabels(speciesText);
  std::map<std::string, std::string> speciesClade;
  for (size_t k = speciesLabels.size(); k-- > 0;) {
    speciesClade[speciesLabels[k]] = speciesIds[k];  // first wins
  }
  using Key = std::pair<std::string, std::string>;
  std::map<Key, const std::vector<std::string>*> geneRow;
  std::map<std::string, std::vector<std::string>> cladesOf;  // level+tree
  std::map<std::string, std::set<std::string>> namesByLevel;
  std::map<std::string, std::string> nameOf;
  for (const auto& row : t.rows) {
    const std::string& level = t.Cell(row, "level");
    const std::string& tree = t.Cell(row, "tree");
    if (level == "gene") geneRow[{tree, t.Cell(row, "node")}] = &row;
    cladesOf[level + " " + tree].push_back(t.Cell(row, "clade"));
    const std::string& name = t.Cell(row, "tree_name");
    auto [it, fresh] = nameOf.emplace(level + " " + tree, name);
    if (fresh) {
      if (!namesByLevel[level].insert(name).second) {
        problem("tree_name " + name + " given to two " + level + " trees");
      }
      const std::string stem = std::filesystem::path(tree).stem().string();
      if (name != stem && name.rfind(stem + "~", 0) != 0) {
        problem("tree_name " + name + " is not made from " + tree);
      }
    } else if (it->second != name) {
      problem(tree + ": two tree names");
    }
  }
  for (const auto& [levelTree, clades] : cladesOf) {
    const std::string path = levelTree.substr(levelTree.find(' ') + 1);
    if (clades != FileCladeIds(ReadFile(path))) {
      problem(levelTree + ": the clade column is not the file's clades");
    }
  }
  const auto countEntries = [](const std::string& cell,
                               std::vector<std::string>* donor,
                               std::vector<std::string>* recipient) {
    const size_t semicolon = cell.find(';');
    const std::string before = cell.substr(0, semicolon);
    if (!before.empty()) *donor = SplitCells(before, ',');
    if (semicolon != std::string::npos) {
      *recipient = SplitCells(cell.substr(semicolon + 1), ',');
    }
  };
  for (const auto& row : t.rows) {
    const std::string where = t.Cell(row, "tree") + " " + t.Cell(row, "node");
    std::vector<std::string> donor;
    std::vector<std::string> recipient;
    countEntries(t.Cell(row, "loss_branches"), &donor, &recipient);
    if (std::to_string(donor.size() + recipient.size()) !=
        t.Cell(row, "losses")) {
      problem(where + ": loss_branches " + t.Cell(row, "loss_branches") +
              " for " + t.Cell(row, "losses") + " losses");
    }
    if (t.Cell(row, "level") == "gene") {
      if (t.Cell(row, "placement_species") != t.Cell(row, "placement")) {
        problem(where + ": placement_species");
      }
      if (t.Cell(row, "placement_clade") !=
          speciesClade[t.Cell(row, "placement")]) {
        problem(where + ": placement_clade");
      }
      for (const std::string& b : donor) {
        if (speciesClade.count(b) == 0) problem(where + ": no species " + b);
      }
      if (!recipient.empty()) problem(where + ": a recipient side");
      continue;
    }
    const auto gene = [&](const char* node, const char* tree) {
      const auto it = geneRow.find({t.Cell(row, tree), t.Cell(row, node)});
      return it == geneRow.end() ? nullptr : it->second;
    };
    const auto* placed = gene("placement", "placement_tree");
    if (placed == nullptr) {
      problem(where + ": placement is no gene row");
      continue;
    }
    if (t.Cell(row, "placement_species") != t.Cell(*placed, "placement") ||
        t.Cell(row, "placement_clade") != t.Cell(*placed, "clade")) {
      problem(where + ": placement_species or placement_clade");
    }
    const auto* received = gene("recipient", "recipient_tree");
    const std::string wantSpecies =
        received == nullptr ? "" : t.Cell(*received, "placement");
    const std::string wantClade =
        received == nullptr ? "" : t.Cell(*received, "clade");
    if (t.Cell(row, "recipient_species") != wantSpecies ||
        t.Cell(row, "recipient_clade") != wantClade) {
      problem(where + ": recipient_species or recipient_clade");
    }
    for (const std::string& b : donor) {
      if (geneRow.count({t.Cell(row, "placement_tree"), b}) == 0) {
        problem(where + ": no gene node " + b + " in the placement's tree");
      }
    }
    for (const std::string& b : recipient) {
      if (geneRow.count({t.Cell(row, "recipient_tree"), b}) == 0) {
        problem(where + ": no gene node " + b + " in the recipient's tree");
      }
    }
    if (t.Cell(row, "changed_by_transfer") != "0") {
      problem(where + ": changed_by_transfer on a domain row");
    }
  }
  return problems;
}

// Gene rows whose changed_by_transfer disagrees with a comparison against
// own, a table of the same gene trees reconciled without any transfer:
// a node is changed when its event or placement differs from its own.
inline std::string CheckChangedByTransfer(const Table& t, const Table& own) {
  std::map<std::pair<std::string, std::string>, const std::vector<std::string>*>
      ownRow;
  for (const auto& row : own.rows) {
    if (own.Cell(row, "level") == "gene") {
      ownRow[{own.Cell(row, "tree"), own.Cell(row, "clade")}] = &row;
    }
  }
  std::string problems;
  for (const auto& row : t.rows) {
    if (t.Cell(row, "level") != "gene") continue;
    const auto it = ownRow.find({t.Cell(row, "tree"), t.Cell(row, "clade")});
    if (it == ownRow.end()) {
      problems += t.Cell(row, "tree") + " " + t.Cell(row, "clade") +
                  ": not in the run without transfers\n";
      continue;
    }
    const bool changed =
        t.Cell(row, "event") != own.Cell(*it->second, "event") ||
        t.Cell(row, "placement_clade") !=
            own.Cell(*it->second, "placement_clade");
    if (t.Cell(row, "changed_by_transfer") != (changed ? "1" : "0")) {
      problems += t.Cell(row, "tree") + " " + t.Cell(row, "node") +
                  ": changed_by_transfer " +
                  t.Cell(row, "changed_by_transfer") + "\n";
    }
  }
  return problems;
}

}  // namespace trirec::testing
