// The run in order: options, the report path check, the domain list and the
// species tree, then each domain tree loaded and reconciled at once, then
// the report appended in one piece and "Done".
//
// Whatever goes wrong ends the run with a message and status 1, the report
// untouched: running out of memory anywhere included, caught here as a last
// resort. SIGPIPE is ignored, so a closed standard output (trirec | head)
// is a failed write reported like any other instead of a silent kill.

#include "Driver.h"

#include <signal.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "InputLoading.h"
#include "MemoryLimit.h"
#include "Options.h"
#include "RunReport.h"
#include "reconcile/StepMemory.h"
#include "report/ReportFile.h"

namespace trirec {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

int Fail(std::ostream& err, const std::string& message) {
  return PrintError(err, message);
}

void IgnoreBrokenPipes() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

bool OutputBroken(std::ostream& out) { return !out.flush(); }

constexpr const char* kOutputBroken =
    "standard output could not be written (closed pipe or full disk); the "
    "report was not appended";

// The step's tables are allocated only when they fit in the limit.
bool StepFits(const DomainStep& step, const tree& speciesTree,
              std::uint64_t limit, const std::string& path,
              std::string* err) {
  const DomainStepSize size{
      static_cast<std::uint64_t>(step.domainTree->NodeCount()),
      static_cast<std::uint64_t>(step.geneNodeTotal),
      static_cast<std::uint64_t>(speciesTree.NodeCount())};
  const std::uint64_t needed = EstimateDomainStepBytes(size);
  if (needed <= limit) return true;
  *err = path + ": reconciling this domain tree (" +
         std::to_string(size.domainNodes) + " domain nodes against " +
         std::to_string(size.geneNodes) + " gene nodes, " +
         std::to_string(size.speciesNodes) + " species nodes) needs about " +
         std::to_string(needed) + " bytes (" +
         std::to_string((needed + kMiB - 1) / kMiB) +
         " MiB), more than the memory limit of " + std::to_string(limit) +
         " bytes (" + std::to_string(limit / kMiB) +
         " MiB); raise the limit with -maxmem MiB or split the domain tree";
  return false;
}

int Run(int argc, const char* const* argv, std::ostream& out,
        std::ostream& err) {
  Settings settings;
  if (const std::optional<int> status =
          ReadOptions(argc, argv, &settings, out, err)) {
    return *status;
  }
  const std::uint64_t limit = settings.maxmemMiB > 0
                                  ? settings.maxmemMiB * kMiB
                                  : DefaultMemoryLimitBytes();
  std::string problem;
  if (!CheckReportWritable(settings.reportPath, &problem)) {
    return Fail(err, problem);
  }
  std::vector<RunInput> inputs{
      {"the domain list", settings.domainListPath},
      {"the species tree", settings.speciesTreePath},
  };
  if (const RunInput* same = InputThatIsReport(settings.reportPath, inputs)) {
    return PrintError(err, SameFileMessage(settings.reportPath, *same),
                      kExitUsage);
  }

  std::vector<std::string> domainList;
  if (!ReadDomainList(settings.domainListPath, &domainList, out, &problem,
                      limit)) {
    return Fail(err, problem);
  }
  for (const std::string& path : domainList) {
    inputs.push_back({"the domain tree", path});
  }
  if (const RunInput* same = InputThatIsReport(settings.reportPath, inputs)) {
    return PrintError(err, SameFileMessage(settings.reportPath, *same),
                      kExitUsage);
  }
  std::unique_ptr<tree> speciesTree;
  KeyTable speciesKeyTable;
  if (!LoadSpeciesTree(settings.speciesTreePath, &speciesTree,
                       &speciesKeyTable, out, &problem, limit)) {
    return Fail(err, problem);
  }

  GeneTreeCache geneTreeCache;
  std::vector<std::unique_ptr<tree>> domainTrees(domainList.size());
  for (size_t i = 0; i < domainList.size(); ++i) {
    DomainStep step;
    const int lineNumber = static_cast<int>(i) + 1;
    if (!LoadDomainTree(settings, domainList[i], lineNumber, *speciesTree,
                        &geneTreeCache, &domainTrees[i], &step, out, &problem,
                        limit) ||
        !StepFits(step, *speciesTree, limit, domainList[i], &problem) ||
        !ReconcileDomainTree(step, speciesTree.get(), speciesKeyTable,
                             settings, domainList[i], &problem)) {
      return Fail(err, problem);
    }
    if (OutputBroken(out)) return Fail(err, kOutputBroken);
  }
  for (const tree* gene : geneTreeCache.inReadOrder) {
    inputs.push_back({"the gene tree", gene->root->treeName});
  }

  std::string report;
  if (!MakeReport(domainTrees, geneTreeCache, *speciesTree, speciesKeyTable,
                  settings, &report)) {
    return Fail(err, settings.reportPath +
                         ": the report could not be made whole in memory "
                         "(out of memory?); nothing was appended");
  }
  if (OutputBroken(out)) return Fail(err, kOutputBroken);
  switch (AppendReport(settings.reportPath, report, inputs, &problem)) {
    case ReportAppend::Appended:
      break;
    case ReportAppend::IsAnInput:
      return PrintError(err, problem, kExitUsage);
    case ReportAppend::Failed:
      return Fail(err, problem);
  }
  out << "Done\n";
  if (OutputBroken(out)) {
    return Fail(err, "standard output could not be written (closed pipe or "
                     "full disk); the report was appended to " +
                         settings.reportPath);
  }
  return kExitOk;
}

}  // namespace

int RunTrirec(int argc, const char* const* argv, std::ostream& out,
              std::ostream& err) {
  IgnoreBrokenPipes();
  try {
    return Run(argc, argv, out, err);
  } catch (const std::bad_alloc&) {
    return Fail(err, "out of memory; nothing was appended to the report (see "
                     "-maxmem and ulimit -v)");
  } catch (const std::exception& e) {
    return Fail(err, std::string("unexpected failure: ") + e.what() +
                         "; nothing was appended to the report");
  } catch (...) {
    return Fail(err, "unexpected failure; nothing was appended to the report");
  }
}

}  // namespace trirec
