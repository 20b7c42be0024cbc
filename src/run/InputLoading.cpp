/*
 * Loads a run's inputs: the domain list, the species tree, and each domain tree together with the
 * gene trees its leaves name. Reading is kept apart from taking: the read functions put their
 * messages and held exceptions into a result struct, so workers can run them, and the take
 * functions then print, rethrow and fill the shared cache in list order. One domain tree passes
 * through ReadDomainTreeAndGenes, TakeDomainFamily, KeyDomainFamily and LogLeafMisses, and
 * LoadDomainTree chains these steps. GeneTreeCache owns the gene trees across domain trees, while
 * a DomainStep holds plain pointers into it. Ordinary failures return false with the reason in
 * err.
 */
#include "run/InputLoading.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "trees/MappingChecks.h"
#include "base/PrintableText.h"
#include "reconcile/DuplicationLoss.h"
#include "parallel/HeldException.h"
#include "parallel/ParallelFor.h"
#include "reconcile/Reroot.h"
#include "outputs/MapLog.h"
#include "trees/InputFile.h"
#include "trees/LeafMapping.h"
#include "trees/NewickReader.h"
#include "trees/Numbering.h"
#include "trees/TreeWalk.h"

namespace trirec {
namespace {

// The pair of flags each kind of tree hands to its parser, in parameter order. A gene tree is
// parsed in several places, rerooting included, and all of them must pass the same pair so that
// the trees are built alike.
constexpr int kSpeciesFlags[] = {0, 0};
constexpr int kDomainFlags[] = {0, 1};
constexpr int kGeneFlags[] = {1, 0};

std::string ListedAt(const std::string& listPath, int lineNumber) {
  return " (listed on line " + std::to_string(lineNumber) + " of " + listPath +
         ")";
}

std::string NamesOf(const MapFailures& failures) {
  std::string names;
  for (const std::string& name : failures.firstNames) {
    if (!names.empty()) names += ", ";
    names += "'" + name + "'";
  }
  // The count can exceed the names that were kept: 5 failures with two names kept read "'a', 'b',
  // ...".
  if (failures.count > static_cast<int>(failures.firstNames.size())) {
    names += ", ...";
  }
  return names;
}

// Some editors start a text file with the UTF-8 byte-order mark.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The error_code overload does not throw, so a path that cannot be examined counts as absent.
bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// A list line that holds a tree rather than a path: the list itself was a
// Newick file.
bool LooksLikeNewick(const std::string& line) {
  const std::size_t first = line.find_first_not_of(" \t");
  const std::size_t last = line.find_last_not_of(" \t");
  // A line of blanks leaves both positions at npos, so first has to be tested before either is
  // used as an index.
  return first != std::string::npos &&
         (line[first] == '(' || line[last] == ';');
}

// The hint for "-g examples/genes", a folder given without its '/', and for
// "-g examples/genes/famA.tree", one of the files instead of their prefix.
std::string FolderPrefixHint(const std::string& geneFolder,
                             const std::string& path) {
  std::error_code ec;
  // No hint when the gene tree's file does exist: the fault then lies in the file, not in the
  // prefix.
  if (geneFolder.empty() || geneFolder.back() == '/' || Exists(path)) {
    return "";
  }
  if (std::filesystem::is_directory(geneFolder, ec)) {
    return "; -g is a prefix: did you mean -g " + geneFolder + "/ ?";
  }
  if (!std::filesystem::is_regular_file(geneFolder, ec)) return "";
  // A bare "famA.tree" has an empty parent path, so the hint falls back to "." and suggests "-g
  // ./".
  const std::string folder =
      std::filesystem::path(geneFolder).parent_path().string();
  return "; -g is a prefix, and " + geneFolder +
         " is a file: did you mean -g " + (folder.empty() ? "." : folder) +
         "/ ?";
}

// A species tree that could not be read may be the domain list given to -s
// by mistake: lines that hold no tree and name files that exist.
bool HoldsPaths(const std::string& path) {
  // The read is capped at 1 << 20 = 1048576 bytes, since this serves only a hint. A larger file,
  // an unreadable one, or one with any Newick punctuation counts as holding no paths.
  std::string content;
  std::string ignored;
  if (ReadInputFile(path, std::uint64_t{1} << 20, &content, nullptr,
                    &ignored) != ReadOutcome::Read ||
      content.find_first_of("(),;") != std::string::npos) {
    return false;
  }
  std::istringstream lines(content);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // One existing path is enough, so a list with some wrong entries is still recognised.
    if (!line.empty() && Exists(line)) return true;
  }
  return false;
}

std::string SpeciesTreeHint(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    return "; -s takes the species tree's file";
  }
  if (HoldsPaths(path)) {
    return "; this file holds paths, not a tree: did you mean -d " + path +
           " ?";
  }
  return "";
}

