// The run in order: options, the report path check, the domain list and the
// species tree, then each domain tree loaded and reconciled at once, then
// the report appended in one piece and "Done".

#include "Driver.h"

#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CostSweep.h"
#include "ExitStatus.h"
#include "InputLoading.h"
#include "Options.h"
#include "RunReport.h"
#include "SupportStep.h"
#include "report/ReportFile.h"
#include "report/TextReport.h"

namespace trirec {
namespace {

int Fail(std::ostream& err, const std::string& message) {
  return PrintError(err, message);
}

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
bool WriteSweep(const SweepRecorder& recorder, const Settings& settings,
                const GeneTreeCache& cache, std::string* err) {
  SweepSpec spec;
  SweepResult result;
  return ParseSweepSpec(settings.sweep, &spec, err) &&
         recorder.Run(spec, settings, cache.inReadOrder, &result, err) &&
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
  std::vector<DomainTreeSupport> support(settings.support ? domainList.size()
                                                          : 0);
  std::unique_ptr<SweepRecorder> sweep;
  if (!settings.sweep.empty()) {
    sweep = std::make_unique<SweepRecorder>(speciesTree.get(), &speciesKeyTable);
  }
  for (size_t i = 0; i < domainList.size(); ++i) {
    DomainStep step;
    const int lineNumber = static_cast<int>(i) + 1;
    if (!LoadDomainTree(settings, domainList[i], lineNumber, *speciesTree,
                        &geneTreeCache, &domainTrees[i], &step, out,
                        &problem)) {
      return Fail(err, problem);
    }
    if (sweep != nullptr) sweep->AddStep(step, domainList[i]);
    if (!ReconcileDomainTree(step, speciesTree.get(), speciesKeyTable,
                             settings, domainList[i], &problem,
                             settings.support ? &support[i] : nullptr)) {
      return Fail(err, problem);
    }
  }

  RunView view = MakeRunView(domainTrees, geneTreeCache, *speciesTree,
                             speciesKeyTable, settings, domainList);
  if (settings.support &&
      !AddSupportToView(support, geneTreeCache.inReadOrder, speciesKeyTable,
                        settings, &view, &problem)) {
    return Fail(err, problem);
  }
  const std::string report = TextReport(view);
  if (!AppendReport(settings.reportPath, report, &problem)) {
    return Fail(err, problem);
  }
  if (sweep != nullptr && !WriteSweep(*sweep, settings, geneTreeCache, &problem)) {
    return Fail(err, problem);
  }
  out << "Done\n";
  return kExitOk;
}

}  // namespace trirec
