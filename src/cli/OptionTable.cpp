/*
 * Builds the option table once, on first use, and answers two kinds of lookup over it by walking
 * its rows in order. The exact lookup decides how command-line words are paired and which are
 * refused; the nearest lookup only supplies the suggestion in the message about an unknown option.
 * Row order therefore matters twice: it is the order of the usage text, and it settles ties
 * between equally close names.
 */
#include "cli/OptionTable.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <utility>

#include "cli/SweepSpec.h"
#include "cli/Options.h"

namespace trirec {
namespace {

// Some texts here steer code elsewhere. A placeholder of "N" or "MiB" marks an option as taking a
// number when a stray "-3" is explained, and neighbouring rows with identical meanings are merged
// into one usage row, as -h and --help are.
std::vector<KnownOption> MakeTable() {
  // The default shown comes from the same constant the caller passes, so the usage text follows a
  // change to it.
  const auto cost = [](const char* name, int defaultCost, const char* meaning) {
    return KnownOption{name, OptionKind::Value, "N",
                       std::to_string(defaultCost), meaning};
  };
  return {
      {"-d", OptionKind::Value, "FILE", "required",
       "domain list: one domain-tree file per line"},
      {"-g", OptionKind::Value, "PREFIX", "required",
       "gene-tree path prefix; no separator is\n"
       "inserted, so give a trailing '/'"},
      {"-s", OptionKind::Value, "FILE", "required", "species tree (Newick)"},
      {"-o", OptionKind::Value, "FILE", "<domain list>.output",
       "report file; the report is appended"},
      cost("-DD", kDefaultDD, "domain duplication cost"),
      cost("-DL", kDefaultDL, "domain loss cost (used in the summary only)"),
      cost("-DTA", kDefaultDTA, "domain transfer cost within a gene tree"),
      cost("-GD", kDefaultGD, "gene duplication cost"),
      cost("-GL", kDefaultGL, "gene loss cost"),
      cost("-DTB", kDefaultDTB, "domain transfer cost between gene trees"),
      {"-events", OptionKind::Value, "PATH", "", "also write a table of events"},
      {"-rec", OptionKind::Value, "PREFIX", "",
       "also write recPhyloXML files"},
      {"-branches", OptionKind::Value, "PATH", "",
       "also write event counts per species branch"},
      {"-maplog", OptionKind::Value, "PATH", "Maplog.txt",
       "log of unmatched leaves"},
      {"-q", OptionKind::Flag, "", "", "no progress on standard output or terminal"},
      {"-html", OptionKind::Value, "PATH", "",
       "also write a picture as a web page"},
      {"-t", OptionKind::Value, "N", "the CPUs it may use", "worker threads"},
      {"-maxmem", OptionKind::Value, "MiB", "available memory",
       "memory limit of the whole run (status 3 when\nit cannot fit)"},
      {"-support", OptionKind::Flag, "", "",
       "count co-optimal solutions, event support\n"
       "(in -events, -html and -rec)"},
      {"-sweep", OptionKind::Value, "SPEC", "",
       "repeat over a grid of one or two of the\n"
       "costs DD, DTA, DTB (at most " + std::to_string(kMaxSweepPoints) +
           " points),\n"
           "e.g. DD=0:6:1,DTB=2:12:2; writes the -o\n"
           "path plus .sweep.tsv and .sweep.svg"},
      {"-reroot", OptionKind::Flag, "", "",
       "root each gene tree (rooted, or with three\n"
       "children at its top) on its edge of least\n"
       "gene-species cost"},
      {"-h", OptionKind::Action, "", "", "print this text and exit"},
      {"--help", OptionKind::Action, "", "", "print this text and exit"},
      {"--version", OptionKind::Action, "", "", "print the version and exit"},
  };
}

// The result is a view into name, so it must not outlive that text. A name made only of dashes
// gives an empty view.
std::string_view WithoutDashes(std::string_view name) {
  const std::size_t dashes = name.find_first_not_of('-');
  return dashes == std::string_view::npos ? "" : name.substr(dashes);
}

std::string Folded(std::string_view name) {
  std::string folded(WithoutDashes(name));
  for (char& c : folded) {
    // std::tolower is undefined for negative values other than EOF, hence the detour through
    // unsigned char for bytes from 0x80 up.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return folded;
}

// Levenshtein distance, one row at a time.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // After step i, row[j] is the distance between the first i letters of a and the first j of b.
  // For "dx" against "dd" the row goes 0 1 2, then 1 0 1, then 2 1 1, so the result is 1.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, since it is the diagonal neighbour of the next column.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                         diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

// The table is never changed after it is built, so pointers to its rows stay valid until static
// destruction.
const std::vector<KnownOption>& KnownOptions() {
  static const std::vector<KnownOption> table = MakeTable();
  return table;
}

const KnownOption* FindKnownOption(std::string_view name) {
  for (const KnownOption& option : KnownOptions()) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

std::string NearestKnownOption(std::string_view name) {
  const std::string folded = Folded(name);
  if (folded.empty()) return "";
  for (const KnownOption& option : KnownOptions()) {
    if (Folded(option.name) == folded) return option.name;
  }
  // A single letter is one edit away from every one-letter option, which
  // says nothing; short names allow one edit, longer ones two.
  if (folded.size() < 2) return "";
  const std::size_t allowed = folded.size() <= 4 ? 1 : 2;
  // Ties in letters go to the option whose case is closer (-DX: -DD, not -d).
  const KnownOption* best = nullptr;
  // Starts just past the limit: pairs compare by their first number first, so a distance of
  // allowed + 1 can never be smaller than this and is never accepted.
  std::pair<std::size_t, std::size_t> bestDistance{allowed + 1, 0};
  for (const KnownOption& option : KnownOptions()) {
    const std::pair<std::size_t, std::size_t> distance{
        EditDistance(folded, Folded(option.name)),
        EditDistance(WithoutDashes(name), WithoutDashes(option.name))};
    // Strictly less, so the earlier row keeps a full tie. For -DX, -d scores {1, 2}, -DD replaces
    // it with {1, 1}, and -DL, also {1, 1}, does not.
    if (distance < bestDistance) {
      best = &option;
      bestDistance = distance;
    }
  }
  return best == nullptr ? "" : best->name;
}

}  // namespace trirec
