#pragma once
// Every file a run writes or appends to, worked out from the settings before
// any work: the report, the map log, and each asked-for output (-events,
// both -rec files, -branches, -html, the sweep's table and picture). Files are told
// apart by what they are on disk (device and inode, links followed; for a
// file still to be made, its folder's device and inode and its name),
// never by how the path is spelled, so "./r.txt", "$PWD/r.txt", a link and
// a hard link to r.txt all count as r.txt.
//
// A new output is one row of OutputRows() in OutputPlan.cpp.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "outputs/ReportFile.h"

namespace trirec {

enum class OutputId {
  Report,
  MapLog,
  EventTable,
  RecGenes,
  RecDomains,
  BranchTable,
  Page,
  SweepTable,
  SweepPicture,
};

// What a path names on disk.
struct OutputIdentity {
  bool exists = false;  // then device and inode are the file's own
  dev_t device = 0;     // else the folder's, with name in it
  ino_t inode = 0;
  std::string name;
  bool operator==(const OutputIdentity& other) const;
};

struct PlannedOutput {
  OutputId id = OutputId::Report;
  std::string option;   // "-o", "-events", ...: how the user named it
  std::string what;     // "the report", "the event table", ...
  std::string path;     // as given (or made from what was given)
  std::string target;   // path with every link followed: what is replaced
  bool appended = false;  // the report and the map log; the rest are whole
  bool device = false;  // a character device: written in place, never removed
  bool defaultLog = false;  // "Maplog.txt" by default: not refused for its
                            // kind, only for being another output or an
                            // input other than a domain tree
  OutputIdentity identity;
};

struct OutputPlan {
  std::vector<PlannedOutput> outputs;  // the report first
  const PlannedOutput* Find(OutputId id) const;
};

// Builds the plan. Returns the exit status when the run must not start,
// with *err naming the path(s): 2 when two outputs are one file, or an
// output is a folder, FIFO, socket or block device; 1 when an output cannot
// be written (a missing folder, no permission, a link loop). Creates
// nothing. The default "Maplog.txt" keeps its old ways (a log that cannot
// be written loses its lines with a message only when there are any), but
// no other output may be it.
std::optional<int> MakeOutputPlan(const Settings& settings, OutputPlan* plan,
                                  std::string* err);

// The message for the first output that is one of the inputs, or empty.
// Devices are left out: writing one changes no file.
std::string OutputThatIsAnInput(const OutputPlan& plan,
                                const std::vector<RunInput>& inputs);

// The same for outputs whose identities are given (as they are found under
// the report's lock); identities[i] belongs to plan.outputs[i].
std::string OutputThatIsAnInput(const OutputPlan& plan,
                                const std::vector<OutputIdentity>& identities,
                                const std::vector<RunInput>& inputs);

// The identity of what path names now.
OutputIdentity IdentityOfOutput(const std::string& path);

}  // namespace trirec