// Reads the gene trees of names that the cache and parsed lack, each on a
// worker, into parsed; reading and numbering a file touches nothing else.
void ReadNewGeneTrees(const Settings& settings,
                      const std::vector<std::string>& names,
                      const GeneTreeCache& cache, std::uint64_t maxFileBytes,
                      std::unordered_map<std::string, GeneTreeRead>* parsed,
                      int threads) {
  // Built in two passes. The names are collected first, then their entries in parsed are created,
  // and only after that do workers start, because inserting into the map while others write to it
  // would be a race. The names must not repeat: two equal names would hand the same entry to two
  // workers.
  std::vector<std::pair<const std::string*, GeneTreeRead*>> todo;
  for (const std::string& name : names) {
    if (cache.byName.count(name) != 0 || parsed->count(name) != 0) continue;
    todo.emplace_back(&name, nullptr);
  }
  // With a single tree or a single thread nothing is read ahead; TakeGeneTree reads what parsed
  // lacks.
  if (todo.size() < 2 || threads < 2) return;
  // Inserting may rehash an unordered_map, but pointers to its elements stay valid, so the earlier
  // ones can be kept.
  for (auto& [name, read] : todo) read = &(*parsed)[*name];
  ParallelFor(threads, todo.size(), 1,
              [&](std::size_t, std::size_t begin, std::size_t end) {
    // ReadGeneTree stores its exceptions in its result, so a failed read surfaces later, when that
    // tree is taken.
    for (std::size_t i = begin; i < end; ++i) {
      *todo[i].second = ReadGeneTree(settings, *todo[i].first, maxFileBytes);
    }
  });
}

// -reroot: roots a gene tree just read on its edge of least gene-species
// cost and says which on out. A tree with a leaf that matches no species is
// left as it is, for its load to report.
void RerootGeneTree(const Settings& settings, const tree& speciesTree,
                    std::optional<SpeciesSide>* species, GeneTreeRead* read,
                    std::ostream& out) {
  // Built for the first tree that needs it and kept by the caller, so the other gene trees of the
  // family reuse it.
  if (!species->has_value()) species->emplace(speciesTree);
  tree* gene = read->gene.get();
  if (MapLeafNodes({gene}, (*species)->leaves, 1).count != 0) return;
  // A top of three children was resolved into two by the reader, so that root is not one the input
  // gave, and the messages below do not quote a cost for it.
  const bool givenRooted = !read->unrootedTop;
  const RootChoice choice =
      ChooseGeneRoot(*gene, givenRooted, speciesTree, (*species)->keys,
                     settings.costs.GD, settings.costs.GL);
  const std::string path = gene->root->treeName;
  // No edge gives a finite cost. The tree stays as read, and the run goes on.
  if (choice.cost >= kInf) {
    out << "Rooted " << Printable(path)
        << " as given: no rooting places every node\n";
    return;
  }
  if (givenRooted && choice.rootEdge) {
    out << "Rooted " << Printable(path)
        << " on its own root (gene-species cost " << choice.cost << ")\n";
    return;
  }
  out << "Rooted " << Printable(path) << " on the edge above "
      << Printable(CladeBelow(choice.below)) << " (gene-species cost "
      << choice.cost;
  if (givenRooted) {
    out << "; its own root: " << choice.rootEdgeCost << ")\n";
  } else {
    out << "; its top had three children)\n";
  }
  // Only a tree with a resolved top gets here with rootEdge set, as a rooted one returned above.
  if (choice.rootEdge) return;  // the tree as read is rooted there
  std::string problem;
  // The new rooting is written as Newick and parsed again, so the tree is built by the same reader
  // as any other. The text comes from the program itself, so a refusal is a logic error and not an
  // input error.
  std::unique_ptr<tree> rooted =
      ParseNewickText(RerootedNewick(*gene, choice.below), path,
                      kGeneFlags[0], kGeneFlags[1], &problem);
  if (rooted == nullptr) {
    throw std::logic_error("rerooting " + path + " gave a tree its reader "
                           "refuses: " + problem);
  }
  // Name and numbering are set again because the parsed tree is a new one. The replacement comes
  // last: it destroys the old tree, which the rerooted text was made from, and path is a copy for
  // the same reason.
  rooted->root->treeName = path;
  NumberGeneTree(rooted.get());
  read->gene = std::move(rooted);
  // What was worked out ahead belongs to the tree as read.
  read->leavesMapped = false;
  read->placed.reset();
}

