// Each output's text is made when its turn comes and let go once written,
// so that only one whole output is held at a time beside the report.

#include "RunOutputs.h"

#include <sys/stat.h>

#include <cerrno>

#include "report/EventTable.h"
#include "report/HtmlPage.h"
#include "report/RecPhyloXml.h"
#include "report/SpeciesBranchCounts.h"
#include "report/SweepPicture.h"

namespace trirec {
namespace {

// The sweep's picture as a section of the page.
std::vector<PageSection> SweepSections(const SweepResult& result,
                                       const Settings& settings) {
  // Without a sweep the page gets no extra section, and result is not looked at.
  if (settings.sweep.empty()) return {};
  const SweepPicture picture = PictureOf(result);
  std::string heading = "Event regions over " + picture.xCost;
  if (!picture.yCost.empty()) heading += " and " + picture.yCost;
  return {{"cost-sweep", heading, SweepSvg(picture)}};
}

// The text of one whole-file output.
std::string OutputText(OutputId id, const Settings& settings,
                       const RunView& view, const SweepResult& sweep) {
  // There is no default case, so an id added without a case of its own would also end in the empty
  // string below.
  switch (id) {
    case OutputId::EventTable:
      return EventTableText(view);
    case OutputId::RecGenes:
      return RecPhyloXmlText(view).genes;
    case OutputId::RecDomains:
      return RecPhyloXmlText(view).domains;
    case OutputId::BranchTable:
      return SpeciesBranchTableText(view);
    case OutputId::Page:
      return MakeHtmlPage(view, SweepSections(sweep, settings));
    case OutputId::SweepTable:
      return SweepTableText(sweep, settings);
    case OutputId::SweepPicture:
      return SweepSvg(PictureOf(sweep));
    case OutputId::Report:
    case OutputId::MapLog:
      break;
  }
  return "";
}

// The status and message of a failure with errno error.
int FailureStatus(int error, std::string* err) {
  // The added text starts with "; " because err already holds the reason for the failure. An error
  // of 0 names no resource and gives the plain failure status.
  if (const char* resource = ExhaustedResource(error)) {
    *err += std::string("; ") + resource +
            ": the report and every output are as they were";
    return kExitExhausted;
  }
  return kExitFailure;
}

}  // namespace

const char* ExhaustedResource(int error) {
  switch (error) {
    case EFBIG:
      return "the file size limit was reached (ulimit -f)";
    case ENOSPC:
      return "the disk is full";
    case EDQUOT:
      return "the disk quota is used up";
    case ENOMEM:
      return "out of memory";
    default:
      return nullptr;
  }
}

RunOutputs::RunOutputs() = default;

// The staged files go before the signal handlers are put back.
RunOutputs::~RunOutputs() { staged_.clear(); }

// Returns nothing on success, or the exit status after the first failure, when the files staged so
// far have been discarded too.
std::optional<int> RunOutputs::Stage(const OutputPlan& plan,
                                     const Settings& settings,
                                     const RunView& view,
                                     const SweepResult& sweep,
                                     std::string* err) {
  // Both recPhyloXML files come from one pass over the view.
  std::optional<RecPhyloXml> rec;
  for (const PlannedOutput& output : plan.outputs) {
    if (output.appended) continue;
    auto file = std::make_unique<StagedFile>(output.target, output.what,
                                             output.device);
    int error = 0;
    std::string text;
    if (output.id == OutputId::RecGenes || output.id == OutputId::RecDomains) {
      // The pass is made on the first of the two ids and kept for the other. Each half is moved
      // out, so a plan may name each id only once.
      if (!rec) rec = RecPhyloXmlText(view);
      text = std::move(output.id == OutputId::RecGenes ? rec->genes
                                                       : rec->domains);
    } else {
      text = OutputText(output.id, settings, view, sweep);
    }
    // The chain stops at the first step that fails, so error and err tell of that step alone.
    const bool written = file->Open(err, &error) &&
                         file->Write(text, err, &error) &&
                         file->Close(err, &error);
    // Kept even when writing failed, so that DiscardStaged below reaches this file as well.
    staged_.push_back(std::move(file));
    if (!written) {
      // Called before the discard, so that any cleanup trouble is added after the cause.
      const int status = FailureStatus(error, err);
      DiscardStaged(err);
      return status;
    }
  }
  return std::nullopt;
}

std::optional<int> RunOutputs::Commit(const OutputPlan& plan,
                                      std::string_view reportText,
                                      const std::vector<RunInput>& inputs,
                                      std::string* err) {
  if (!signals_.BeginCommit()) {
    *err = "the run was ended by a signal; nothing was appended";
    return kExitFailure;
  }
  // Under the lock, the last look: no output has become an input, nor the
  // report (a link changed under the run).
  const auto outputsStillApart = [&](const struct stat& report,
                                     std::string* why) {
    if (staged_.empty()) return true;
    std::vector<OutputIdentity> identities;
    for (const PlannedOutput& output : plan.outputs) {
      // Appended outputs are looked up too, which keeps identities in step with plan.outputs,
      // index for index.
      identities.push_back(IdentityOfOutput(output.target));
      const OutputIdentity& now = identities.back();
      // Device and inode together find one file under two names. The report is skipped because it
      // would match itself.
      if (output.id != OutputId::Report && !output.device && now.exists &&
          now.device == report.st_dev && now.inode == report.st_ino) {
        *why = output.option + " " + output.path +
               " is now the same file as the report " + plan.outputs[0].path +
               "; give each output a path of its own";
        return false;
      }
    }
    *why = OutputThatIsAnInput(plan, identities, inputs);
    return why->empty();
  };
  int error = 0;
  // Counts the staged files now in place, which are those with indexes below it.
  std::size_t committed = 0;
  const auto putInPlace = [&](std::string* why) {
    // A file that fails is not counted: if the second of three fails, committed stays 1 and
    // PutBack rolls back index 0 only.
    for (; committed < staged_.size(); ++committed) {
      if (!staged_[committed]->Commit(why, &error)) break;
    }
    if (committed == staged_.size()) return true;
    *why += "; the report was cut back and the outputs put back as they were";
    PutBack(&committed, why);
    return false;
  };
  std::string problem;
  // The report must be the plan's first output. The same error variable goes to this call and to
  // putInPlace, so the status below can reflect a failure in either.
  const ReportAppend appended =
      AppendReport(plan.outputs[0].path, reportText, inputs, &problem,
                   outputsStillApart, putInPlace, &error);
  if (appended == ReportAppend::Appended) {
    // Settled only once the report is appended, since until then a rollback may still be needed.
    for (const auto& file : staged_) file->Settle();
    staged_.clear();
    return std::nullopt;
  }
  // A close that failed after the renames: put them back too.
  PutBack(&committed, &problem);
  *err = problem;
  const int status = appended == ReportAppend::IsAnInput
                         ? kExitUsage
                         : FailureStatus(error, err);
  DiscardStaged(err);
  return status;
}

// Ends what BeginCommit started; Commit itself leaves it open on every return.
int RunOutputs::HeldSignal() { return signals_.EndCommit(); }

// Rolls back from the newest file to the oldest and carries on past a failure, adding its reason
// to err. The count ends at 0, so a second call, as after a failed putInPlace, does nothing.
void RunOutputs::PutBack(std::size_t* committed, std::string* err) {
  while (*committed > 0) {
    std::string why;
    if (!staged_[--*committed]->RollBack(&why)) *err += "; but " + why;
  }
}

// One file that cannot be discarded does not keep the others from being tried.
void RunOutputs::DiscardStaged(std::string* err) {
  for (const auto& file : staged_) {
    std::string why;
    if (!file->Discard(&why)) *err += "; " + why;
  }
  staged_.clear();
}

}  // namespace trirec
