// The run in order: options, the report path check, the domain list and the
// species tree, then each domain tree loaded and reconciled at once (each
// gene tree on the species tree once per run), then the results applied to
// the trees, the report appended in one piece and "Done".

#include "Driver.h"

#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "CostSweep.h"
#include "ExitStatus.h"
#include "InputLoading.h"
#include "Options.h"
#include "RunSteps.h"
#include "SupportStep.h"
#include "report/ReportFile.h"
#include "report/TextReport.h"

namespace trirec {
namespace {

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

// The sweep's table and picture, next to the report.
bool WriteSweep(const RunState& run, const Settings& settings,
                std::string* err) {
  SweepSpec spec;
  SweepResult result;
  return ParseSweepSpec(settings.sweep, &spec, err) &&
         RunSweep(run, spec, settings, &result, err) &&
         WriteOutputFile(SweepTablePath(settings.reportPath),
                         SweepTableText(result, settings), err) &&
         WriteOutputFile(SweepPicturePath(settings.reportPath),
                         SweepSvg(PictureOf(result)), err);
}

}  // namespace

int RunTrirec(int argc, const char* const* argv, std::ostream& out,
              std::ostream& err) {
  Settings settings;
  if (const std::optional<int> status =
          ReadOptions(argc, argv, &settings, out, err)) {
    return *status;
  }
  std::string problem;
  if (!CheckReportWritable(settings.reportPath, &problem)) {
    return PrintError(err, problem);
  }

  RunState run;
  const bool reconciled =
      ReadDomainList(settings.domainListPath, &run.domainList, out,
                     &problem) &&
      LoadSpeciesTree(settings.speciesTreePath, &run.speciesTree,
                      &run.speciesKeyTable, out, &problem) &&
      ReconcileDomainTrees(settings, &run, out, &problem);
  for (const std::string& warning : run.warnings) PrintWarning(err, warning);
  if (!reconciled) return PrintError(err, problem);

  RunView view = ApplyResults(settings, &run);
  if (settings.support && !AddSupportToView(run, settings, &view, &problem)) {
    return PrintError(err, problem);
  }
  if (!AppendReport(settings.reportPath, TextReport(view), &problem)) {
    return PrintError(err, problem);
  }
  if (!settings.sweep.empty() && !WriteSweep(run, settings, &problem)) {
    return PrintError(err, problem);
  }
  out << "Done\n";
  return kExitOk;
}

}  // namespace trirec
