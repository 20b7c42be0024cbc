// The run in order: options, the report path check, the domain list and the
// species tree, then each domain tree loaded and reconciled at once (each
// gene tree on the species tree once per run), then the results applied to
// the trees, the report appended in one piece and "Done".

#include "Driver.h"

#include <optional>
#include <ostream>
#include <string>

#include "ExitStatus.h"
#include "InputLoading.h"
#include "Options.h"
#include "RunSteps.h"
#include "report/HtmlPage.h"
#include "report/HtmlPageFile.h"
#include "report/ReportFile.h"
#include "report/TextReport.h"

namespace trirec {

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
  if (!settings.htmlPath.empty() &&
      !CheckHtmlPageWritable(settings.htmlPath, &problem)) {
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

  const RunView view = ApplyResults(settings, &run);
  // The page goes first: a run that fails appends nothing to the report,
  // and a page whose report could not be appended is removed again.
  if (!settings.htmlPath.empty() &&
      !WriteHtmlPage(settings.htmlPath, MakeHtmlPage(view), &problem)) {
    return PrintError(err, problem);
  }
  if (!AppendReport(settings.reportPath, TextReport(view), &problem)) {
    if (!settings.htmlPath.empty()) RemoveHtmlPage(settings.htmlPath);
    return PrintError(err, problem);
  }
  out << "Done\n";
  return kExitOk;
}

}  // namespace trirec
