// The streamed outputs: whatever the piece size, the pieces a formatter
// hands on join to the bytes of its whole-string form, and each piece stays
// near the size asked for, so that no output is held whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "run/InputLoading.h"
#include "cli/Options.h"
#include "run/RunSteps.h"
#include "RandomFamily.h"
#include "ReconciledRun.h"
#include "TestSupport.h"
#include "parallel/ParallelFor.h"
#include "outputs/EventTable.h"
#include "outputs/HtmlPage.h"
#include "outputs/RecPhyloXml.h"
#include "outputs/SpeciesBranchCounts.h"
#include "outputs/TextSink.h"

namespace trirec {
namespace {

using testing::Numbered;

class PieceSink : public TextSink {
 public:
  explicit PieceSink(std::size_t limit) : TextSink(limit) {}
  std::vector<std::string> pieces;
  std::string Joined() const {
    std::string all;
    for (const std::string& p : pieces) all += p;
    return all;
  }
  std::size_t Largest() const {
    std::size_t most = 0;
    for (const std::string& p : pieces) most = std::max(most, p.size());
    return most;
  }

 protected:
  bool Take(std::string_view piece) override {
    pieces.emplace_back(piece);
    return true;
  }
};

// A sink whose file fails after its first piece: nothing more is handed on.
class FailingSink : public TextSink {
 public:
  FailingSink() : TextSink(1) {}
  int taken = 0;

 protected:
  bool Take(std::string_view) override {
    ++taken;
    return false;
  }
};

Settings SettingsFor(const std::string& dir) {
  Settings s;
  s.domainListPath = dir + "/list.txt";
  s.geneFolder = dir + "/genes/";
  s.speciesTreePath = dir + "/species.tree";
  s.reportPath = dir + "/report.txt";
  return s;
}

void WriteRandomFamily(const std::string& dir, std::mt19937* rng) {
  testing::DrawFamily({.species = {3, 30},
                       .geneTrees = {1, 6},
                       .geneLeaves = {2, 80},
                       .domainTrees = {1, 8},
                       .domainLeaves = {2, 40}},
                      rng)
      .Write(dir);
}

RunView ViewOf(const Settings& settings) {
  RunState run;
  std::string err;
  const bool reconciled = testing::ReconcileRun(settings, &run, &err);
  EXPECT_TRUE(reconciled) << err;
  return reconciled ? MakeRunView(settings, run) : RunView();
}

// Each formatter, streamed into a sink of the given piece size; both rec
// files come from one call.
struct Streamed {
  const char* what;
  std::function<std::string(const RunView&)> whole;
  std::function<void(const RunView&, TextSink*)> stream;
  // How far a piece may outgrow its limit: one row or clade, with the
  // paths it may name; for the page, its fixed style sheet and script.
  std::size_t slack = 4096;
};

std::vector<Streamed> Formatters() {
  return {
      {"event table", EventTableText, WriteEventTable},
      {"branch table", SpeciesBranchTableText, WriteSpeciesBranchTable},
      {"page", [](const RunView& v) { return MakeHtmlPage(v); },
       [](const RunView& v, TextSink* out) { WriteHtmlPage(v, {}, out); },
       std::size_t{128} << 10},
      {"gene recPhyloXML", [](const RunView& v) { return RecPhyloXmlText(v).genes; },
       [](const RunView& v, TextSink* out) {
         PieceSink other(1);
         WriteRecPhyloXml(v, out, &other);
       }},
      {"domain recPhyloXML",
       [](const RunView& v) { return RecPhyloXmlText(v).domains; },
       [](const RunView& v, TextSink* out) {
         PieceSink other(1);
         WriteRecPhyloXml(v, &other, out);
       }},
  };
}

// Pieces join to the whole text; none outgrows its limit by more than the
// formatter's slack; a text of many limits comes in many pieces.
void CheckStreams(const RunView& view) {
  for (const Streamed& f : Formatters()) {
    SCOPED_TRACE(f.what);
    const std::size_t kSlack = f.slack;
    const std::string whole = f.whole(view);
    ASSERT_FALSE(whole.empty());
    for (const std::size_t limit : {std::size_t{1}, std::size_t{300},
                                    std::size_t{4096}}) {
      SCOPED_TRACE(limit);
      PieceSink sink(limit);
      f.stream(view, &sink);
      sink.Finish();
      EXPECT_EQ(sink.Joined(), whole);
      EXPECT_LE(sink.Largest(), limit + kSlack);
      if (whole.size() > 4 * (limit + kSlack)) {
        EXPECT_GE(sink.pieces.size(), whole.size() / (limit + kSlack));
      }
    }
  }
}

TEST(OutputStream, PiecesJoinToTheWholeTextOnTheExamples) {
  // The list names its trees from the source folder.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(TRIREC_SOURCE_DIR);
  Settings s;
  s.domainListPath = "examples/domains.txt";
  s.geneFolder = "examples/genes/";
  s.speciesTreePath = "examples/species.tree";
  s.reportPath = "report.txt";
  const RunView view = ViewOf(s);
  std::filesystem::current_path(before);
  CheckStreams(view);
}

TEST(OutputStream, PiecesJoinToTheWholeTextOnRandomFamilies) {
  testing::ScopedTempDir dir;
  std::mt19937 rng(2027);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    const std::string folder = Numbered("run", round);
    WriteRandomFamily(folder, &rng);
    CheckStreams(ViewOf(SettingsFor(folder)));
  }
}

TEST(OutputStream, AFailedPieceStopsTheHandingOn) {
  testing::ScopedTempDir dir;
  std::mt19937 rng(7);
  WriteRandomFamily("run", &rng);
  const RunView view = ViewOf(SettingsFor("run"));
  FailingSink sink;
  WriteEventTable(view, &sink);
  sink.Finish();
  EXPECT_EQ(sink.taken, 1);
}

}  // namespace
}  // namespace trirec
