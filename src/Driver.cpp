// The run in order: options, the report path check, the domain list and the
// species tree, then each domain tree loaded and reconciled at once (each
// gene tree on the species tree once per run), then the results applied to
// the trees, the report appended in one piece and "Done".
//
// Whatever goes wrong ends the run with a message and status 1, the report
// untouched: running out of memory anywhere included, caught here as a last
// resort. SIGPIPE is ignored, so a closed standard output (trirec | head)
// is a failed write reported like any other instead of a silent kill.

#include "Driver.h"

#include <signal.h>

#include <cstdint>
#include <exception>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "CostSweep.h"
#include "ExitStatus.h"
#include "InputLoading.h"
#include "MappingChecks.h"
#include "MachineShare.h"
#include "Options.h"
#include "ProgressLine.h"
#include "RunOutputs.h"
#include "RunSteps.h"
#include "SupportStep.h"
#include "reconcile/ParallelFor.h"
#include "report/HtmlPage.h"
#include "report/HtmlPageFile.h"
#include "report/ReportFile.h"
#include "report/ReportsHeld.h"
#include "report/SweepPicture.h"
#include "report/TextReport.h"
#include "trees/MemoryBudget.h"

namespace trirec {
namespace {

// Takes whatever it is given and keeps none of it: standard output under
// -q, which must still look healthy to the checks that it can be written.
class DiscardingBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// No asked-for output (-events, -rec, a named -maplog) may be an input known
// so far; status 2 when one is.
std::optional<int> RefuseOutputsAsInputs(const Settings& settings,
                                         const std::vector<RunInput>& inputs,
                                         std::ostream& err) {
  std::string problem;
  if (!CheckOutputsAreNotInputs(settings, inputs, &problem)) {
    return PrintError(err, problem, kExitUsage);
  }
  return std::nullopt;
}

// The counts and supports of -support show only in these outputs.
constexpr const char* kSupportUnshown =
    "-support: the counts and supports go to the event table (-events), the "
    "recPhyloXML files (-rec) and the page (-html), and none was asked for";

// Writes a whole output file of the run, replacing what it held.
bool WriteOutputFile(const std::string& path, const std::string& text,
                     std::string* err) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) {
    *err = path + ": cannot write the file";
    return false;
  }
  return true;
}

// The sweep's table next to the report, and its picture too unless the
// page of -html shows it.
bool WriteSweep(const SweepResult& result, const Settings& settings,
                std::string* err) {
  if (!WriteOutputFile(SweepTablePath(settings.reportPath),
                       SweepTableText(result, settings), err)) {
    return false;
  }
  return !settings.htmlPath.empty() ||
         WriteOutputFile(SweepPicturePath(settings.reportPath),
                         SweepSvg(PictureOf(result)), err);
}

// The sweep's picture as a section of the page.
std::vector<PageSection> SweepSections(const SweepResult& result,
                                       const Settings& settings) {
  if (settings.sweep.empty()) return {};
  const SweepPicture picture = PictureOf(result);
  std::string heading = "Event regions over " + picture.xCost;
  if (!picture.yCost.empty()) heading += " and " + picture.yCost;
  return {{"cost-sweep", heading, SweepSvg(picture)}};
}

void IgnoreBrokenPipes() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

// The report path must be none of the inputs known so far; status 2 when
// it is one.
std::optional<int> RefuseReportAsInput(const Settings& settings,
                                       const std::vector<RunInput>& inputs,
                                       std::ostream& err) {
  if (const RunInput* same = InputThatIsReport(settings.reportPath, inputs)) {
    return PrintError(err, SameFileMessage(settings.reportPath, *same),
                      kExitUsage);
  }
  return std::nullopt;
}

// The same for the page of -html, which must not replace the report either.
std::optional<int> RefusePageAsInput(const Settings& settings,
                                     std::vector<RunInput> inputs,
                                     std::ostream& err) {
  if (settings.htmlPath.empty()) return std::nullopt;
  inputs.push_back({"the report", settings.reportPath});
  if (const RunInput* same = InputThatIsPage(settings.htmlPath, inputs)) {
    return PrintError(err, PageIsInputMessage(settings.htmlPath, *same),
                      kExitUsage);
  }
  return std::nullopt;
}

