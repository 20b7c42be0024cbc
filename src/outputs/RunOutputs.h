#pragma once
// The run's files at its end, as one commit. First every whole-file output
// of the plan is made from the view and staged beside its target (a device
// is written in place); then, under the report's lock, the report is
// appended and each staged file renamed over its target. A failure before
// the append removes the staged files and changes nothing else; a failed
// rename cuts the report back and puts the renamed outputs' old files back.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outputs/SweepTable.h"
#include "cli/Options.h"
#include "outputs/OutputPlan.h"
#include "outputs/EventView.h"
#include "outputs/ReportFile.h"
#include "outputs/StagedFile.h"

namespace trirec {

class RunOutputs {
 public:
  RunOutputs();
  ~RunOutputs();

  // Makes and stages every whole-file output of plan. Returns the exit
  // status of a failure (1, or 3 for an exhausted resource) with *err.
  std::optional<int> Stage(const OutputPlan& plan, const Settings& settings,
                           const RunView& view, const SweepResult& sweep,
                           std::string* err);

  // Appends the report and puts the staged files in place. Returns the
  // exit status of a failure (1, 2 for an output found to be an input, 3
  // for an exhausted resource) with *err; after that the report and every
  // output are as they were.
  std::optional<int> Commit(const OutputPlan& plan,
                            std::string_view reportText,
                            const std::vector<RunInput>& inputs,
                            std::string* err);

  // The signal that came during the commit and was held, or 0.
  int HeldSignal();
  // Signals stay held after this object, to the process's exit.
  void HoldSignalsToExit() { signals_.HoldToExit(); }

 private:
  // Removes every staged file, adding to *err any that would not go (a
  // folder turned read-only under the run).
  void DiscardStaged(std::string* err);
  // Undoes the first *committed renames, last first, adding to *err any
  // that could not be undone.
  void PutBack(std::size_t* committed, std::string* err);

  CommitSignals signals_;
  std::vector<std::unique_ptr<StagedFile>> staged_;
  int threads_ = 1;  // the run's thread budget, from the settings
};

// What ran out when a write failed with errno error ("the disk is full"),
// or null when error is no exhausted resource.
const char* ExhaustedResource(int error);

}  // namespace trirec
