// Labelled Newick lines for the report. A leaf is written as its label, its
// species part (joined with "_" whatever the input used) and its key; an
// internal node as its numbering label. The ',' between siblings is written
// by the left one, after its own text.

#include "trees/NewickWriter.h"

#include <fstream>
#include <ostream>
#include <vector>

namespace trirec {

void writetree(std::ostream& out, const node* n, int side) {
  // closing: the node's children are written; what remains is ")label".
  struct Step {
    const node* n;
    int side;
    bool closing;
  };
  std::vector<Step> stack;
  stack.push_back({n, side, false});
  while (!stack.empty()) {
    const Step step = stack.back();
    stack.pop_back();
    const node* v = step.n;
    if (step.closing) {
      out << ')' << v->label;
      if (v->isRoot) {
        out << ";\n";
      } else if (step.side == 0) {
        out << ',';
      }
      continue;
    }
    if (v->isLeaf && !v->isRoot) {
      out << v->label;
      if (!v->speciesName.empty()) out << '_' << v->speciesName;
      out << '_' << v->key;
      if (step.side == 0) out << ',';
      continue;
    }
    out << '(';
    stack.push_back({v, step.side, true});
    if (!v->isLeaf) {
      stack.push_back({v->right, 1, false});
      stack.push_back({v->left, 0, false});
    }
  }
}

void WritIntoFile(const node* root, std::ostream& out) {
  writetree(out, root, 0);
}

bool WritIntoFile(const node* root, const std::string& path) {
  std::ofstream out(path, std::ios::app);
  if (!out.is_open()) return false;
  WritIntoFile(root, out);
  out.close();
  return !out.fail();
}

}  // namespace trirec