// Takes the gene tree of name from the cache, reading it the first time
// (or taking it from parsed, where it was read ahead).
tree* TakeGeneTree(const Settings& settings, const std::string& name,
                   const tree& speciesTree,
                   std::optional<SpeciesSide>* species, GeneTreeCache* cache,
                   std::unordered_map<std::string, GeneTreeRead>* parsed,
                   std::ostream& out, std::string* err,
                   std::uint64_t maxFileBytes) {
  // A cached tree returns without printing, so its read messages appear once per run, at the first
  // domain tree that names it.
  const auto found = cache->byName.find(name);
  if (found != cache->byName.end()) return found->second.get();
  const auto ahead = parsed->find(name);
  GeneTreeRead read = ahead != parsed->end()
                          ? std::move(ahead->second)
                          : ReadGeneTree(settings, name, maxFileBytes);
  // Exceptions held on a worker come out here, on the taking thread and at this tree's turn.
  // Nothing has entered the cache yet, so a failed read leaves no entry behind.
  if (read.thrown) std::rethrow_exception(read.thrown);
  out << read.out;
  if (read.gene == nullptr) {
    *err = std::move(read.err);
    return nullptr;
  }
  if (settings.reroot) RerootGeneTree(settings, speciesTree, species, &read, out);
  // The plain pointer is taken before ownership moves into byName. It stays valid because moving a
  // unique_ptr does not move the tree, and the other cache tables and the DomainStep refer to the
  // tree by it.
  tree* taken = read.gene.get();
  cache->inReadOrder.push_back(taken);
  cache->byName.emplace(name, std::move(read.gene));
  cache->fileOf.emplace(taken, read.identity);
  if (read.leavesMapped) cache->speciesMapped.insert(taken);
  if (read.placed) cache->placedAhead.emplace(taken, std::move(*read.placed));
  return taken;
}

// The rest of a domain tree's read once its file was read (or could not
// be, which out and read->err already say).
void ParseDomainTree(const Settings& settings, const std::string& path,
                     bool fileRead, std::string_view content,
                     std::ostringstream* out, DomainTreeRead* read) {
  // An unread file leaves domainTree null, so both kinds of failure go through the branch below
  // and gain the list position.
  if (fileRead) {
    read->domainTree = ParseNewickText(content, path, kDomainFlags[0],
                                       kDomainFlags[1], &read->err);
  }
  if (read->domainTree == nullptr) {
    read->err += ListedAt(settings.domainListPath, read->lineNumber);
    // Asking whether the path exists keeps a real file with an odd name, such as "(a).tree", from
    // being taken for a tree.
    if (LooksLikeNewick(path) && !Exists(path)) {
      read->err += "; -d takes a file listing tree files, one per line, and "
                   "this line holds a tree";
    }
  } else {
    *out << "Parsing " << Printable(path) << '\n';
    read->domainKeyTable = NumberTree(read->domainTree.get());
  }
  read->out = out->str();
}

