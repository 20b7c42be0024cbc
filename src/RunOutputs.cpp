// Each output replaces its file, unlike the report, which is appended to:
// a table or an XML document holds one run only.

#include "RunOutputs.h"

#include <vector>

#include "report/EventTable.h"
#include "report/RecPhyloXml.h"
#include "report/ReportFile.h"

namespace trirec {
namespace {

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
