// The plan is made once, before the domain list is read, and its
// identities are looked at again whenever the run learns of more inputs
// and once more under the report's lock, just before anything is written.

#include "outputs/OutputPlan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "outputs/SweepTable.h"
#include "outputs/RecPhyloXml.h"
#include "outputs/StagedFile.h"

namespace trirec {
namespace {

namespace fs = std::filesystem;

// As many links as the system itself follows before it calls it a loop.
constexpr int kMaxLinks = 40;

std::string Reason(int error) { return std::strerror(error); }

struct OutputRow {
  OutputId id;
  const char* option;
  const char* what;
  std::string path;  // empty: not asked for
  bool appended;
};

// Every output the settings ask for, the report first.
std::vector<OutputRow> OutputRows(const Settings& s) {
  const bool rec = !s.recPrefix.empty();
  const bool sweep = s.sweep.has_value();
  return {
      {OutputId::Report, "-o", "the report", s.reportPath, true},
      {OutputId::MapLog, "-maplog", "the map log", s.mapLogPath, true},
      {OutputId::EventTable, "-events", "the event table", s.eventsPath, false},
      {OutputId::RecGenes, "-rec", "the gene recPhyloXML file",
       rec ? RecGenesPath(s.recPrefix) : "", false},
      {OutputId::RecDomains, "-rec", "the domain recPhyloXML file",
       rec ? RecDomainsPath(s.recPrefix) : "", false},
      {OutputId::BranchTable, "-branches", "the branch table", s.branchesPath,
       false},
      {OutputId::Page, "-html", "the page", s.htmlPath, false},
      {OutputId::SweepTable, "-sweep", "the sweep table",
       sweep ? SweepTablePath(s.reportPath) : "", false},
      // The page shows the sweep's picture when there is one.
      {OutputId::SweepPicture, "-sweep", "the sweep picture",
       sweep && s.htmlPath.empty() ? SweepPicturePath(s.reportPath) : "",
       false},
  };
}

// Follows path through every link to the name the output is really
// written under. Fails on a loop and on a link that cannot be read.
bool FollowLinks(const std::string& path, const std::string& what,
                 std::string* resolved, std::string* err) {
  fs::path current = path;
  for (int hops = 0;; ++hops) {
    struct stat status {};
    if (lstat(current.c_str(), &status) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) break;  // checked next
      *err = path + ": cannot write " + what + ": " + Reason(errno);
      return false;
    }
    if (!S_ISLNK(status.st_mode)) break;
    if (hops == kMaxLinks) {
      *err = path + ": cannot write " + what +
             ": too many levels of links (a link loop)";
      return false;
    }
    std::error_code ec;
    const fs::path target = fs::read_symlink(current, ec);
    if (ec) {
      *err = path + ": cannot write " + what + ": cannot read the link " +
             current.string() + ": " + ec.message();
      return false;
    }
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  *resolved = current.string();
  return true;
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

fs::path FolderOf(const std::string& target) {
  fs::path folder = fs::path(target).parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// Whether the output can be written; its identity and kind on the way.
std::optional<int> CheckOutput(PlannedOutput* output, bool checked,
                               std::string* err) {
  const std::string cannot = output->path + ": cannot write " + output->what;
  const std::string through =
      output->target == output->path ? "" : " (a link to " + output->target + ")";
  output->identity = IdentityOfOutput(output->target);
  if (!checked) return std::nullopt;
  if (output->path.empty()) {
    *err = output->what + ": the path is empty; give one with " +
           output->option;
    return kExitUsage;
  }
  if (output->target.back() == '/') {
    *err = cannot + ": the path names a folder" + through;
    return kExitUsage;
  }
  const fs::path folder = FolderOf(output->target);
  struct stat status {};
  if (stat(output->target.c_str(), &status) == 0) {
    if (S_ISCHR(status.st_mode)) {
      output->device = true;
    } else if (!S_ISREG(status.st_mode)) {
      *err = cannot + ": it is " + KindOf(status.st_mode) + through +
             "; give the path of a regular file";
      return kExitUsage;
    }
    if (access(output->target.c_str(), W_OK) != 0) {
      *err = cannot + ": " + Reason(errno) + through;
      return kExitFailure;
    }
    // A whole file is replaced by a new one made beside it.
    if (output->device || output->appended) return std::nullopt;
  } else if (errno != ENOENT) {
    *err = cannot + ": " + Reason(errno) + through;
    return kExitFailure;
  }
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    *err = cannot + ": folder " + folder.string() + " does not exist" + through;
    return kExitFailure;
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    *err = cannot + ": " + Reason(errno) + " (folder " + folder.string() + ")" +
           through;
    return kExitFailure;
  }
  return std::nullopt;
}

std::string Named(const PlannedOutput& output) {
  if (output.defaultLog) return output.path;
  return output.option + " " + output.path;
}

}  // namespace

bool OutputIdentity::operator==(const OutputIdentity& other) const {
  return exists == other.exists && device == other.device &&
         inode == other.inode && name == other.name &&
         (exists || !name.empty());
}

OutputIdentity IdentityOfOutput(const std::string& path) {
  OutputIdentity identity;
  struct stat status {};
  if (path.empty()) return identity;
  if (stat(path.c_str(), &status) == 0) {
    identity.exists = true;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    return identity;
  }
  if (stat(FolderOf(path).c_str(), &status) == 0) {
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.name = fs::path(path).filename().string();
  }
  return identity;
}

const PlannedOutput* OutputPlan::Find(OutputId id) const {
  for (const PlannedOutput& output : outputs) {
    if (output.id == id) return &output;
  }
  return nullptr;
}

std::optional<int> MakeOutputPlan(const Settings& settings, OutputPlan* plan,
                                  std::string* err) {
  plan->outputs.clear();
  for (const OutputRow& row : OutputRows(settings)) {
    if (row.path.empty() && row.id != OutputId::Report) continue;
    PlannedOutput output;
    output.id = row.id;
    output.option = row.option;
    output.what = row.what;
    output.path = row.path;
    output.target = row.path;
    output.appended = row.appended;
    // The default log is looked at only to keep other outputs off it.
    const bool checked =
        !(row.id == OutputId::MapLog && row.path == kDefaultMapLogPath);
    output.defaultLog = !checked;
    // A whole output named by an open descriptor (-events /dev/stdout)
    // goes through that descriptor, wherever it leads: the file behind it
    // is the caller's.
    const int descriptor =
        output.appended ? -1 : DescriptorNamedBy(output.path);
    if (descriptor >= 0) {
      struct stat status {};
      if (fstat(descriptor, &status) != 0) {
        *err = output.path + ": cannot write " + output.what +
               ": the descriptor is not open";
        return kExitFailure;
      }
      output.device = true;
      plan->outputs.push_back(std::move(output));
      continue;
    }
    if (checked && !output.path.empty() &&
        !FollowLinks(output.path, output.what, &output.target, err)) {
      return kExitFailure;
    }
    if (row.id == OutputId::Report && output.path.empty()) {
      *err = "the report path is empty; give one with -o";
      return kExitFailure;
    }
    if (const std::optional<int> status = CheckOutput(&output, checked, err)) {
      return status;
    }
    for (const PlannedOutput& earlier : plan->outputs) {
      // Two outputs on one device (-events /dev/null -html /dev/null)
      // lose nothing.
      if (earlier.device || output.device ||
          !(earlier.identity == output.identity)) {
        continue;
      }
      *err = Named(output) + " is the same file as " + earlier.what + " " +
             earlier.path + " (" + earlier.option +
             "); give each output a path of its own";
      return kExitUsage;
    }
    plan->outputs.push_back(std::move(output));
  }
  return std::nullopt;
}

std::string OutputThatIsAnInput(const OutputPlan& plan,
                                const std::vector<OutputIdentity>& identities,
                                const std::vector<RunInput>& inputs) {
  bool anyExists = false;
  for (const OutputIdentity& identity : identities) anyExists |= identity.exists;
  if (!anyExists) return "";
  for (const RunInput& input : inputs) {
    const FileIdentity file = IdentityOf(input.path);
    if (!file.known) continue;
    for (std::size_t i = 0; i < plan.outputs.size(); ++i) {
      const OutputIdentity& output = identities[i];
      // The default log too: appending misses to a "Maplog.txt" that is a
      // link to the species tree would change that input. A domain list may
      // name the log itself as a domain tree, read in its turn as it stands
      // then.
      if (!output.exists || plan.outputs[i].device ||
          (plan.outputs[i].defaultLog && input.what == "the domain tree") ||
          output.device != file.device ||
          output.inode != file.inode) {
        continue;
      }
      const PlannedOutput& planned = plan.outputs[i];
      return Named(planned) + " is the same file as " + input.what + " " +
             input.path + "; " + (planned.appended ? "appending " : "writing ") +
             planned.what + " would change that input; give " + planned.what +
             " another path";
    }
  }
  return "";
}

std::string OutputThatIsAnInput(const OutputPlan& plan,
                                const std::vector<RunInput>& inputs) {
  // Looked at afresh: the run itself may have made the map log since.
  std::vector<OutputIdentity> identities;
  for (const PlannedOutput& output : plan.outputs) {
    identities.push_back(IdentityOfOutput(output.target));
  }
  return OutputThatIsAnInput(plan, identities, inputs);
}

}  // namespace trirec