// A gene tree read and numbered and, when every leaf finds its species,
// mapped onto the species tree and placed on it.
GeneTreeRead ReadGeneTreeOnSpecies(const Settings& settings,
                                   const std::string& name,
                                   const SpeciesSide& species,
                                   std::uint64_t maxFileBytes) {
  GeneTreeRead read = ReadGeneTree(settings, name, maxFileBytes);
  if (read.gene != nullptr) PlaceOnSpecies(settings, species, &read);
  return read;
}

}  // namespace

// Reads a domain tree and, given two or more threads, the gene trees it names at the same time.
// The names are picked from the raw text, so the gene trees need not wait for the parse. The cache
// is only looked at here and must not change meanwhile.
DomainTreeRead ReadDomainTreeAndGenes(const Settings& settings,
                                      const std::string& path, int lineNumber,
                                      const GeneTreeCache& cache,
                                      const tree& speciesTree,
                                      std::uint64_t maxFileBytes,
                                      int threads) {
  if (threads < 2) {
    // The gene trees are then left for TakeDomainFamily to read.
    return ReadDomainTree(settings, path, lineNumber, maxFileBytes);
  }
  DomainTreeRead read;
  read.lineNumber = lineNumber;
  std::ostringstream out;
  std::string content;
  bool fileRead = false;
  std::vector<std::string> names;
  std::optional<SpeciesSide> species;
  try {
    fileRead = ReadTreeFile(path, out, &read.err, maxFileBytes, &read.identity,
                            &content);
    if (fileRead) {
      // These names only steer the reading ahead. One that is missed here is read when
      // TakeGeneTree asks for it, and one too many stays unused in geneTrees.
      names = GeneNamesInDomainText(content);
      std::erase_if(names, [&](const std::string& name) {
        return cache.byName.count(name) != 0;
      });
    }
    // Workers use species only for a name, so with no names it can stay empty. It is built before
    // they start because all of them share it.
    if (!names.empty()) species.emplace(speciesTree);
  } catch (...) {
    read.thrown = HeldException();
    return read;
  }
  // One slot per name, made before the workers start, so that each item writes to its own place
  // without a lock.
  std::vector<GeneTreeRead> genes(names.size());
  // The domain tree first: it is the longest read.
  ParallelFor(threads, names.size() + 1, 1,
              [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      // Item 0 is the domain tree and item i is names[i - 1]: three names make four items, with
      // items 1 to 3 filling genes[0] to genes[2]. Item 0 runs even when the file could not be
      // read, so that its error gains the list position.
      if (i > 0) {
        genes[i - 1] = ReadGeneTreeOnSpecies(settings, names[i - 1], *species,
                                             maxFileBytes);
        continue;
      }
      try {
        ParseDomainTree(settings, path, fileRead, content, &out, &read);
      } catch (...) {
        read.thrown = HeldException();
      }
    }
  });
  // Without a domain tree the gene trees are of no use, so they are dropped along with any errors
  // of their own.
  if (read.thrown || read.domainTree == nullptr) return read;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // emplace keeps the first entry if a name occurs twice.
    read.geneTrees.emplace(std::move(names[i]), std::move(genes[i]));
  }
  return read;
}

namespace {

// A map log that the gene prefix names (<prefix>NAME.tree) may be a gene
// tree that a later domain tree reads: misses appended to it would change
// that input. Looked at only when there are misses to append, by file
// identity, so links and hard links are found too.
std::string GeneTreeThatIsTheMapLog(const Settings& settings) {
  namespace fs = std::filesystem;
  const FileIdentity log = IdentityOf(settings.mapLogPath);
  // Without a known identity there is nothing to compare the gene trees with.
  if (!log.known) return "";
  const fs::path prefix(settings.geneFolder);
  // The prefix splits into a folder to scan and the start of a file name: "genes/fam" gives
  // "genes" and "fam", while "genes/" gives "genes" and an empty stem that every name matches.
  const std::string stem = prefix.filename().string();
  const fs::path folder =
      prefix.parent_path().empty() ? fs::path(".") : prefix.parent_path();
  std::error_code ec;
  // Errors end the scan instead of throwing, so an unreadable folder gives the same answer as no
  // match.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The 5 is the length of ".tree". It keeps stem and suffix from overlapping: with the stem
    // "a.tr", the file "a.tree" passes both text tests, but its 6 characters are fewer than the 9
    // needed.
    if (name.size() < stem.size() + 5 ||
        name.compare(0, stem.size(), stem) != 0 || !name.ends_with(".tree")) {
      continue;
    }
    // Rebuilt from the prefix as the user typed it, so the message shows the path in the form the
    // gene tree is read by.
    const std::string path = settings.geneFolder + name.substr(stem.size());
    if (IdentityOf(path) == log) return path;
  }
  return "";
}

}  // namespace

