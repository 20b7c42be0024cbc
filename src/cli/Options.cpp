// The option step: help and version first, then the three required paths in
// the order -d, -g, -s (only the first missing one is reported), the report
// path, and the six event costs. A cost must be a whole number from 0 to
// kMaxEventCost: above that the dynamic programs' impossible-placement
// sentinel is no longer guaranteed out of reach. As with Argument::convert,
// only the leading blanks, sign and digits of a cost count, so "7abc" is 7,
// with a warning. A word the run would not read (an unknown option, a word
// that follows no option) is a usage error, reported before anything else.

#include "cli/Options.h"

#include <cstddef>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/Argument.h"
#include "base/LeadingInteger.h"
#include "base/MachineShare.h"
#include "cli/OptionTable.h"
#include "base/PrintableText.h"
#include "reconcile/Cost.h"

namespace trirec {
namespace {

struct RequiredOption {
  const char* name;
  const char* missingMessage;
  const char* withoutValue;  // what the error says after "-x: "
  std::string Settings::*field;
};

constexpr RequiredOption kRequired[] = {
    {"-d", "No Input Domain Tree",
     "expected the file that lists the domain trees after -d",
     &Settings::domainListPath},
    {"-g", "No Input Gene Trees Folder",
     "expected the gene-tree path prefix after -g, such as genes/ (./ for "
     "the working folder)",
     &Settings::geneFolder},
    {"-s", "No Input Species Tree", "expected the species tree's file after -s",
     &Settings::speciesTreePath},
};

constexpr const char* kUsageLine =
    "Usage: trirec -d <domain list> -g <gene folder> -s <species tree> "
    "[options]";

struct CostOption {
  const char* name;
  int EventCosts::*field;
};

// The order in which the costs are read, and so which bad one is reported.
constexpr CostOption kCosts[] = {
    {"-DD", &EventCosts::DD},   {"-DL", &EventCosts::DL},
    {"-DTA", &EventCosts::DTA}, {"-GD", &EventCosts::GD},
    {"-GL", &EventCosts::GL},   {"-DTB", &EventCosts::DTB},
};

constexpr const char* kReportSuffix = ".output";

struct OutputOption {
  const char* name;
  const char* what;
  std::string Settings::*field;
};

// Paths of the outputs that only a run asking for them writes.
constexpr OutputOption kOutputs[] = {
    {"-events", "a file path", &Settings::eventsPath},
    {"-rec", "a path prefix", &Settings::recPrefix},
    {"-branches", "a file path", &Settings::branchesPath},
    {"-maplog", "a file path", &Settings::mapLogPath},
};

enum class CostCheck { Ok, NotACost, TooLarge };

CostCheck CheckCost(const LeadingInteger& scanned) {
  if (!scanned.hasDigits) return CostCheck::NotACost;
  if (scanned.negative && scanned.magnitude != 0) return CostCheck::NotACost;
  if (scanned.magnitude > kMaxEventCost) return CostCheck::TooLarge;
  return CostCheck::Ok;
}

// "-3" or "-2.5": what a negative cost typed as its own word turns into.
bool LooksLikeNegativeNumber(const std::string& name) {
  return name.size() > 1 && name[0] == '-' && name[1] >= '0' && name[1] <= '9';
}

void PrintCostError(std::ostream& err, const char* option, CostCheck check,
                    const std::string& value) {
  err << kErrorPrefix << option << ": ";
  if (check == CostCheck::TooLarge) {
    err << "a cost of at most " << kMaxEventCost << " is accepted";
  } else {
    err << "expected a cost of 0 or more";
  }
  err << ", got '" << Printable(value) << "' (see trirec --help)\n";
}

// Digits only, from 1 to kMaxMaxmemMiB.
bool ReadMaxmem(const std::string& value, std::uint64_t* mib) {
  std::uint64_t n = 0;
  if (!ReadDigits(value, &n, 10) || n == 0 || n > kMaxMaxmemMiB) return false;
  *mib = n;
  return true;
}

// A thread count: decimal digits only, from 1 to kMaxThreads.
bool ReadThreadCount(const std::string& value, int* threads) {
  std::uint64_t n = 0;
  if (!ReadDigits(value, &n, 4) || n < 1 ||
      n > static_cast<std::uint64_t>(kMaxThreads)) {
    return false;
  }
  *threads = static_cast<int>(n);
  return true;
}

// The entry that the table kept for name (the last one typed), or null.
const PairedWord* LastEntry(const std::vector<PairedWord>& words,
                            const std::string& name, std::size_t* index) {
  for (std::size_t i = words.size(); i > 0; --i) {
    if (words[i - 1].name == name) {
      *index = i - 1;
      return &words[i - 1];
    }
  }
  return nullptr;
}

// "-DD -3" leaves -DD without a value and makes -3 an option of its own.
std::string NegativeWordAfter(const std::vector<PairedWord>& words,
                              const std::string& name) {
  std::size_t i = 0;
  const PairedWord* entry = LastEntry(words, name, &i);
  if (entry == nullptr || entry->hasValue || i + 1 >= words.size()) return "";
  const std::string& next = words[i + 1].name;
  return LooksLikeNegativeNumber(next) ? next : "";
}

// An option that takes a number: a cost, -t or -maxmem.
bool TakesANumber(const std::string& name) {
  const KnownOption* known = FindKnownOption(name);
  return known != nullptr && known->kind == OptionKind::Value &&
         (known->placeholder == "N" || known->placeholder == "MiB");
}

// What is wrong with the words the run would not read: each unknown option
// and each word that follows no option, one message each, in the order
// typed. A run with any of them ends before it starts: a mistyped output
// option would otherwise drop the output without failing the run.
std::vector<std::string> IgnoredWordProblems(
    const std::vector<PairedWord>& words) {
  std::vector<std::string> problems;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const PairedWord& word = words[i];
    const PairedWord* before = i > 0 ? &words[i - 1] : nullptr;
    if (word.name.empty()) {
      std::string message =
          (word.value.empty() ? "an empty word" : word.value) +
          " follows no option";
      const KnownOption* flag =
          before == nullptr ? nullptr : FindKnownOption(before->name);
      if (flag != nullptr && flag->kind == OptionKind::Flag &&
          !before->hasValue) {
        message += "; " + flag->name + " takes no value";
      } else {
        message += "; a value goes right after its option, as in -o report.txt";
      }
      problems.push_back(message + " (see trirec --help)");
      continue;
    }
    const KnownOption* known = FindKnownOption(word.name);
    // "-support=no" would turn support on: a flag's "=" value is refused
    // like a word after it.
    if (known != nullptr && known->kind == OptionKind::Flag && word.hasValue) {
      problems.push_back(word.name + "=" + word.value + ": " + word.name +
                         " takes no value (see trirec --help)");
      continue;
    }
    if (known != nullptr) continue;
    // The number option left without its value explains this word, when
    // that option is the one that counts.
    std::size_t last = 0;
    if (LooksLikeNegativeNumber(word.name) && before != nullptr &&
        TakesANumber(before->name) && !before->hasValue &&
        LastEntry(words, before->name, &last) != nullptr && last == i - 1) {
      continue;
    }
    std::string message =
        "unknown option " + word.name + "; options are case-sensitive";
    const std::string nearest = NearestKnownOption(word.name);
    if (!nearest.empty()) message += "; did you mean " + nearest + "?";
    problems.push_back(message + " (see trirec --help)");
  }
  return problems;
}

bool HasWord(int argc, const char* const* argv, const std::string& word) {
  for (int i = 1; i < argc; ++i) {
    if (word == argv[i]) return true;
  }
  return false;
}

void AddOptionRow(std::ostringstream& text, const std::string& option,
                  const std::string& defaultValue, const std::string& meaning) {
  text << "  " << std::left << std::setw(14) << option << std::setw(22)
       << defaultValue << meaning << '\n';
}

}  // namespace

