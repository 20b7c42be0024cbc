// Each output replaces its file, unlike the report, which is appended to:
// a table or an XML document holds one run only. An output may be a device
// or a pipe (-events /dev/stdout), which is written through as it is.

#include "RunOutputs.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "report/EventTable.h"
#include "report/RecPhyloXml.h"
#include "report/ReportFile.h"

namespace trirec {
namespace {

namespace fs = std::filesystem;

std::string SystemReason() { return std::strerror(errno); }

// True when path names a file that can be written, or could be created.
// Creates nothing.
bool CheckFileWritable(const std::string& path, const std::string& what,
                       std::string* err) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (fs::is_directory(status)) {
    *err = path + ": cannot write " + what + ": it is a directory";
    return false;
  }
  if (fs::exists(status)) {
    if (access(path.c_str(), W_OK) != 0) {
      *err = path + ": cannot write " + what + ": " + SystemReason();
      return false;
    }
    return true;
  }
  fs::path folder = fs::path(path).parent_path();
  if (folder.empty()) folder = ".";
  if (!fs::is_directory(folder, ec)) {
    *err = path + ": cannot write " + what + ": folder " + folder.string() +
           " does not exist";
    return false;
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    *err = path + ": cannot write " + what + ": " + SystemReason();
    return false;
  }
  return true;
}

// Replaces the file at path with text. On failure fills *err, and removes
// the file only when this call created it: a path that was there before
// may be a device or a link, not ours to take away.
bool WriteWholeFile(const std::string& path, const std::string& text,
                    const std::string& what, std::string* err) {
  std::error_code ec;
  const bool existed = fs::exists(fs::symlink_status(path, ec));
  std::ofstream out(path, std::ios::trunc | std::ios::binary);
  if (!out.is_open()) {
    *err = path + ": cannot open " + what + " for writing: " + SystemReason();
    return false;
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out.fail()) return true;
  *err = path + ": writing " + what + " failed: " + SystemReason();
  if (!existed && fs::is_regular_file(fs::symlink_status(path, ec))) {
    fs::remove(path, ec);
  }
  return false;
}

struct Output {
  std::string path;
  const char* what;
};

std::vector<Output> AskedOutputs(const Settings& settings) {
  std::vector<Output> outputs;
  if (!settings.eventsPath.empty()) {
    outputs.push_back({settings.eventsPath, "the event table"});
  }
  if (!settings.recPrefix.empty()) {
    outputs.push_back(
        {RecGenesPath(settings.recPrefix), "the gene recPhyloXML file"});
    outputs.push_back(
        {RecDomainsPath(settings.recPrefix), "the domain recPhyloXML file"});
  }
  return outputs;
}

}  // namespace

bool CheckRunOutputs(const Settings& settings, std::string* err) {
  std::vector<Output> taken = {{settings.reportPath, "the report"}};
  // The default log keeps its old ways: appended to when it can be, lost
  // without a word when not. A log the user names is checked like any
  // other output.
  if (settings.mapLogPath == kDefaultMapLogPath) {
    taken.push_back({settings.mapLogPath, "the map log"});
  } else {
    if (settings.mapLogPath == settings.reportPath) {
      *err = settings.mapLogPath +
             ": named both for the report and for the map log; give them "
             "different paths";
      return false;
    }
    if (!CheckFileWritable(settings.mapLogPath, "the map log", err)) {
      return false;
    }
    taken.push_back({settings.mapLogPath, "the map log"});
  }
  const std::vector<Output> outputs = AskedOutputs(settings);
  for (const Output& output : outputs) {
    for (const Output& other : taken) {
      if (output.path == other.path) {
        *err = output.path + ": named both for " + other.what + " and for " +
               output.what + "; give them different paths";
        return false;
      }
    }
    if (!CheckFileWritable(output.path, output.what, err)) return false;
    taken.push_back(output);
  }
  return true;
}

bool CheckOutputsAreNotInputs(const Settings& settings,
                              const std::vector<RunInput>& inputs,
                              std::string* err) {
  std::vector<Output> outputs = AskedOutputs(settings);
  if (settings.mapLogPath != kDefaultMapLogPath) {
    outputs.push_back({settings.mapLogPath, "the map log"});
  }
  for (const Output& output : outputs) {
    if (const RunInput* same = InputThatIsReport(output.path, inputs)) {
      *err = output.path + " is the same file as " + same->what + " " +
             same->path + "; writing " + output.what +
             " would change that input; give another path";
      return false;
    }
  }
  return true;
}

bool WriteRunOutputs(const Settings& settings, const RunView& view,
                     std::string* err) {
  if (!settings.eventsPath.empty() &&
      !WriteWholeFile(settings.eventsPath, EventTableText(view),
                      "the event table", err)) {
    return false;
  }
  if (!settings.recPrefix.empty()) {
    const RecPhyloXml files = RecPhyloXmlText(view);
    if (!WriteWholeFile(RecGenesPath(settings.recPrefix), files.genes,
                        "the gene recPhyloXML file", err) ||
        !WriteWholeFile(RecDomainsPath(settings.recPrefix), files.domains,
                        "the domain recPhyloXML file", err)) {
      return false;
    }
  }
  return true;
}

}  // namespace trirec
