// The run in order: options, the report path check, the domain list and the
// species tree, then each domain tree loaded and reconciled at once, then
// the report appended in one piece and "Done".

#include "Driver.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "InputLoading.h"
#include "Options.h"
#include "RunReport.h"
#include "report/ReportFile.h"
#include "report/TextReport.h"

namespace trirec {
namespace {

int Fail(std::ostream& err, const std::string& message) {
  return PrintError(err, message);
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
    return Fail(err, problem);
  }

  std::vector<std::string> domainList;
  if (!ReadDomainList(settings.domainListPath, &domainList, out, &problem)) {
    return Fail(err, problem);
  }
  std::unique_ptr<tree> speciesTree;
  KeyTable speciesKeyTable;
  if (!LoadSpeciesTree(settings.speciesTreePath, &speciesTree,
                       &speciesKeyTable, out, &problem)) {
    return Fail(err, problem);
  }

  GeneTreeCache geneTreeCache;
  std::vector<std::unique_ptr<tree>> domainTrees(domainList.size());
  for (size_t i = 0; i < domainList.size(); ++i) {
    DomainStep step;
    const int lineNumber = static_cast<int>(i) + 1;
    if (!LoadDomainTree(settings, domainList[i], lineNumber, *speciesTree,
                        &geneTreeCache, &domainTrees[i], &step, out,
                        &problem) ||
        !ReconcileDomainTree(step, speciesTree.get(), speciesKeyTable,
                             settings, domainList[i], &problem)) {
      return Fail(err, problem);
    }
  }

  const RunView view = MakeRunView(domainTrees, geneTreeCache, *speciesTree,
                                   speciesKeyTable, settings, domainList);
  const std::string report = TextReport(view);
  if (!AppendReport(settings.reportPath, report, &problem)) {
    return Fail(err, problem);
  }
  out << "Done\n";
  return kExitOk;
}

}  // namespace trirec