// Indexes the species tree's nodes by key, for lookups while placing gene trees. The tree must
// already be numbered, with keys from 0 to NodeCount() - 1, since each key is used as an index
// without a check. The entries point into the tree, which must outlive this object.
SpeciesSide::SpeciesSide(const tree& t) : speciesTree(t), leaves(t) {
  keys.assign(static_cast<size_t>(t.NodeCount()), nullptr);
  WalkPostorder(t.root, 0, [&](node* v, int) {
    keys[static_cast<size_t>(v->key)] = v;
  });
}

void PlaceOnSpecies(const Settings& settings, const SpeciesSide& species,
                    GeneTreeRead* read) {
  // Work done ahead is optional, so an exception is dropped here rather than held: clearing both
  // results makes the later steps start over. read->gene must not be null.
  try {
    read->leavesMapped =
        MapLeafNodes({read->gene.get()}, species.leaves, 1).count == 0;
    GeneSpeciesResult placed;
    // A tree can be mapped and still not placed. leavesMapped then stays true and placed stays
    // empty.
    if (read->leavesMapped &&
        ReconcileGeneSpecies(*read->gene, species.speciesTree, species.keys,
                             settings.costs.GD, settings.costs.GL, &placed)) {
      read->placed = std::move(placed);
    }
  } catch (...) {
    read->leavesMapped = false;  // the load does it all again, in its turn
    read->placed.reset();
  }
}

// Appends one entry per line to list, blank lines included, so that an entry's position gives its
// line number. On a NUL byte it returns false with the earlier lines already in list.
bool ReadDomainList(const std::string& path, std::vector<std::string>* list,
                    std::ostream& out, std::string* err,
                    std::uint64_t maxFileBytes) {
  out << "Input Domain file is: " << Printable(path) << '\n';
  std::string content;
  switch (ReadInputFile(path, maxFileBytes, &content, nullptr, err)) {
    case ReadOutcome::Read:
      break;
    // This outcome also covers a folder, so the path is looked at again to word the error for -d.
    case ReadOutcome::NotFound: {
      std::error_code ec;
      *err = std::filesystem::is_directory(path, ec)
                 ? path + ": is a folder; -d takes the file that lists the "
                          "domain-tree files, one path per line"
                 : path + ": cannot open the domain list for reading";
      return false;
    }
    default:
      return false;
  }
  bool first = true;
  // A final newline adds no entry: "a\nb\n" gives two, as start then equals the size, while
  // "a\n\nb" gives three with an empty one in the middle.
  for (size_t start = 0; start < content.size();) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    if (first && line.rfind(kByteOrderMark, 0) == 0) {
      line.erase(0, kByteOrderMark.size());
    }
    first = false;
    // A list saved with Windows line ends names the same files.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The number in the message is the count of lines stored so far plus one, which is right only
    // if list was empty at the start.
    if (line.find('\0') != std::string::npos) {
      *err = path + ":" + std::to_string(list->size() + 1) +
             ": a NUL byte in the line; a file path cannot hold one";
      return false;
    }
    list->push_back(std::move(line));
    start = end + 1;
  }
  out << Printable(path) << '\t' << list->size() << '\n';
  return true;
}

