#pragma once
// The one random-tree generator of the tests and benchmarks: a rooted
// binary tree over given leaf names, as Newick text, in a chosen shape.
// Iterative, so a caterpillar of any size costs no stack.

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace trirec::reference {

enum class TreeShape {
  Joins,        // two random subtrees joined until one is left
  Caterpillar,  // leaves added one at a time in random order: depth n - 1
  Mixed,        // each join onto the growing first subtree one time in three
};

// A single name stays a bare name (no ";"): the tests read it as a tree of
// one leaf. Otherwise the text ends with ";".
inline std::string RandomNewick(std::vector<std::string> parts,
                                std::mt19937* rng,
                                TreeShape shape = TreeShape::Joins) {
  if (parts.size() == 1) return parts[0];
  auto pick = [&](std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(*rng);
  };
  if (shape == TreeShape::Caterpillar) {
    std::shuffle(parts.begin(), parts.end(), *rng);
    std::string text = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) {
      text = pick(2) == 0 ? "(" + text + "," + parts[i] + ")"
                          : "(" + parts[i] + "," + text + ")";
    }
    return text + ";";
  }
  while (parts.size() > 1) {
    const bool ontoFirst = shape == TreeShape::Mixed && pick(3) == 0;
    const std::size_t i = ontoFirst ? 1 + pick(parts.size() - 1)
                                    : pick(parts.size());
    std::string moved = std::move(parts[i]);
    parts[i] = std::move(parts.back());
    parts.pop_back();
    const std::size_t j = ontoFirst ? 0 : pick(parts.size());
    parts[j] = pick(2) == 0 ? "(" + moved + "," + parts[j] + ")"
                            : "(" + parts[j] + "," + moved + ")";
  }
  return parts[0] + ";";
}

}  // namespace trirec::reference
