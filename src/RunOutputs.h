#pragma once
// The outputs a run writes only when asked: the event table (-events) and
// the two recPhyloXML files (-rec). Checked before any work, like the
// report, and written just before the report is appended.

#include <string>
#include <vector>

#include "Options.h"
#include "report/EventView.h"
#include "report/ReportFile.h"

namespace trirec {

// Each asked-for output (and a map log named with -maplog) can be written,
// and no two outputs of the run (report, map log, event table, recPhyloXML
// files) share a path.
bool CheckRunOutputs(const Settings& settings, std::string* err);

// No asked-for output (nor a map log named with -maplog) is one of the
// run's inputs: they name different files, by device and inode.
bool CheckOutputsAreNotInputs(const Settings& settings,
                              const std::vector<RunInput>& inputs,
                              std::string* err);

// Writes every asked-for output from the view; stops at the first failure.
bool WriteRunOutputs(const Settings& settings, const RunView& view,
                     std::string* err);

}  // namespace trirec
