// Each output is made when its turn comes and streamed into its staged
// file in pieces of about kOutputPieceBytes, so that no whole output is
// held beside the report. The sweep picture, small beside the others, is
// still made whole.

#include "outputs/RunOutputs.h"

#include <sys/stat.h>

#include <cerrno>

#include "outputs/EventTable.h"
#include "outputs/HtmlPage.h"
#include "outputs/RecPhyloXml.h"
#include "outputs/SpeciesBranchCounts.h"
#include "outputs/SweepPicture.h"
#include "outputs/TextSink.h"

namespace trirec {
namespace {

// The sweep's picture as a section of the page.
std::vector<PageSection> SweepSections(const SweepResult& result,
                                       const Settings& settings) {
  if (!settings.sweep) return {};
  const SweepPicture picture = PictureOf(result);
  std::string heading = "Event regions over " + picture.xCost;
  if (!picture.yCost.empty()) heading += " and " + picture.yCost;
  return {{"cost-sweep", heading, SweepSvg(picture)}};
}

// Hands each piece to a staged file; after a failed write it takes no
// more, and the failure is kept for the caller.
class StagedSink : public TextSink {
 public:
  explicit StagedSink(StagedFile* file) : file_(file) {}
  bool ok() const { return ok_; }
  const std::string& err() const { return err_; }
  int error() const { return error_; }

 protected:
  bool Take(std::string_view piece) override {
    ok_ = file_->Write(piece, &err_, &error_);
    return ok_;
  }

 private:
  StagedFile* file_;
  bool ok_ = true;
  std::string err_;
  int error_ = 0;
};

// Streams one whole-file output (not the two recPhyloXML files) into out.
void WriteOutput(OutputId id, const Settings& settings, const RunView& view,
                 const SweepResult& sweep, TextSink* out) {
  switch (id) {
    case OutputId::EventTable:
      WriteEventTable(view, out);
      return;
    case OutputId::BranchTable:
      WriteSpeciesBranchTable(view, out);
      return;
    case OutputId::Page:
      WriteHtmlPage(view, SweepSections(sweep, settings), out);
      return;
    case OutputId::SweepTable:
      WriteSweepTable(sweep, settings, out);
      return;
    case OutputId::SweepPicture:
      *out->text() = SweepSvg(PictureOf(sweep));
      return;
    case OutputId::RecGenes:
    case OutputId::RecDomains:
    case OutputId::Report:
    case OutputId::MapLog:
      return;
  }
}

// The status and message of a failure with errno error.
int FailureStatus(int error, std::string* err) {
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

std::optional<int> RunOutputs::Stage(const OutputPlan& plan,
                                     const Settings& settings,
                                     const RunView& view,
                                     const SweepResult& sweep,
                                     std::string* err) {
  threads_ = ThreadBudget(settings);
  // Both recPhyloXML files come from one pass over the view, so they are
  // staged together, when the first of them comes.
  const auto stageRec = [&](std::string* why, int* error) {
    StagedFile* files[2] = {nullptr, nullptr};
    for (const PlannedOutput& output : plan.outputs) {
      const bool genes = output.id == OutputId::RecGenes;
      if (output.appended || (!genes && output.id != OutputId::RecDomains)) {
        continue;
      }
      staged_.push_back(std::make_unique<StagedFile>(
          output.target, output.what, output.device));
      files[genes ? 0 : 1] = staged_.back().get();
      if (!staged_.back()->Open(why, error)) return false;
    }
    if (files[0] == nullptr || files[1] == nullptr) {
      *why = "the recPhyloXML files were not both planned";
      return false;
    }
    StagedSink genes(files[0]);
    StagedSink domains(files[1]);
    WriteRecPhyloXml(view, &genes, &domains);
    genes.Finish();
    domains.Finish();
    for (const StagedSink* sink : {&genes, &domains}) {
      if (!sink->ok()) {
        *why = sink->err();
        *error = sink->error();
        return false;
      }
    }
    return files[0]->Close(why, error) && files[1]->Close(why, error);
  };
  bool recStaged = false;
  for (const PlannedOutput& output : plan.outputs) {
    if (output.appended) continue;
    int error = 0;
    bool written = true;
    if (output.id == OutputId::RecGenes || output.id == OutputId::RecDomains) {
      if (recStaged) continue;
      recStaged = true;
      written = stageRec(err, &error);
    } else {
      staged_.push_back(std::make_unique<StagedFile>(
          output.target, output.what, output.device));
      StagedFile* file = staged_.back().get();
      written = file->Open(err, &error);
      if (written) {
        StagedSink sink(file);
        WriteOutput(output.id, settings, view, sweep, &sink);
        sink.Finish();
        if (!sink.ok()) {
          *err = sink.err();
          error = sink.error();
          written = false;
        }
      }
      written = written && file->Close(err, &error);
    }
    if (!written) {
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
      identities.push_back(IdentityOfOutput(output.target));
      const OutputIdentity& now = identities.back();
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
  std::size_t committed = 0;
  const auto putInPlace = [&](std::string* why) {
    for (; committed < staged_.size(); ++committed) {
      if (!staged_[committed]->Commit(why, &error)) break;
    }
    if (committed == staged_.size()) return true;
    *why += "; the report was cut back and the outputs put back as they were";
    PutBack(&committed, why);
    return false;
  };
  std::string problem;
  const ReportAppend appended =
      AppendReport(plan.outputs[0].path, reportText, inputs, &problem,
                   outputsStillApart, putInPlace, &error, threads_);
  if (appended == ReportAppend::Appended) {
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

int RunOutputs::HeldSignal() { return signals_.EndCommit(); }

void RunOutputs::PutBack(std::size_t* committed, std::string* err) {
  while (*committed > 0) {
    std::string why;
    if (!staged_[--*committed]->RollBack(&why)) *err += "; but " + why;
  }
}

void RunOutputs::DiscardStaged(std::string* err) {
  for (const auto& file : staged_) {
    std::string why;
    if (!file->Discard(&why)) *err += "; " + why;
  }
  staged_.clear();
}

}  // namespace trirec
