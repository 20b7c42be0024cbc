// The option step: help and version first, then the three required paths in
// the order -d, -g, -s (only the first missing one is reported), the report
// path, and the six event costs. A cost must be a whole number from 0 to
// kMaxEventCost: above that the dynamic programs' impossible-placement
// sentinel is no longer guaranteed out of reach. As with Argument::convert,
// only the leading blanks, sign and digits of a cost count, so "7abc" is 7.

#include "Options.h"

#include <cctype>
#include <cstddef>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>

#include "Argument.h"
#include "CostSweep.h"
#include "reconcile/Cost.h"

namespace trirec {
namespace {

// Ties an option to its message and, through a pointer to member, to the Settings field it fills,
// so one loop can serve every row.
struct RequiredOption {
  const char* name;
  const char* missingMessage;
  std::string Settings::*field;
};

constexpr RequiredOption kRequired[] = {
    {"-d", "No Input Domain Tree", &Settings::domainListPath},
    {"-g", "No Input Gene Trees Folder", &Settings::geneFolder},
    {"-s", "No Input Species Tree", &Settings::speciesTreePath},
};

// Unlike a required option, a cost that is not given is skipped and keeps the default that
// Settings{} set.
struct CostOption {
  const char* name;
  int Settings::*field;
};

// The order in which the costs are read, and so which bad one is reported.
constexpr CostOption kCosts[] = {
    {"-DD", &Settings::DD},   {"-DL", &Settings::DL}, {"-DTA", &Settings::DTA},
    {"-GD", &Settings::GD},   {"-GL", &Settings::GL}, {"-DTB", &Settings::DTB},
};

// Added to the whole domain list path, extension included: domains.txt gives domains.txt.output.
constexpr const char* kReportSuffix = ".output";

// NotACost covers both a value without digits and a negative one; the two share a message.
enum class CostCheck { Ok, NotACost, TooLarge };

// Reads the value the way Argument::convert<int> does, but only to judge it.
// The magnitude stops growing once past kMaxEventCost, so any length of
// digits is safe.
CostCheck CheckCost(const std::string& value) {
  std::size_t i = 0;
  // The cast matters: isspace is undefined for a negative char, which a byte above 127 can be.
  while (i < value.size() &&
         std::isspace(static_cast<unsigned char>(value[i]))) {
    ++i;
  }
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  // Kept to tell "no digits" from the value 0: for " +7abc" it is 2 and the loop stops at 3 with
  // magnitude 7, while for "-" or "abc" i never moves past it.
  const std::size_t firstDigit = i;
  long long magnitude = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    // Later digits are still stepped over but no longer added, so magnitude stays at or below 10 *
    // kMaxEventCost + 9 and cannot overflow, yet is still above the limit when judged.
    if (magnitude <= kMaxEventCost) {
      magnitude = magnitude * 10 + (value[i] - '0');
    }
  }
  if (i == firstDigit) return CostCheck::NotACost;
  // "-0" passes as 0. This test comes before the upper limit, so a hugely negative value is told
  // "0 or more" and not "at most".
  if (negative && magnitude != 0) return CostCheck::NotACost;
  if (magnitude > kMaxEventCost) return CostCheck::TooLarge;
  return CostCheck::Ok;
}

// Called only for a failed check: whatever is not TooLarge gets the "0 or more" wording. The value
// is quoted as typed, so an empty one still shows.
void PrintCostError(std::ostream& err, const char* option, CostCheck check,
                    const std::string& value) {
  err << kErrorPrefix << option << ": ";
  if (check == CostCheck::TooLarge) {
    err << "a cost of at most " << kMaxEventCost << " is accepted";
  } else {
    err << "expected a cost of 0 or more";
  }
  err << ", got '" << value << "' (see trirec --help)\n";
}

// Matches whole words at any position after the program name. Since word is a std::string, ==
// compares the characters and not the pointers.
bool HasWord(int argc, const char* const* argv, const std::string& word) {
  for (int i = 1; i < argc; ++i) {
    if (word == argv[i]) return true;
  }
  return false;
}

// setw holds for the next item only, so each column sets its own, while left stays on. Meanings
// start after 2 + 12 + 22 = 36 characters; a longer cell is not cut but pushes its row out of
// line. "<domain list>.output" takes 20 of the 22.
void AddOptionRow(std::ostringstream& text, const std::string& option,
                  const std::string& defaultValue, const std::string& meaning) {
  text << "  " << std::left << std::setw(12) << option << std::setw(22)
       << defaultValue << meaning << '\n';
}

}  // namespace

