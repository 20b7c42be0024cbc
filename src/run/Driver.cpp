// The run in order: options, the output plan, the domain list and the
// species tree, then each domain tree loaded and reconciled at once (each
// gene tree on the species tree once per run), then the results applied to
// the trees, every output staged, the report appended with the staged
// files put in place (one commit), and "Done".
//
// The status promise: 0 means the report was appended and every asked-for
// output is in place, whole; any other status means the report and every
// output are as they were (the map log may have gained lines). Whatever
// goes wrong ends the run with a message: status 1 for bad input, 2 for a
// usage error, 3 for an exhausted resource (memory, file size, disk,
// threads), running out of memory anywhere included, caught here as a last
// resort. SIGPIPE is ignored, so a closed standard output (trirec | head)
// is a failed write reported like any other instead of a silent kill, and
// SIGXFSZ too, so a file-size limit is a failed write instead of a kill.

#include "run/Driver.h"

#include <signal.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

#include "run/CostSweep.h"
#include "base/ExitStatus.h"
#include "run/InputLoading.h"
#include "trees/MappingChecks.h"
#include "base/MachineShare.h"
#include "cli/Options.h"
#include "outputs/OutputPlan.h"
#include "run/PhaseMemory.h"
#include "base/ProgressLine.h"
#include "outputs/RunOutputs.h"
#include "run/RunSteps.h"
#include "run/SupportStep.h"
#include "parallel/ParallelFor.h"
#include "outputs/ReportFile.h"
#include "outputs/ReportsHeld.h"
#include "outputs/TextReport.h"
#include "base/MemoryBudget.h"

namespace trirec {
namespace {

// Takes whatever it is given and keeps none of it: standard output under
// -q, which must still look healthy to the checks that it can be written.
class DiscardingBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The counts and supports of -support show only in these outputs.
constexpr const char* kSupportUnshown =
    "-support: the counts and supports go to the event table (-events), the "
    "recPhyloXML files (-rec) and the page (-html), and none was asked for";

void IgnorePipeAndFileSizeSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

// No output of the plan may be one of the inputs known so far; status 2
// when one is.
std::optional<int> RefuseOutputsAsInputs(const OutputPlan& plan,
                                         const std::vector<RunInput>& inputs,
                                         std::ostream& err) {
  const std::string problem = OutputThatIsAnInput(plan, inputs);
  if (problem.empty()) return std::nullopt;
  return PrintError(err, problem, kExitUsage);
}

// The name of a signal the commit held.
std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "signal " + std::to_string(signal);
  }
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
  // The thread budget, handed down from here with the settings.
  settings.threads = ThreadBudget(settings);
  DiscardingBuffer discard;
  std::ostream silent(&discard);
  std::ostream& out = settings.quiet ? silent : stdOut;
  std::string problem;
  OutputPlan plan;
  if (const std::optional<int> status =
          MakeOutputPlan(settings, &plan, &problem)) {
    return PrintError(err, problem, *status);
  }
  std::vector<RunInput> inputs{
      {"the domain list", settings.domainListPath},
      {"the species tree", settings.speciesTreePath},
  };
  if (const std::optional<int> status =
          RefuseOutputsAsInputs(plan, inputs, err)) {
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
          RefuseOutputsAsInputs(plan, inputs, err)) {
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
  for (const tree* gene : run.geneTrees.inReadOrder) {
    inputs.push_back({"the gene tree", gene->root->treeName});
  }
  // The load refuses a map log that is a gene tree before appending to it;
  // that, like every output that is an input, is a usage error.
  if (const std::optional<int> status =
          RefuseOutputsAsInputs(plan, inputs, err)) {
    return *status;
  }
  if (!reconciled) return PrintError(err, problem);

  RunView& view = memory->view;
  view = MakeRunView(settings, run);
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
  if (settings.sweep &&
      !RunSweep(run, *settings.sweep, settings, &sweep, &problem)) {
    return PrintError(err, problem);
  }
  if (!NextPartFits("making the report and the asked-for outputs",
                    ReportAndOutputsBytesEstimate(
                        settings, RunMemoryBudget().Held()),
                    &problem)) {
    return PrintError(err, problem);
  }
  ReportText& report = memory->report;
  if (!MakeTextReport(view, &report, settings.threads)) {
    return PrintError(err, settings.reportPath +
                               ": the report could not be made whole in "
                               "memory: out of memory; the report and every "
                               "output are as they were",
                      kExitExhausted);
  }
  // Standard output is flushed before the outputs, which may be written
  // through it (-events /dev/stdout), and a closed one fails the run here,
  // before anything is changed.
  if (!out.flush()) return PrintError(err, kOutputBrokenMessage);
  RunOutputs outputs;
  if (const std::optional<int> status =
          outputs.Stage(plan, settings, view, sweep, &problem)) {
    return PrintError(err, problem, *status);
  }
  if (!out.flush()) return PrintError(err, kOutputBrokenMessage);
  if (const std::optional<int> status =
          outputs.Commit(plan, report.Text(), inputs, &problem)) {
    return PrintError(err, problem, *status);
  }
  // Past the commit the run has kept its promise: what fails from here on
  // is said, and the status stays 0, also when a signal comes before the
  // process has ended.
  if (leaveMemoryToExit) outputs.HoldSignalsToExit();
  if (const int signal = outputs.HeldSignal()) {
    PrintWarning(err, SignalName(signal) +
                          " came while the report and outputs were being put "
                          "in place; the run finished them first");
  }
  if (!heldBefore.empty()) PrintWarning(err, heldBefore);
  out << "Done\n";
  if (!out.flush()) {
    PrintWarning(err,
                 "standard output was closed (or its disk is full) before "
                 "\"Done\" could be written; the report was appended to " +
                     settings.reportPath + " and every output is in place");
  }
  return kExitOk;
}

}  // namespace

void LeaveRunMemoryToExit() { leaveMemoryToExit = true; }

int RunTrirec(int argc, const char* const* argv, std::ostream& out,
              std::ostream& err, bool errIsTerminal) {
  IgnorePipeAndFileSizeSignals();
  try {
    return Run(argc, argv, out, err, errIsTerminal);
  } catch (const std::bad_alloc&) {
    return PrintError(err,
                      "out of memory; the report and every output are as they "
                      "were (see -maxmem and ulimit -v)",
                      kExitExhausted);
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::resource_unavailable_try_again) {
      return PrintError(err,
                        std::string("no thread could be started (") +
                            e.what() +
                            "); the report and every output are as they were "
                            "(see -t and ulimit -u)",
                        kExitExhausted);
    }
    return PrintError(err, std::string("unexpected failure: ") + e.what() +
                               "; the report and every output are as they "
                               "were");
  } catch (const std::exception& e) {
    return PrintError(err, std::string("unexpected failure: ") + e.what() +
                               "; the report and every output are as they "
                               "were");
  } catch (...) {
    return PrintError(err,
                      "unexpected failure; the report and every output are as "
                      "they were");
  }
}

}  // namespace trirec
