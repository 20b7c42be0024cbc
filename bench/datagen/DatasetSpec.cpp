/*
 * Holds the table of ready-made benchmark specs and the range checks for any spec. Each table
 * entry is assembled by value from its sizes and, for the caterpillar sizes, a change of tree
 * shape; the event rates keep the defaults of DatasetSpec. The table is built once and then only
 * read, so a lookup can hand out a pointer into it. Lookup and checking are independent: finding a
 * size does not run the checks on it.
 */
#include "DatasetSpec.h"

namespace trirec::datagen {
namespace {

// Arguments go by position, and the last two are both Range, so swapping them still compiles. A
// range with equal ends, such as {200, 200}, fixes the number.
DatasetSpec Make(int species, int geneTrees, Range geneLeaves, int domainTrees,
                 Range domainLeaves, Range spanned) {
  DatasetSpec s;
  s.species = species;
  s.geneTrees = geneTrees;
  s.geneLeaves = geneLeaves;
  s.domainTrees = domainTrees;
  s.domainLeaves = domainLeaves;
  s.spanned = spanned;
  return s;
}

// Works on its own copy of the spec. With genesToo false the gene trees stay kEvolved, so ordinary
// gene trees grow inside a very deep species tree, as in "catspecies".
DatasetSpec Caterpillars(DatasetSpec s, bool genesToo) {
  s.speciesShape = TreeShape::kCaterpillar;
  if (genesToo) s.geneShape = TreeShape::kCaterpillar;
  return s;
}

}  // namespace

// The function-local static is filled on the first call and lives until the program ends, which
// keeps the pointers from FindNamedSize valid. The B figures are rounded: "medium" gives 20 x (2 x
// 25 - 1) = 980.
const std::vector<NamedSize>& NamedSizes() {
  // Gene trees of L leaves hold 2L - 1 nodes, so B is about
  // spanned x (2 x mean leaves - 1).
  static const std::vector<NamedSize> sizes = {
      {"small", "3 domain trees sharing 6 gene trees, 12 species",
       Make(12, 6, {6, 14}, 3, {8, 16}, {2, 3})},
      {"medium", "B ~ 1,000 (20 gene trees), 200 domain leaves, 60 species",
       Make(60, 20, {20, 30}, 1, {200, 200}, {20, 20})},
      {"large", "B ~ 5,000 (40 gene trees), 1,000 domain leaves, 200 species",
       Make(200, 40, {50, 75}, 1, {1000, 1000}, {40, 40})},
      {"xlarge",
       "B ~ 20,000 (80 gene trees), 2,000-3,000 domain leaves, 500 species",
       Make(500, 80, {100, 150}, 1, {2000, 3000}, {80, 80})},
      {"wide",
       "one gene tree of 20,000 leaves, 20 domain trees of 5-10 leaves, "
       "500 species",
       Make(500, 1, {20000, 20000}, 20, {5, 10}, {1, 1})},
      {"huge",
       "B ~ 100,000 in 1,000 gene trees, 10 domain trees of 1,000 leaves, "
       "200 species",
       Make(200, 1000, {40, 60}, 10, {1000, 1000}, {1000, 1000})},
      {"many",
       "2,000 domain trees of 20-50 leaves over 400 gene trees, 100 species",
       Make(100, 400, {20, 40}, 2000, {20, 50}, {2, 6})},
      {"family10k", "one gene tree of 10,000 leaves, a 3-leaf domain tree, "
       "1,000 species",
       Make(1000, 1, {10000, 10000}, 1, {3, 3}, {1, 1})},
      {"family50k", "one gene tree of 50,000 leaves, a 3-leaf domain tree, "
       "1,000 species",
       Make(1000, 1, {50000, 50000}, 1, {3, 3}, {1, 1})},
      {"dlbound", "one gene tree of 2,000 leaves on 500 species, a 3-leaf "
       "domain tree",
       Make(500, 1, {2000, 2000}, 1, {3, 3}, {1, 1})},
      {"catgene",
       "a caterpillar gene tree of 20,000 leaves in a 20,000-species "
       "caterpillar, 20 domain trees of 5-10 leaves",
       Caterpillars(Make(20000, 1, {20000, 20000}, 20, {5, 10}, {1, 1}),
                    true)},
      {"catspecies",
       "B ~ 20,000 (80 gene trees), 2,000-3,000 domain leaves, a "
       "100,000-species caterpillar",
       Caterpillars(Make(100000, 80, {100, 150}, 1, {2000, 3000}, {80, 80}),
                    false)},
      {"onefamily",
       "1,000 domain trees of 3-10 leaves over two gene trees of 50,000 "
       "leaves, 1,000 species",
       Make(1000, 2, {50000, 50000}, 1000, {3, 10}, {2, 2})},
  };
  return sizes;
}

const NamedSize* FindNamedSize(const std::string& name) {
  for (const NamedSize& size : NamedSizes()) {
    // Compares the characters, not the pointers; the match is exact and case-sensitive, and the
    // first entry wins.
    if (name == size.name) return &size;
  }
  return nullptr;
}

// Stops at the first check that fails, so err holds one message; on success err is left untouched.
bool CheckSpec(const DatasetSpec& s, std::string* err) {
  auto fail = [err](const std::string& message) {
    *err = message;
    return false;
  };
  if (s.species < 2) return fail("-species: a species tree needs 2 leaves or more");
  if (s.geneTrees < 1) return fail("-genetrees: expected 1 or more");
  if (s.domainTrees < 1) return fail("-domaintrees: expected 1 or more");
  if (s.geneLeaves.lo < 2 || s.geneLeaves.hi < s.geneLeaves.lo)
    return fail("-geneleaves: expected a range of 2 or more, low end first");
  if (s.domainLeaves.lo < 2 || s.domainLeaves.hi < s.domainLeaves.lo)
    return fail("-domainleaves: expected a range of 2 or more, low end first");
  if (s.spanned.lo < 1 || s.spanned.hi < s.spanned.lo)
    return fail("-spanned: expected a range of 1 or more, low end first");
  // Testing hi is enough, since lo <= hi holds by now. "small" passes with hi = 3 against 6 gene
  // trees.
  if (s.spanned.hi > s.geneTrees)
    return fail("-spanned: a domain tree cannot span more gene trees than "
                "-genetrees (" + std::to_string(s.geneTrees) + ")");
  // These are relative weights: DomainEvolver scales its draw by their total, so they need not add
  // up to 1.
  const double weights[] = {s.domainDuplication, s.domainTransfer,
                            s.domainLoss, s.coDivergence};
  double sum = 0;
  for (double w : weights) {
    if (w < 0) return fail("domain event weights must be 0 or more");
    sum += w;
  }
  if (sum <= 0) return fail("domain event weights must not all be 0");
  for (double p : {s.geneDuplication, s.geneLoss, s.interShare}) {
    if (p < 0 || p > 1) return fail("probabilities must lie in [0, 1]");
  }
  return true;
}

}  // namespace trirec::datagen
