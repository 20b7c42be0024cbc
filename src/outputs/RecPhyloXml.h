#pragma once
// recPhyloXML for three levels, in the two-file form that viewers read:
//
//   genes file    the species tree as one spTree, then every gene tree as
//                 a recGeneTree placed on it;
//   domains file  every reconciled gene tree of the genes file, clade for
//                 clade (pass-through and loss clades included, same names),
//                 as a host spTree, then every domain tree as a recGeneTree
//                 whose events name gene nodes.
//
// Losses are written out as clades of their own; every clade has a name
// unique within its file, and only the host trees' names are in both.

#include <string>

#include "outputs/EventView.h"
#include "outputs/TextSink.h"

namespace trirec {

struct RecPhyloXml {
  std::string genes;    // gene trees in the species tree
  std::string domains;  // domain trees in the gene trees
};

// WriteRecPhyloXml streams both files at once, in pieces, from one pass
// (a clade's name in one file decides the names that follow in both).
RecPhyloXml RecPhyloXmlText(const RunView& view);
void WriteRecPhyloXml(const RunView& view, TextSink* genes, TextSink* domains);

// The two file names made from the -rec prefix.
std::string RecGenesPath(const std::string& prefix);
std::string RecDomainsPath(const std::string& prefix);

}  // namespace trirec
