// trirec_gen: writes a synthetic dataset, evolved from a seed, that trirec
// runs on as it stands. The same size, overrides and seed give the same
// files byte for byte on every platform.
//
//   trirec_gen -size large -seed 1 -o /tmp/large
//   cd /tmp/large && trirec -d domains.txt -g genes/ -s species.tree -o report.txt

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "DatasetSpec.h"
#include "DatasetWriter.h"
#include "EvolveTrees.h"
#include "Random.h"

namespace trirec::datagen {
namespace {

// Turns the command line into a spec and a seed, grows the trees in memory, then hands them to the
// writer. Run collects the words into a map, starts from a named size's spec, lays the overrides
// over it and stops at the first problem. Generate builds the species tree, then the gene trees on
// it, then the domain trees on those, because each layer is an input of the next. WriteDataset is
// called only once all trees exist. The exit status tells a bad command line (2) from a failed
// write (1).
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Streams of the seed: every tree draws from its own stream, so changing the
// number of domain trees leaves the species and gene trees, and the domain
// trees that remain, as they were.
enum Stream : uint64_t { kSpeciesStream = 1, kGeneStream = 2, kDomainStream = 3 };

// Each link seeds a new generator from the previous one's output xored with the stream or the
// index, so seed, stream and index all shape the result. Gene tree 3 gets the same generator
// whether 4 or 400 gene trees are made. Changing a Stream value or the chain changes the dataset
// of an existing seed.
Random StreamOf(uint64_t seed, Stream stream, uint64_t index) {
  Random mix(seed);
  Random byStream(mix.Next() ^ static_cast<uint64_t>(stream));
  Random byIndex(byStream.Next() ^ index);
  return Random(byIndex.Next());
}

// Takes the stream and the status from the caller, so that -h can print to standard output and end
// with 0.
int Usage(std::ostream& out, int status) {
  out << "Usage: trirec_gen -size NAME -o FOLDER [-seed N] [overrides]\n\n"
         "Writes a synthetic dataset that trirec runs on: species.tree,\n"
         "genes/<family>.tree, domains/<domain>.tree, the domain list\n"
         "domains.txt and dataset.txt (how it was made, its sizes). Run trirec\n"
         "from inside the folder:\n"
         "  trirec -d domains.txt -g genes/ -s species.tree -o report.txt\n\n"
         "Sizes (B: gene nodes of the gene trees one domain tree names):\n";
  for (const NamedSize& size : NamedSizes()) {
    // Pads the name to 11 columns: "large" gets 6 spaces. The subtraction is unsigned, so a size
    // name must not be longer than 11 characters.
    out << "  " << size.name << std::string(11 - std::string(size.name).size(), ' ')
        << size.summary << "\n";
  }
  out << "\nOverrides (whole numbers; a range is LO-HI, drawn per tree):\n"
         "  -species N       species tree leaves\n"
         "  -genetrees N     gene trees\n"
         "  -geneleaves R    leaves of each gene tree\n"
         "  -domaintrees N   domain trees\n"
         "  -domainleaves R  leaves of each domain tree\n"
         "  -spanned R       gene trees that each domain tree lives in\n"
         "Event rates (numbers from 0 to 1):\n"
         "  -genedup P   gene duplication at a species node (default 0.15)\n"
         "  -geneloss P  loss of one side at a speciation (default 0.1)\n"
         "  -codiv W, -domdup W, -transfer W, -domloss W\n"
         "               relative weights of the domain events\n"
         "               (defaults 0.6, 0.2, 0.15, 0.05)\n"
         "  -inter P     share of transfers between gene trees (default 0.5)\n"
         "-seed defaults to 1; -x=V is the same as -x V.\n";
  return status;
}

int UsageError(const std::string& message) {
  std::cerr << "trirec_gen: error: " << message << " (see trirec_gen -h)\n";
  return kExitUsage;
}

// Leaves *value as it was on failure, so a caller's default survives a bad text.
bool ParseInt(const std::string& text, long long lo, long long hi,
              long long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoll reports overflow through errno and never clears it, so a value left by an earlier call
  // would look like an overflow here.
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // The end check refuses trailing text such as "12x", and also text with no digits, where end
  // stays at the start.
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *value = v;
  return true;
}

bool ParseRange(const std::string& text, Range* range) {
  // The search starts at 1 so that a leading minus is not taken for the separator: "3-8" splits
  // into 3 and 8, while "-5" goes whole to ParseInt, which refuses it as below 0.
  const size_t dash = text.find('-', 1);
  long long lo = 0;
  long long hi = 0;
  if (dash == std::string::npos) {
    if (!ParseInt(text, 0, INT_MAX, &lo)) return false;
    // A single number is a range of one value, so "7" gives 7 to 7.
    hi = lo;
  } else if (!ParseInt(text.substr(0, dash), 0, INT_MAX, &lo) ||
             !ParseInt(text.substr(dash + 1), 0, INT_MAX, &hi)) {
    return false;
  }
  range->lo = static_cast<int>(lo);
  range->hi = static_cast<int>(hi);
  return true;
}

bool ParseRate(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Written as a negated "inside the range" test because strtod accepts "nan": both comparisons
  // are then false and the text is refused, which v < 0 || v > 1 would not do.
  if (*end != '\0' || !(v >= 0 && v <= 1)) return false;
  *value = v;
  return true;
}

// Needs lo <= hi in each range and no more spanned gene trees than there are gene trees. The order
// of draws within a tree is part of the output: swapping two of them gives other files for the
// same seed.
Dataset Generate(const DatasetSpec& spec, uint64_t seed) {
  Dataset data;
  Random speciesRng = StreamOf(seed, kSpeciesStream, 0);
  // The caterpillar shape takes no generator, so there the seed has no effect on the species tree.
  data.species = spec.speciesShape == TreeShape::kCaterpillar
                     ? CaterpillarSpeciesTree(spec.species)
                     : YuleSpeciesTree(spec.species, &speciesRng);
  for (int i = 0; i < spec.geneTrees; ++i) {
    Random rng = StreamOf(seed, kGeneStream, static_cast<uint64_t>(i));
    const int leaves = rng.Between(spec.geneLeaves.lo, spec.geneLeaves.hi);
    data.geneTrees.push_back(
        spec.geneShape == TreeShape::kCaterpillar
            ? CaterpillarGeneTree(data.species, leaves, &rng,
                                  &data.geneLeafTotal)
            : EvolveGeneTree(data.species, leaves, spec, &rng,
                             &data.geneLeafTotal));
  }
  std::vector<int> order(static_cast<size_t>(spec.geneTrees));
  for (int i = 0; i < spec.domainTrees; ++i) {
    Random rng = StreamOf(seed, kDomainStream, static_cast<uint64_t>(i));
    const int leaves = rng.Between(spec.domainLeaves.lo, spec.domainLeaves.hi);
    const int spanned = rng.Between(spec.spanned.lo, spec.spanned.hi);
    // The first `spanned` places of a random permutation, drawn afresh.
    for (int j = 0; j < spec.geneTrees; ++j) order[j] = j;
    // A partial shuffle: place j swaps with a place from j to the end, so no gene tree is picked
    // twice. With 5 gene trees and 2 spanned, the first pick is from places 0 to 4 and the second
    // from 1 to 4. Starting from a leftover order instead would make a domain tree depend on the
    // ones before it.
    for (int j = 0; j < spanned; ++j) {
      const int k = j + static_cast<int>(rng.Below(
                            static_cast<uint64_t>(spec.geneTrees - j)));
      std::swap(order[j], order[k]);
    }
    const std::vector<int> chosen(order.begin(), order.begin() + spanned);
    data.domainTrees.push_back(
        EvolveDomainTree(data.geneTrees, chosen, leaves, spec, &rng));
  }
  return data;
}

// Returns the process's exit status. Options are gathered first and interpreted afterwards, so
// their order on the command line doesn't matter, except that the last of a repeated option wins.
int Run(int argc, char** argv) {
  std::map<std::string, std::string> values;
  std::string command = "trirec_gen";
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "-h" || word == "--help") return Usage(std::cout, kExitOk);
    if (word.size() < 2 || word[0] != '-')
      return UsageError("unexpected word '" + word + "'");
    std::string value;
    const size_t eq = word.find('=');
    if (eq != std::string::npos) {
      value = word.substr(eq + 1);
      word = word.substr(0, eq);
    } else if (i + 1 < argc) {
      // The next word is taken as the value even if it starts with a dash: "-seed -5" reaches
      // ParseInt as "-5" and gets an error about the seed.
      value = argv[++i];
    } else {
      return UsageError(word + ": expected a value after it");
    }
    values[word] = value;
    // dataset.txt records how the data was made, not where it went.
    if (word != "-o") command += " " + word + " " + value;
  }