// Parses and then numbers the species tree. It has to succeed before any domain tree is loaded,
// since gene leaves are mapped onto this tree.
bool LoadSpeciesTree(const std::string& path, std::unique_ptr<tree>* speciesTree,
                     KeyTable* speciesKeyTable, std::ostream& out,
                     std::string* err, std::uint64_t maxFileBytes) {
  *speciesTree = ParserToTree(path, kSpeciesFlags[0], kSpeciesFlags[1], out,
                              err, maxFileBytes);
  if (*speciesTree == nullptr) {
    *err += SpeciesTreeHint(path);
    return false;
  }
  out << "Species Tree built, size: " << (*speciesTree)->NodeCount() << '\n';
  *speciesKeyTable = NumberTree(speciesTree->get());
  return true;
}

// Reads and numbers one gene tree without touching the cache or the run's streams. Messages,
// errors and exceptions travel in the result for TakeGeneTree to deal with, which lets a worker
// run this.
GeneTreeRead ReadGeneTree(const Settings& settings, const std::string& name,
                          std::uint64_t maxFileBytes) {
  GeneTreeRead read;
  try {
    const std::string path = settings.geneFolder + name + ".tree";
    std::ostringstream out;
    if (settings.reroot) {
      // A top of three children is an unrooted tree, which -reroot roots.
      std::string content;
      std::string resolved;
      if (ReadTreeFile(path, out, &read.err, maxFileBytes, &read.identity,
                       &content)) {
        // The file is read once and may be parsed twice. A parse error in the resolved text is
        // discarded, because it would describe text that is not in the user's file.
        if (ResolveTopTrifurcation(content, &resolved)) {
          std::string ignored;
          read.gene = ParseNewickText(resolved, path, kGeneFlags[0],
                                      kGeneFlags[1], &ignored);
          // Set only when the resolved text parsed. RerootGeneTree goes by it to tell a root that
          // was given from one that was made up.
          read.unrootedTop = read.gene != nullptr;
        }
        // Otherwise, or when that fails, the file itself words its fault.
        if (read.gene == nullptr) {
          read.gene = ParseNewickText(content, path, kGeneFlags[0],
                                      kGeneFlags[1], &read.err);
        }
      }
    } else {
      read.gene = ParserToTree(path, kGeneFlags[0], kGeneFlags[1], out,
                               &read.err, maxFileBytes, &read.identity);
    }
    if (read.gene != nullptr) {
      // Later messages, such as those about rerooting or the map log, name the gene tree's file
      // from here.
      read.gene->root->treeName = path;
      NumberGeneTree(read.gene.get());
    }
    read.out = out.str();
  } catch (...) {
    read.thrown = HeldException();
  }
  return read;
}

// The domain tree alone, on the calling thread. ParseDomainTree is called even after a failed
// read, because it adds the list position to the error.
DomainTreeRead ReadDomainTree(const Settings& settings, const std::string& path,
                              int lineNumber, std::uint64_t maxFileBytes) {
  DomainTreeRead read;
  read.lineNumber = lineNumber;
  try {
    std::ostringstream out;
    std::string content;
    const bool fileRead = ReadTreeFile(path, out, &read.err, maxFileBytes,
                                       &read.identity, &content);
    ParseDomainTree(settings, path, fileRead, content, &out, &read);
  } catch (...) {
    read.thrown = HeldException();
  }
  return read;
}

bool LoadDomainTree(const Settings& settings, const std::string& path,
                    int lineNumber, const tree& speciesTree,
                    GeneTreeCache* cache, std::unique_ptr<tree>* domainTree,
                    DomainStep* step, std::ostream& out, std::string* err,
                    std::uint64_t maxFileBytes,
                    const MapLogWriter* writeLog, int threads) {
  return LoadDomainTree(settings, path,
                        ReadDomainTreeAndGenes(settings, path, lineNumber,
                                               *cache, speciesTree,
                                               maxFileBytes, threads),
                        speciesTree, cache, domainTree, step, out, err,
                        maxFileBytes, writeLog, threads);
}