// Returns the exit status when the run must end here, help and version included, or nullopt when
// it may go on. On an error, settings may be partly filled, so it is of use only after nullopt.
std::optional<int> ReadOptions(int argc, const char* const* argv,
                               Settings* settings, std::ostream& out,
                               std::ostream& err) {
  *settings = Settings{};
  // The parsed arguments are static and outlive a run; without the clear, a second run in the same
  // process could find options of the first.
  Argument::args.clear();
  Argument::add(argc, argv);

  // Asked before the required options are looked for, so that -h works alone. Help wins when
  // --version is given too.
  if (HasWord(argc, argv, "-h") || HasWord(argc, argv, "--help")) {
    out << UsageText();
    return kExitOk;
  }
  if (HasWord(argc, argv, "--version")) {
    out << "trirec " << TRIREC_VERSION << '\n';
    return kExitOk;
  }

  for (const RequiredOption& required : kRequired) {
    const Argument* arg = Argument::find(required.name);
    if (arg == nullptr) {
      out << required.missingMessage;
      return kExitUsage;
    }
    arg->convert(settings->*required.field);
  }

  // The default is built from domainListPath, so this must follow the loop over the required
  // options.
  if (const Argument* arg = Argument::find("-o")) {
    arg->convert(settings->reportPath);
  } else {
    settings->reportPath = settings->domainListPath + kReportSuffix;
  }
  out << "Output file is: " << settings->reportPath << '\n';

  for (const CostOption& cost : kCosts) {
    const Argument* arg = Argument::find(cost.name);
    if (arg == nullptr) continue;
    const CostCheck check = CheckCost(arg->value);
    // The check comes before convert, so a refused value never reaches settings. The first bad
    // cost ends the step.
    if (check != CostCheck::Ok) {
      PrintCostError(err, cost.name, check, arg->value);
      return kExitUsage;
    }
    arg->convert(settings->*cost.field);
  }

  if (const Argument* arg = Argument::find("-support")) {
    // A value is refused rather than ignored, so -support=5 ends with a usage error.
    if (!arg->value.empty()) {
      err << kErrorPrefix << "-support: takes no value, got '" << arg->value
          << "' (see trirec --help)\n";
      return kExitUsage;
    }
    settings->support = true;
  }
  if (const Argument* arg = Argument::find("-sweep")) {
    // This spec is parsed only to refuse a bad one before any tree is read. Settings keeps the
    // text, which the run parses again when it sweeps; an empty text there means no sweep.
    SweepSpec spec;
    std::string problem;
    if (!ParseSweepSpec(arg->value, &spec, &problem)) {
      err << kErrorPrefix << "-sweep: " << problem << " (see trirec --help)\n";
      return kExitUsage;
    }
    settings->sweep = arg->value;
  }
  return std::nullopt;
}

// Defaults, the report suffix and the cost limit are taken from the constants the option step
// uses, so the help follows when they change; the other wording must be kept in step by hand.
std::string UsageText() {
  std::ostringstream text;
  text << "Usage: trirec -d <domain list> -g <gene folder> -s <species tree> "
          "[options]\n"
          "\n"
          "Reconciles domain trees with their gene trees, and gene trees with "
          "a species\n"
          "tree, at least total cost: each gene node is placed on a species "
          "node as a\n"
          "speciation or a gene duplication, and each domain node on a gene "
          "node as a\n"
          "co-divergence, a domain duplication or a domain transfer within "
          "or between\n"
          "gene trees. The report holds every tree in labelled Newick form, "
          "the event\n"
          "and placement of every node, and the event counts and total "
          "costs.\n"
          "\n";
  AddOptionRow(text, "option", "default", "meaning");
  AddOptionRow(text, "-d FILE", "required",
               "domain list: one domain-tree file per line");
  AddOptionRow(text, "-g PREFIX", "required",
               "gene-tree path prefix; no separator is");
  // Empty option and default cells still fill their widths, which puts the continued text under
  // the meaning above it.
  AddOptionRow(text, "", "", "inserted, so give a trailing '/'");
  AddOptionRow(text, "-s FILE", "required", "species tree (Newick)");
  AddOptionRow(text, "-o FILE", "<domain list>" + std::string(kReportSuffix),
               "report file; the report is appended");
  AddOptionRow(text, "-DD N", std::to_string(kDefaultDD),
               "domain duplication cost");
  AddOptionRow(text, "-DL N", std::to_string(kDefaultDL),
               "domain loss cost (used in the summary only)");
  AddOptionRow(text, "-DTA N", std::to_string(kDefaultDTA),
               "domain transfer cost within a gene tree");
  AddOptionRow(text, "-GD N", std::to_string(kDefaultGD),
               "gene duplication cost");
  AddOptionRow(text, "-GL N", std::to_string(kDefaultGL), "gene loss cost");
  AddOptionRow(text, "-DTB N", std::to_string(kDefaultDTB),
               "domain transfer cost between gene trees");
  AddOptionRow(text, "-support", "off",
               "count co-optimal reconciliations and each");
  AddOptionRow(text, "", "", "event's support (event table)");
  AddOptionRow(text, "-sweep SPEC", "none",
               "rerun over domain cost ranges, e.g.");
  AddOptionRow(text, "", "", "DD=0:6:1,DTB=2:12:2; writes the -o path");
  AddOptionRow(text, "", "", "plus .sweep.tsv and .sweep.svg");
  AddOptionRow(text, "-h, --help", "", "print this text and exit");
  AddOptionRow(text, "--version", "", "print the version and exit");
  text << "Costs are whole numbers from 0 to " << kMaxEventCost
       << "; -DD=3 is the same as -DD 3.\n"
          "\n"
          "Leaf names (\"_\" or \"-\" may separate a gene leaf from its "
          "species):\n"
          "  species tree  <species>                    ((scer,spar),smik);\n"
          "  gene tree     <gene leaf>_<species>        "
          "((g1_scer,g2_spar),g3_smik);\n"
          "  domain tree   <domain>_<gene leaf>_<gene tree name>\n"
          "                ((d1_g1_famA,d2_g2_famA),d3_g3_famA);\n"
          "  The gene tree famA is read from <gene folder>famA.tree.\n"
          "\n"
          "Files written:\n"
          "  the -o path   the report, appended to what the file holds\n"
          "  Maplog.txt    in the working directory: leaves that could not "
          "be matched\n"
          "Progress goes to standard output.\n"
          "\n"
          "Exit status: 0 report written, 1 bad input or other failure, 2 "
          "usage error.\n"
          "\n"
          "Example:\n"
          "  trirec -d examples/domains.txt -g examples/genes/ "
          "-s examples/species.tree -o report.txt\n";
  return text.str();
}

}  // namespace trirec