  // Removes what it finds, so the names still in the map after all lookups are the unknown ones.
  auto take = [&values](const std::string& name, std::string* value) {
    auto it = values.find(name);
    if (it == values.end()) return false;
    *value = it->second;
    values.erase(it);
    return true;
  };
  std::string text;
  if (!take("-size", &text)) return UsageError("-size: required");
  const NamedSize* size = FindNamedSize(text);
  if (size == nullptr) return UsageError("-size: no size named '" + text + "'");
  // A copy, so that the overrides below change this run's spec and not the entry of the named
  // size.
  DatasetSpec spec = size->spec;
  std::string folder;
  if (!take("-o", &folder) || folder.empty())
    return UsageError("-o: required, the folder to write");
  uint64_t seed = 1;
  if (take("-seed", &text)) {
    long long v = 0;
    if (!ParseInt(text, 0, LLONG_MAX, &v))
      return UsageError("-seed: expected a whole number, got '" + text + "'");
    seed = static_cast<uint64_t>(v);
  }
  // Pairs an option with the field it overrides. An option that is absent leaves the named size's
  // value in place.
  const std::pair<const char*, int*> counts[] = {
      {"-species", &spec.species},
      {"-genetrees", &spec.geneTrees},
      {"-domaintrees", &spec.domainTrees}};
  for (const auto& [name, field] : counts) {
    if (!take(name, &text)) continue;
    long long v = 0;
    if (!ParseInt(text, 1, 10'000'000, &v))
      return UsageError(std::string(name) + ": expected a whole number, got '" +
                        text + "'");
    *field = static_cast<int>(v);
  }
  const std::pair<const char*, Range*> ranges[] = {
      {"-geneleaves", &spec.geneLeaves},
      {"-domainleaves", &spec.domainLeaves},
      {"-spanned", &spec.spanned}};
  for (const auto& [name, field] : ranges) {
    if (take(name, &text) && !ParseRange(text, field))
      return UsageError(std::string(name) + ": expected N or LO-HI, got '" +
                        text + "'");
  }
  const std::pair<const char*, double*> rates[] = {
      {"-genedup", &spec.geneDuplication}, {"-geneloss", &spec.geneLoss},
      {"-codiv", &spec.coDivergence},      {"-domdup", &spec.domainDuplication},
      {"-transfer", &spec.domainTransfer}, {"-domloss", &spec.domainLoss},
      {"-inter", &spec.interShare}};
  for (const auto& [name, field] : rates) {
    if (take(name, &text) && !ParseRate(text, field))
      return UsageError(std::string(name) + ": expected a number from 0 to 1, "
                        "got '" + text + "'");
  }
  // The map is sorted by name, so of several unknown options the first in that order is reported,
  // not the first typed.
  if (!values.empty())
    return UsageError(values.begin()->first + ": unknown option");
  std::string problem;
  // Checked once all overrides are in, because limits such as spanned against gene trees involve
  // more than one option.
  if (!CheckSpec(spec, &problem)) return UsageError(problem);

  const Dataset data = Generate(spec, seed);
  if (!WriteDataset(data, folder, command, &problem)) {
    std::cerr << "trirec_gen: error: " << problem << "\n";
    return kExitFailure;
  }
  // Prints the name of the size the run started from, even when overrides have changed its
  // numbers.
  std::cout << folder << ": " << size->name << ", seed " << seed << "\n"
            << DescribeSizes(data);
  return kExitOk;
}

}  // namespace
}  // namespace trirec::datagen

int main(int argc, char** argv) { return trirec::datagen::Run(argc, argv); }