// None of the files the run writes (the report, the asked-for outputs, the
// page) may be one of the inputs known so far; status 2 when one is.
std::optional<int> RefuseWritesToInputs(const Settings& settings,
                                        const std::vector<RunInput>& inputs,
                                        std::ostream& err) {
  if (std::optional<int> status = RefuseReportAsInput(settings, inputs, err)) {
    return status;
  }
  if (std::optional<int> status =
          RefuseOutputsAsInputs(settings, inputs, err)) {
    return status;
  }
  return RefusePageAsInput(settings, inputs, err);
}

// What a run holds until its outputs are written: its trees, results, view
// and report.
struct RunMemory {
  RunState run;
  RunView view;
  ReportText report;
};

// Set by main: the process ends right after the run and the system takes
// its memory back at once, while freeing a big run's millions of small
// tree nodes and strings one by one costs tens of milliseconds.
bool leaveMemoryToExit = false;

// Frees a run's memory, or, when the process is about to end, keeps it
// reachable (so leak checkers see none) for the exit to take back.
struct FreeUnlessExiting {
  void operator()(RunMemory* memory) const {
    static RunMemory* keptForExit = nullptr;
    if (!leaveMemoryToExit) {
      delete memory;
      return;
    }
    delete keptForExit;  // only from a second run in the same process
    keptForExit = memory;
  }
};

// Leaf names that repeat in the species tree or within a gene tree: the
// first leaf of each name takes every match, which the run says.
void WarnAboutRepeatedLeafNames(const Settings& settings, const RunState& run,
                                std::ostream& err) {
  std::vector<std::string> warnings;
  if (run.speciesTree != nullptr) {
    warnings.push_back(
        DuplicateLeafNames(*run.speciesTree, settings.speciesTreePath));
  }
  for (const tree* gene : run.geneTrees.inReadOrder) {
    warnings.push_back(DuplicateLeafNames(*gene, gene->root->treeName));
  }
  for (const std::string& warning : warnings) {
    if (!warning.empty()) PrintWarning(err, warning);
  }
}

