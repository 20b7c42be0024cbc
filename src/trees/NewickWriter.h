#pragma once
// Writes a numbered tree as one line of labelled Newick text: leaves as
// name, species part and key; internal nodes by their labels.

#include <iosfwd>
#include <string>

#include "trees/Tree.h"

namespace trirec {

// Writes the subtree of n; side is 0 for a left child (a ',' follows it) and
// 1 for a right child. The root ends the line with its label and ';'.
void writetree(std::ostream& out, const node* n, int side);

// Appends the tree of root as one line to out.
void WritIntoFile(const node* root, std::ostream& out);

// Appends the tree of root as one line to the file at path; false when the
// file cannot be opened or written.
bool WritIntoFile(const node* root, const std::string& path);

}  // namespace trirec
