#pragma once
// Reads one rooted, strictly binary tree in Newick form. Blanks and branch
// lengths are dropped first; internal names, support values and the final
// ';' are ignored. Malformed text is refused with a message that names the
// file, the line and the column.

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "trees/InputFile.h"
#include "trees/Tree.h"

namespace trirec {

// Builds a tree from the text of a file named fileName (used in messages
// only). isGene and isDomain pick the kind and how leaf names are split.
// Returns null and fills *err on malformed text.
std::unique_ptr<tree> ParseNewickText(std::string_view text,
                                      const std::string& fileName, int isGene,
                                      int isDomain, std::string* err);

// The same reading without the one-pass build: every text goes through the
// full check first. Gives what ParseNewickText gives; tests compare them.
std::unique_ptr<tree> ParseNewickTextChecked(std::string_view text,
                                             const std::string& fileName,
                                             int isGene, int isDomain,
                                             std::string* err);

// The file half of ParserToTree: reads the file at path whole into
// *content, or writes and fills what ParserToTree does when it cannot.
bool ReadTreeFile(const std::string& path, std::ostream& out, std::string* err,
                  std::uint64_t maxFileBytes, FileIdentity* identity,
                  std::string* content);

// The distinct gene-tree names that the leaves of a domain tree written in
// text end with, in the order they first appear, found without building
// the tree: for a text that reads as a tree, the names its geneNames holds.
// Names holding a NUL byte, which the reader refuses, are left out.
std::vector<std::string> GeneNamesInDomainText(std::string_view text);

// A tree whose top group has three children, (A,B,C), as the rooted binary
// text ((A,B),C), reduced as the reader reduces it (no blanks, no branch
// lengths). False, leaving *resolved alone, for any other text.
bool ResolveTopTrifurcation(std::string_view text, std::string* resolved);

// Reads the file at path. When it cannot be opened or is not a regular
// file, writes the path and " Not Found" to out, fills *err and returns
// null; a file larger than maxFileBytes is refused before it is read.
// *identity (may be null) tells which file was read.
std::unique_ptr<tree> ParserToTree(const std::string& path, int isGene,
                                   int isDomain, std::ostream& out,
                                   std::string* err,
                                   std::uint64_t maxFileBytes = kNoSizeLimit,
                                   FileIdentity* identity = nullptr);

}  // namespace trirec