// Misses among the gene leaves do not stop the chain: the domain leaves are mapped as well, so
// that one error can report both kinds. Only LogLeafMisses turns misses into a failure.
bool LoadDomainTree(const Settings& settings, const std::string& path,
                    DomainTreeRead read, const tree& speciesTree,
                    GeneTreeCache* cache, std::unique_ptr<tree>* domainTree,
                    DomainStep* step, std::ostream& out, std::string* err,
                    std::uint64_t maxFileBytes,
                    const MapLogWriter* writeLog, int threads) {
  // Copied now because read is moved away in the next call.
  const int lineNumber = read.lineNumber;
  MapFailures geneMisses;
  if (!TakeDomainFamily(settings, path, std::move(read), speciesTree, cache,
                        domainTree, step, out, err, maxFileBytes,
                        &geneMisses, threads)) {
    return false;
  }
  const MapFailures domainMisses =
      KeyDomainFamily(domainTree->get(), step, &cache->leafIndex);
  return LogLeafMisses(settings, path, lineNumber, *step, speciesTree,
                       geneMisses, domainMisses, err, writeLog);
}

// Moves the domain tree to the caller, gathers its gene trees through the cache and maps their
// leaves to species. Unmatched leaves still return true and are reported in geneMisses, so the
// caller has to check that too.
bool TakeDomainFamily(const Settings& settings, const std::string& path,
                      DomainTreeRead read, const tree& speciesTree,
                      GeneTreeCache* cache, std::unique_ptr<tree>* domainTree,
                      DomainStep* step, std::ostream& out, std::string* err,
                      std::uint64_t maxFileBytes, MapFailures* geneMisses,
                      int threads) {
  if (read.thrown) std::rethrow_exception(read.thrown);
  out << read.out;
  *domainTree = std::move(read.domainTree);
  if (*domainTree == nullptr) {
    *err = std::move(read.err);
    return false;
  }
  tree* domain = domainTree->get();
  step->domainTree = domain;
  step->domainKeyTable = std::move(read.domainKeyTable);

  const int geneCount = static_cast<int>(domain->geneNames.size());
  out << "Mapped Gene Trees Number: " << geneCount << '\n';
  // Cleared so that a step used for an earlier domain tree keeps none of its gene trees.
  step->geneTrees.clear();
  step->geneNodeTotal = 0;
  std::unordered_map<std::string, GeneTreeRead> parsed =
      std::move(read.geneTrees);
  ReadNewGeneTrees(settings, domain->geneNames, *cache, maxFileBytes, &parsed,
                   threads);
  std::optional<SpeciesSide> species;  // made when -reroot first needs it
  // Trees are taken in geneNames order, whichever worker finished first, so the printed lines and
  // the cache's read order do not depend on threads. It also makes geneTrees[i] the tree of
  // geneNames[i].
  for (const std::string& name : domain->geneNames) {
    tree* gene = TakeGeneTree(settings, name, speciesTree, &species, cache,
                              &parsed, out, err, maxFileBytes);
    if (gene == nullptr) {
      *err += " (gene tree '" + name + "' named by the leaves of " + path +
              ListedAt(settings.domainListPath, read.lineNumber) + ")" +
              FolderPrefixHint(settings.geneFolder,
                               settings.geneFolder + name + ".tree");
      return false;
    }
    step->geneTrees.push_back(gene);
    step->geneNodeTotal += gene->NodeCount();
  }

  // The species tree and the gene leaves' names are the run's, so a gene
  // tree mapped without a miss stays mapped (a miss ends the run).
  std::vector<tree*> unmapped;
  for (tree* gene : step->geneTrees) {
    if (cache->speciesMapped.count(gene) == 0) unmapped.push_back(gene);
  }
  *geneMisses = unmapped.empty()
                    ? MapFailures{}
                    : MapLeafNodes(unmapped, speciesTree,
                                   static_cast<int>(unmapped.size()));
  // All or nothing: a single miss leaves the whole batch unmarked.
  if (geneMisses->count == 0) {
    cache->speciesMapped.insert(unmapped.begin(), unmapped.end());
  }
  // The map log (also the default one) must not be a gene tree just read:
  // appending to it would change an input.
  // Each gene tree's file is known from its read.
  const FileIdentity log = IdentityOf(settings.mapLogPath);
  // A log without a known identity cannot match a gene tree. The test runs before anything is
  // written to the log.
  if (log.known) {
    for (const tree* gene : step->geneTrees) {
      const auto file = cache->fileOf.find(gene);
      if (file == cache->fileOf.end() || !(file->second == log)) continue;
      *err = settings.mapLogPath + " is the same file as the gene tree " +
             gene->root->treeName +
             "; writing the map log would change that input; give another "
             "path";
      return false;
    }
  }
  return true;
}