std::optional<int> ReadOptions(int argc, const char* const* argv,
                               Settings* settings, std::ostream& out,
                               std::ostream& err) {
  *settings = Settings{};
  Argument::args.clear();
  Argument::add(argc, argv);

  if (HasWord(argc, argv, "-h") || HasWord(argc, argv, "--help")) {
    out << UsageText();
    return kExitOk;
  }
  if (HasWord(argc, argv, "--version")) {
    out << "trirec " << TRIREC_VERSION << '\n';
    return kExitOk;
  }

  const std::vector<PairedWord> words = PairWords(argc, argv);
  const std::vector<std::string> problems = IgnoredWordProblems(words);
  for (const std::string& problem : problems) PrintError(err, problem);
  if (!problems.empty()) return kExitUsage;

  for (const RequiredOption& required : kRequired) {
    const Argument* arg = Argument::find(required.name);
    if (arg == nullptr) {
      out << required.missingMessage;
      err << kUsageLine << "; see trirec --help\n";
      return kExitUsage;
    }
    // "-g ''" would read gene trees from the working folder under their bare
    // names, which nobody means by leaving the value out.
    if (arg->value.empty()) {
      PrintError(err,
                 std::string(required.name) + ": " + required.withoutValue);
      err << kUsageLine << "; see trirec --help\n";
      return kExitUsage;
    }
    arg->convert(settings->*required.field);
  }

  if (const Argument* arg = Argument::find("-o")) {
    std::size_t index = 0;
    // "-o=" names an empty path on purpose; a bare "-o" has lost its value.
    if (!LastEntry(words, "-o", &index)->hasValue) {
      return PrintError(err,
                        "-o: expected a report path after -o (see trirec "
                        "--help)",
                        kExitUsage);
    }
    arg->convert(settings->reportPath);
  } else {
    settings->reportPath = settings->domainListPath + kReportSuffix;
  }
  settings->quiet = Argument::find("-q") != nullptr;
  if (!settings->quiet) {
    out << "Output file is: " << Printable(settings->reportPath) << '\n';
  }

  for (const CostOption& cost : kCosts) {
    const Argument* arg = Argument::find(cost.name);
    if (arg == nullptr) continue;
    const std::string negative = NegativeWordAfter(words, cost.name);
    if (!negative.empty()) {
      return PrintError(err,
                        std::string(cost.name) + ": " + negative +
                            " was taken as a separate word, not as the value "
                            "of " + cost.name +
                            ", and costs cannot be negative (see trirec "
                            "--help)",
                        kExitUsage);
    }
    const LeadingInteger scanned = ScanLeadingInteger(arg->value);
    const CostCheck check = CheckCost(scanned);
    if (check != CostCheck::Ok) {
      PrintCostError(err, cost.name, check, arg->value);
      return kExitUsage;
    }
    const std::string rest = arg->value.substr(scanned.end);
    if (rest.find_first_not_of(" \t\n\r\f\v") != std::string::npos) {
      PrintWarning(err, std::string(cost.name) + " " + arg->value +
                            " read as " +
                            std::to_string(LeadingIntegerValue(scanned)) +
                            " (costs are whole numbers)");
    }
    arg->convert(settings->costs.*cost.field);
  }
  if (const Argument* arg = Argument::find("-html")) {
    if (arg->value.empty()) {
      PrintError(err, "-html: expected the path of the page to write (see "
                      "trirec --help)");
      return kExitUsage;
    }
    arg->convert(settings->htmlPath);
  }
  settings->support = Argument::find("-support") != nullptr;
  settings->reroot = Argument::find("-reroot") != nullptr;
  if (const Argument* arg = Argument::find("-sweep")) {
    SweepSpec spec;
    std::string problem;
    if (!ParseSweepSpec(arg->value, &spec, &problem)) {
      err << kErrorPrefix << "-sweep: " << problem << " (see trirec --help)\n";
      return kExitUsage;
    }
    settings->sweep = std::move(spec);
  }
  // "-t -2" leaves -t without a value and makes -2 a word of its own: the
  // error names the word that was meant.
  const auto typedValue = [&words](const char* name, const Argument& arg) {
    const std::string negative = NegativeWordAfter(words, name);
    return negative.empty() ? arg.value : negative;
  };
  if (const Argument* arg = Argument::find("-t")) {
    if (!ReadThreadCount(arg->value, &settings->threads)) {
      err << kErrorPrefix << "-t: expected a thread count from 1 to "
          << kMaxThreads << ", got '" << Printable(typedValue("-t", *arg))
          << "' (see trirec --help)\n";
      return kExitUsage;
    }
  }
  if (const Argument* arg = Argument::find("-maxmem")) {
    if (!ReadMaxmem(arg->value, &settings->maxmemMiB)) {
      err << kErrorPrefix << "-maxmem: expected a whole number of MiB from 1 to "
          << kMaxMaxmemMiB << ", got '"
          << Printable(typedValue("-maxmem", *arg))
          << "' (see trirec --help)\n";
      return kExitUsage;
    }
  }

  for (const OutputOption& output : kOutputs) {
    const Argument* arg = Argument::find(output.name);
    if (arg == nullptr) continue;
    if (arg->value.empty()) {
      err << kErrorPrefix << output.name << ": expected " << output.what
          << " (see trirec --help)\n";
      return kExitUsage;
    }
    arg->convert(settings->*output.field);
  }
  return std::nullopt;
}

