#pragma once
// Loading the run's inputs: the domain list, the species tree, and for each
// domain tree its gene trees (each file read and numbered once per run, and
// shared), keyed as one family, with leaves mapped by name.

#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cli/Options.h"
#include "reconcile/DomainStep.h"
#include "reconcile/Results.h"
#include "trees/InputFile.h"
#include "trees/LeafMapping.h"
#include "trees/Tree.h"

namespace trirec {

// Gene trees by name, and the order in which they were first read, which is
// the order of the report.
struct GeneTreeCache {
  std::unordered_map<std::string, std::unique_ptr<tree>> byName;
  std::vector<tree*> inReadOrder;
  GeneLeafIndexCache leafIndex;  // for domain trees naming the same ones
  // Gene trees whose leaves all found their species: mapping them again
  // would set the same keys and log nothing.
  std::unordered_set<const tree*> speciesMapped;
  // Gene-species placements made as the trees were read ahead, until the
  // run takes them.
  std::unordered_map<const tree*, GeneSpeciesResult> placedAhead;
  // Each gene tree's file as it was read, for the loads' look at the map
  // log (one look at the log, none at the gene trees' files again).
  std::unordered_map<const tree*, FileIdentity> fileOf;
};

// Reads the domain list, one path per line, printing its path and size. A
// line holding a NUL byte is refused: the path would end there unseen.
// Files larger than maxFileBytes are refused, here and below, before they
// are read.
bool ReadDomainList(const std::string& path, std::vector<std::string>* list,
                    std::ostream& out, std::string* err,
                    std::uint64_t maxFileBytes = kNoSizeLimit);

// Reads and numbers the species tree, printing its size.
bool LoadSpeciesTree(const std::string& path, std::unique_ptr<tree>* speciesTree,
                     KeyTable* speciesKeyTable, std::ostream& out,
                     std::string* err,
                     std::uint64_t maxFileBytes = kNoSizeLimit);

// A gene tree read from its file and numbered as its own tree, with what
// reading it printed; on failure gene is null and err says why.
struct GeneTreeRead {
  std::unique_ptr<tree> gene;
  std::string out;            // for standard output, in its turn
  std::string err;
  FileIdentity identity;      // known when the file was found
  std::exception_ptr thrown;  // rethrown in its turn, as a read in order
  // Set when it was read ahead: every leaf found its species, and its
  // gene-species placement, when it has one.
  bool leavesMapped = false;
  std::optional<GeneSpeciesResult> placed;
  // With -reroot: its top had three children, read as ((A,B),C).
  bool unrootedTop = false;
};

// The species tree as gene trees read ahead of their loads are placed on
// it: its leaves by name and its nodes by key, made once and then only
// read, by any number of threads.
struct SpeciesSide {
  explicit SpeciesSide(const tree& t);
  const tree& speciesTree;
  SpeciesLeafIndex leaves;
  KeyTable keys;
};

// Gives a gene tree read ahead of its load what its load and the run's
// gene-species step would work out from it and the species tree alone:
// its leaves mapped and its placement. A tree with a leaf that matches no
// species, or with no placement, is left for its load to report.
void PlaceOnSpecies(const Settings& settings, const SpeciesSide& species,
                    GeneTreeRead* read);

// Reads "<gene folder><name>.tree" and numbers it. Exceptions are kept in
// thrown.
GeneTreeRead ReadGeneTree(const Settings& settings, const std::string& name,
                          std::uint64_t maxFileBytes = kNoSizeLimit);

// A domain tree read from its file and numbered, with what reading it
// printed; a pure function of the file, so it may be made ahead of its
// load. On failure domainTree is null and err says why.
struct DomainTreeRead {
  int lineNumber = 0;  // in the domain list
  std::unique_ptr<tree> domainTree;
  KeyTable domainKeyTable;
  std::string out;           // for standard output, in its turn
  std::string err;
  FileIdentity identity;     // known when the file was found
  std::exception_ptr thrown;  // rethrown in its turn, as a read in order
  // Gene trees it names, read with it by name; the load reads the others.
  std::unordered_map<std::string, GeneTreeRead> geneTrees;
};

// Reads and numbers the domain tree listed at lineNumber of the domain
// list. Exceptions are kept in thrown.
DomainTreeRead ReadDomainTree(const Settings& settings, const std::string& path,
                              int lineNumber,
                              std::uint64_t maxFileBytes = kNoSizeLimit);

// Reads the domain tree and, on the other threads of threads while it is
// parsed, the gene trees new to the cache that its leaves name, found by a
// first scan of its text, each mapped onto the species tree and placed on
// it. Each read gives what it gives in its turn: nothing a load writes is
// read before the load's own log write, which follows them all. The gene
// trees that the tree turns out not to name are dropped.
DomainTreeRead ReadDomainTreeAndGenes(const Settings& settings,
                                      const std::string& path, int lineNumber,
                                      const GeneTreeCache& cache,
                                      const tree& speciesTree,
                                      std::uint64_t maxFileBytes,
                                      int threads);

// Reads and numbers the domain tree listed at lineNumber of the domain list,
// takes its gene trees from the cache (reading and numbering new ones),
// gives them their key offsets in this step's family (the gene nodes' own
// keys are left to the end of the run) and maps
// gene and domain leaves, appending the misses of both mappings to "Maplog.txt" in
// one write (through writeLog, when given, which has AppendMapLog's
// contract). Fails on any leaf left unmatched. New gene trees are read on
// at most threads threads.
using MapLogWriter =
    std::function<bool(const std::vector<std::string>&, std::string*)>;
bool LoadDomainTree(const Settings& settings, const std::string& path,
                    int lineNumber, const tree& speciesTree,
                    GeneTreeCache* cache, std::unique_ptr<tree>* domainTree,
                    DomainStep* step, std::ostream& out, std::string* err,
                    std::uint64_t maxFileBytes = kNoSizeLimit,
                    const MapLogWriter* writeLog = nullptr, int threads = 1);

// The same with the domain tree already read (by ReadDomainTree).
bool LoadDomainTree(const Settings& settings, const std::string& path,
                    DomainTreeRead read, const tree& speciesTree,
                    GeneTreeCache* cache, std::unique_ptr<tree>* domainTree,
                    DomainStep* step, std::ostream& out, std::string* err,
                    std::uint64_t maxFileBytes = kNoSizeLimit,
                    const MapLogWriter* writeLog = nullptr, int threads = 1);

// A load in three parts, so that the middle one, which touches nothing
// shared, may run on another thread while later domain trees are taken.
// First, in list order: the domain tree's output and its gene trees, from
// the cache or read now, the gene leaves of the new ones mapped onto the
// species tree (their misses in *geneMisses) and the -maplog path checked
// against them. Fails when the domain tree or a gene tree cannot be had.
bool TakeDomainFamily(const Settings& settings, const std::string& path,
                      DomainTreeRead read, const tree& speciesTree,
                      GeneTreeCache* cache, std::unique_ptr<tree>* domainTree,
                      DomainStep* step, std::ostream& out, std::string* err,
                      std::uint64_t maxFileBytes, MapFailures* geneMisses,
                      int threads = 1);

// Then the step's key offsets and the domain leaves mapped onto the gene
// leaves by family key (each leaf's gene leaf kept in the step), returning
// their misses. Costs the domain tree and the number of gene trees, not
// their size. Reads the shared gene trees and writes only the step and the
// domain tree.
MapFailures KeyDomainFamily(tree* domainTree, DomainStep* step,
                            GeneLeafIndexCache* leafIndex = nullptr);

// Last, in list order: both mappings' misses appended to the log in one
// write (or the log touched when there are none), through writeLog when
// given. Fails, saying what matched nothing, when there was a miss.
bool LogLeafMisses(const Settings& settings, const std::string& path,
                   int lineNumber, const DomainStep& step,
                   const tree& speciesTree, const MapFailures& geneMisses,
                   const MapFailures& domainMisses, std::string* err,
                   const MapLogWriter* writeLog = nullptr);

}  // namespace trirec