// Needs step->geneTrees as TakeDomainFamily filled it. The offsets are set first because the
// mapping reads them while it fills leafGenes.
MapFailures KeyDomainFamily(tree* domainTree, DomainStep* step,
                            GeneLeafIndexCache* leafIndex) {
  // The offsets alone: the gene nodes are reached through the domain
  // leaves' own gene leaves, so this costs the domain tree, not the family.
  step->keyOffsets = GeneKeyOffsets(step->geneTrees);
  return MapLeafNodes(domainTree, step->geneTrees,
                      static_cast<int>(step->geneTrees.size()), leafIndex,
                      &step->keyOffsets, &step->leafGenes);
}

bool LogLeafMisses(const Settings& settings, const std::string& path,
                   int lineNumber, const DomainStep& step,
                   const tree& speciesTree, const MapFailures& geneMisses,
                   const MapFailures& domainMisses, std::string* err,
                   const MapLogWriter* writeLog) {
  // Both mappings' lines in one write: gene leaves first, as they were found.
  std::vector<std::string> logLines = geneMisses.logLines;
  logLines.insert(logLines.end(), domainMisses.logLines.begin(),
                  domainMisses.logLines.end());
  std::string logProblem;
  // The folder is scanned only when there are lines to append.
  const std::string geneTreeLog =
      logLines.empty() ? "" : GeneTreeThatIsTheMapLog(settings);
  if (!geneTreeLog.empty()) {
    logProblem = settings.mapLogPath + " is the same file as the gene tree " +
                 geneTreeLog + ", which appending would change";
  }
  // The cases are tried in order: a clash with a gene tree writes nothing, a given writer gets the
  // lines even when there are none, and otherwise an empty list just touches the log while a
  // filled one is appended.
  const bool logged =
      !geneTreeLog.empty()  ? false
      : writeLog != nullptr ? (*writeLog)(logLines, &logProblem)
      : logLines.empty()  ? TouchMapLog(&logProblem, settings.mapLogPath)
                          : AppendMapLog(logLines, &logProblem,
                                         settings.mapLogPath);
  // With no misses the load succeeds here. From this point logged only decides how the error ends.
  if (geneMisses.count == 0 && domainMisses.count == 0) return true;
  *err = path + ListedAt(settings.domainListPath, lineNumber) + ": ";
  // The wording follows the counts, as in "3 gene leaves name no species of the species tree ('a',
  // 'b', ...); 1 domain leaf matches no gene leaf ('c')".
  if (geneMisses.count > 0) {
    *err += std::to_string(geneMisses.count) +
            (geneMisses.count == 1 ? " gene leaf names" : " gene leaves name") +
            " no species of the species tree (" + NamesOf(geneMisses) + ")";
  }
  if (domainMisses.count > 0) {
    if (geneMisses.count > 0) *err += "; ";
    *err += std::to_string(domainMisses.count) +
            (domainMisses.count == 1 ? " domain leaf matches"
                                     : " domain leaves match") +
            " no gene leaf (" + NamesOf(domainMisses) + ")";
  }
  // Point at the log only when it holds the misses.
  if (logged) {
    *err += "; see " + settings.mapLogPath;
  } else {
    *err += "; they could not be logged: " + logProblem;
  }
  const std::string geneLeaves =
      DescribeUnmatchedGeneLeaves(step.geneTrees, speciesTree);
  if (!geneLeaves.empty()) *err += "; " + geneLeaves;
  return false;
}

}  // namespace trirec