int Run(int argc, const char* const* argv, std::ostream& plainOut,
        std::ostream& plainErr, bool errIsTerminal) {
  Settings settings;
  if (const std::optional<int> status =
          ReadOptions(argc, argv, &settings, plainOut, plainErr)) {
    return *status;
  }
  // From here on every line goes out with the progress line erased first.
  ProgressLine progress(plainErr, errIsTerminal && !settings.quiet);
  TerminalStreams terminal(plainOut, plainErr, &progress);
  std::ostream& stdOut = terminal.Out();
  std::ostream& err = terminal.Err();
  SetWorkerThreads(settings.threads > 0 ? settings.threads
                                        : DefaultThreadCount());
  DiscardingBuffer discard;
  std::ostream silent(&discard);
  std::ostream& out = settings.quiet ? silent : stdOut;
  std::string problem;
  if (!CheckReportWritable(settings.reportPath, &problem) ||
      !CheckRunOutputs(settings, &problem) ||
      (!settings.htmlPath.empty() &&
       !CheckHtmlPageWritable(settings.htmlPath, &problem))) {
    return PrintError(err, problem);
  }
  std::vector<RunInput> inputs{
      {"the domain list", settings.domainListPath},
      {"the species tree", settings.speciesTreePath},
  };
  if (const std::optional<int> status =
          RefuseWritesToInputs(settings, inputs, err)) {
    return *status;
  }

  // Runs that append to one report cannot be told apart in it afterwards,
  // so a run that appends says what the file held before.
  const std::string heldBefore = ReportsHeldNote(settings.reportPath);

  const std::unique_ptr<RunMemory, FreeUnlessExiting> memory(new RunMemory);
  RunState& run = memory->run;
  run.memoryLimitBytes = settings.maxmemMiB > 0 ? settings.maxmemMiB * kMiB
                                                : DefaultMemoryLimitBytes();
  SetRunMemoryLimit(run.memoryLimitBytes);
  if (!ReadDomainList(settings.domainListPath, &run.domainList, out, &problem,
                      run.memoryLimitBytes)) {
    return PrintError(err, problem);
  }
  for (const std::string& path : run.domainList) {
    inputs.push_back({"the domain tree", path});
  }
  if (const std::optional<int> status =
          RefuseWritesToInputs(settings, inputs, err)) {
    return *status;
  }
  const bool reconciled =
      LoadSpeciesTree(settings.speciesTreePath, &run.speciesTree,
                      &run.speciesKeyTable, out, &problem,
                      run.memoryLimitBytes) &&
      ReconcileDomainTrees(settings, &run, out, &problem, &progress);
  progress.Clear();
  WarnAboutRepeatedLeafNames(settings, run, err);
  for (const std::string& warning : run.warnings) PrintWarning(err, warning);
  if (!reconciled) return PrintError(err, problem);
  for (const tree* gene : run.geneTrees.inReadOrder) {
    inputs.push_back({"the gene tree", gene->root->treeName});
  }
  if (const std::optional<int> status =
          RefuseOutputsAsInputs(settings, inputs, err)) {
    return *status;
  }
  if (const std::optional<int> status =
          RefusePageAsInput(settings, inputs, err)) {
    return *status;
  }

  RunView& view = memory->view;
  view = ApplyResults(settings, &run);
  if (settings.support && !AddSupportToView(run, settings, &view, &problem)) {
    return PrintError(err, problem);
  }
  if (settings.support && settings.htmlPath.empty() &&
      settings.eventsPath.empty() && settings.recPrefix.empty()) {
    PrintWarning(err, kSupportUnshown);
  }
  // The sweep runs before anything is written, so a failing one appends
  // no report.
  SweepResult sweep;
  if (!settings.sweep.empty()) {
    SweepSpec spec;
    if (!ParseSweepSpec(settings.sweep, &spec, &problem) ||
        !RunSweep(run, spec, settings, &sweep, &problem)) {
      return PrintError(err, problem);
    }
  }
  ReportText& report = memory->report;
  if (!MakeTextReport(view, &report)) {
    return PrintError(err, settings.reportPath +
                               ": the report could not be made whole in "
                               "memory (out of memory?); nothing was appended");
  }
  if (!out.flush()) return PrintError(err, kOutputBrokenMessage);
  // The asked-for outputs go first too, so that a run whose outputs fail
  // appends no report either.
  if (!WriteRunOutputs(settings, view, &problem)) {
    return PrintError(err, problem);
  }
  // The page goes first: a run that fails appends nothing to the report,
  // and a page whose report could not be appended is removed again.
  if (!settings.htmlPath.empty() &&
      !WriteHtmlPage(settings.htmlPath,
                     MakeHtmlPage(view, SweepSections(sweep, settings)),
                     &problem)) {
    return PrintError(err, problem);
  }
  const ReportAppend appended =
      AppendReport(settings.reportPath, report.Text(), inputs, &problem);
  if (appended != ReportAppend::Appended && !settings.htmlPath.empty()) {
    RemoveHtmlPage(settings.htmlPath);
  }
  switch (appended) {
    case ReportAppend::Appended:
      break;
    case ReportAppend::IsAnInput:
      return PrintError(err, problem, kExitUsage);
    case ReportAppend::Failed:
      return PrintError(err, problem);
  }
  if (!settings.sweep.empty() && !WriteSweep(sweep, settings, &problem)) {
    return PrintError(err, problem + "; the report was appended to " +
                               settings.reportPath);
  }
  if (!heldBefore.empty()) PrintWarning(err, heldBefore);
  out << "Done\n";
  if (!out.flush()) {
    return PrintError(err,
                      "standard output could not be written (closed pipe or "
                      "full disk); the report was appended to " +
                          settings.reportPath);
  }
  return kExitOk;
}

}  // namespace

void LeaveRunMemoryToExit() { leaveMemoryToExit = true; }

int RunTrirec(int argc, const char* const* argv, std::ostream& out,
              std::ostream& err, bool errIsTerminal) {
  IgnoreBrokenPipes();
  try {
    return Run(argc, argv, out, err, errIsTerminal);
  } catch (const std::bad_alloc&) {
    return PrintError(err,
                      "out of memory; nothing was appended to the report (see "
                      "-maxmem and ulimit -v)");
  } catch (const std::exception& e) {
    return PrintError(err, std::string("unexpected failure: ") + e.what() +
                               "; nothing was appended to the report");
  } catch (...) {
    return PrintError(err,
                      "unexpected failure; nothing was appended to the report");
  }
}

}  // namespace trirec