std::string UsageText() {
  std::ostringstream text;
  text << kUsageLine << "\n"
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
  const std::vector<KnownOption>& options = KnownOptions();
  for (std::size_t i = 0; i < options.size(); ++i) {
    std::string names = options[i].name;
    // Spellings of one option (-h, --help) share a row.
    while (i + 1 < options.size() &&
           options[i + 1].meaning == options[i].meaning) {
      names += ", " + options[++i].name;
    }
    if (!options[i].placeholder.empty()) names += " " + options[i].placeholder;
    std::string defaultText = options[i].defaultText;
    std::istringstream lines(options[i].meaning);
    for (std::string line; std::getline(lines, line);) {
      AddOptionRow(text, names, defaultText, line);
      names.clear();
      defaultText.clear();
    }
  }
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
          "  The gene tree famA is read from <gene folder>famA.tree. A domain "
          "leaf is\n"
          "  split at its last \"_\", so gene-tree names cannot contain "
          "\"_\".\n"
          "\n"
          "Files written:\n"
          "  the -o path   the report, appended to what the file holds\n"
          "  Maplog.txt    in the working directory (or the -maplog path): "
          "leaves that\n"
          "                could not be matched, appended\n"
          "  -events PATH  the event table\n"
          "  -rec PREFIX   PREFIX.genes.recphyloxml and "
          "PREFIX.domains.recphyloxml\n"
          "  -html PATH    the page\n"
          "  -sweep SPEC   <-o path>.sweep.tsv, and <-o path>.sweep.svg "
          "unless -html\n"
          "                holds the picture\n"
          "  -branches     the events per species branch\n"
          "The asked-for files are replaced, not appended to. A run that "
          "fails appends no\n"
          "report; Maplog.txt still gains the leaves it could not match.\n"
          "Progress goes to standard output (none with -q), and so does the "
          "message for\n"
          "a missing -d, -g or -s, after which standard error has a usage "
          "line. Warnings\n"
          "and errors go to standard error; on a terminal it also shows one "
          "line saying\n"
          "how far the current domain tree has got, erased before any other "
          "line and at\n"
          "the end.\n"
          "\n"
          "Exit status: 0 report appended and every asked-for file in place; 1 "
          "bad input\n"
          "or another failure; 2 usage error (an unknown option, a missing or "
          "bad value,\n"
          "an output that is an input or another output); 3 a resource ran "
          "out (memory,\n"
          "file size, disk, threads). Any status but 0 leaves the report and "
          "every\n"
          "asked-for file as they were.\n"
          "\n"
          "Example:\n"
          "  trirec -d examples/domains.txt -g examples/genes/ "
          "-s examples/species.tree -o report.txt\n";
  return text.str();
}

int ThreadBudget(const Settings& settings) {
  return settings.threads > 0 ? settings.threads : DefaultThreadCount();
}

}  // namespace trirec
