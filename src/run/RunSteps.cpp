// A gene tree's gene-species placement does not depend on any domain tree,
// so it is computed once, when the first domain tree that names it is
// loaded, and every domain step starts from it. The domain steps return
// values, and the run keeps them to the end: the event view is made from
// them and the trees, and a gene tree shared by several domain trees shows
// its own placement with the commit of the last of them.

#include "run/RunSteps.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "trees/MappingChecks.h"
#include "run/PhaseMemory.h"
#include "reconcile/DomainGeneProgram.h"
#include "reconcile/DuplicationLoss.h"
#include "parallel/HeldException.h"
#include "parallel/ParallelFor.h"
#include "reconcile/StepMemory.h"
#include "outputs/MapLog.h"
#include "outputs/EventViewBuilder.h"
#include "parallel/EachInParallel.h"
#include "parallel/OrderedPipeline.h"
#include "base/MemoryBudget.h"
#include "trees/Numbering.h"

namespace trirec {
namespace {

// Shows domain tree i of count at its first row and returns what reports
// its later rows; nothing without a progress line.
RowProgress StartStepProgress(ProgressLine* progress, const DomainStep& step,
                              size_t i, size_t count) {
  if (progress == nullptr) return {};
  const int nodes = step.domainTree->NodeCount();
  const size_t rows = step.domainTree->leaves.size() - 1;
  progress->Show(i + 1, count, nodes, 0, rows);
  return [progress, i, count, nodes](size_t done, size_t total) {
    progress->Show(i + 1, count, nodes, done, total);
  };
}

// A gene tree with no placement on the species tree, by its place among
// those computed.
struct NoPlacement {
  std::size_t index;
};

// The gene-species values of the step's gene trees, computing the missing
// ones (each on a worker of threads: a gene tree's placement reads only it
// and the species tree); fails on the first gene tree in step order with
// no placement, or rethrows what the first one that threw threw.
bool GeneSpeciesOf(const DomainStep& step, const Settings& settings,
                   RunState* run,
                   std::vector<const GeneSpeciesResult*>* values,
                   std::string* err, int threads) {
  std::vector<const tree*> missing;
  for (const tree* gene : step.geneTrees) {
    const auto ahead = run->geneTrees.placedAhead.find(gene);
    if (ahead != run->geneTrees.placedAhead.end()) {
      run->geneSpecies.emplace(gene, std::move(ahead->second));
      run->geneTrees.placedAhead.erase(ahead);
    }
    if (run->geneSpecies.count(gene) == 0 &&
        std::find(missing.begin(), missing.end(), gene) == missing.end()) {
      missing.push_back(gene);
    }
  }
  std::vector<GeneSpeciesResult> computed(missing.size());
  try {
    ParallelFor(threads, missing.size(), 1,
                [&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        if (!ReconcileGeneSpecies(*missing[i], *run->speciesTree,
                                  run->speciesKeyTable, settings.costs.GD,
                                  settings.costs.GL, &computed[i])) {
          throw NoPlacement{i};
        }
      }
    });
  } catch (const NoPlacement& none) {
    *err = missing[none.index]->root->treeName +
           ": the gene tree has no placement on the species tree";
    return false;
  }
  for (std::size_t i = 0; i < missing.size(); ++i) {
    run->geneSpecies.emplace(missing[i], std::move(computed[i]));
  }
  values->clear();
  for (const tree* gene : step.geneTrees) {
    values->push_back(&run->geneSpecies.at(gene));
  }
  return true;
}

// The step's size for the memory estimate, right after its load (the
// step still holds its domain leaves' gene leaves). copiesFamily: unless
// the family cache holds the step's copy of its gene trees already.
DomainStepSize SizeOf(const DomainStep& step, const tree& speciesTree,
                      std::uint64_t workers, bool copiesFamily = true) {
  DomainStepSize size =
      StepSizeOf(step.domainKeyTable, step.leafGenes, step.geneTrees,
                 static_cast<std::uint64_t>(speciesTree.NodeCount()), workers,
                 copiesFamily);
  size.keepsCosts = step.countCoOptimal;
  return size;
}

// The step's tables are allocated only when they fit in the room the
// limit leaves beside what the run holds for good (its trees and the
// results so far).
bool StepFits(const DomainStepSize& size, std::uint64_t room,
              const std::string& path, std::string* err) {
  const std::uint64_t needed = EstimateDomainStepBytes(size);
  if (needed <= room) return true;
  MemoryBudget& budget = RunMemoryBudget();
  const std::uint64_t limit = budget.Limit();
  const std::uint64_t held = limit - std::min(limit, room);
  *err = budget.Refuse(
      budget.NeedsMessage(path + ": reconciling this domain tree (" +
                              std::to_string(size.domainNodes) +
                              " domain nodes against " +
                              std::to_string(size.geneNodes) + " gene nodes, " +
                              std::to_string(size.speciesNodes) +
                              " species nodes)",
                          needed, held) +
      "; raise the limit with -maxmem MiB or split the domain tree");
  return false;
}

// The room for one step beside what the run holds for good: what is held
// now, less what the other steps in flight have reserved (their tables are
// part of what is held, and at most their reservation); own is this step's
// reservation, already made.
std::uint64_t RoomBesideHeld(const MemoryBudget& budget,
                             std::uint64_t own = 0) {
  const std::uint64_t limit = budget.Limit();
  if (limit == kNoSizeLimit) return limit;
  const std::uint64_t all = budget.Reserved();
  const std::uint64_t reserved = all - std::min(all, own);
  const std::uint64_t held = budget.Held();
  const std::uint64_t lasting = held - std::min(held, reserved);
  return limit - std::min(limit, lasting);
}

}  // namespace

namespace {

std::string StepFailure(const std::string& path, const std::string& reason) {
  return path + ": the domain tree cannot be reconciled with its gene trees: " +
         reason;
}

// A read made ahead of its turn gives what a read in its turn gives, but
// for a file not found (a load before may create the log), the map log
// itself (a load before may append to it) and a read that threw: those are
// made again in their turn.
bool ReadAgainInTurn(const FileIdentity& identity, bool thrown,
                     const FileIdentity& log) {
  return thrown || !identity.known || identity == log;
}

// Gene trees read ahead of their loads, each by the first domain tree read
// ahead that names it, mapped onto the species tree and placed on it there;
// a load takes those of its gene trees new to the run, waiting for a read
// still under way (which waits for nothing).
class GeneReadsAhead {
 public:
  // The names of names no earlier call claimed, now claimed by the caller,
  // which reads each and puts it here.
  // A claim that fails (out of memory) claims nothing.
  std::vector<std::string> Claim(const std::vector<std::string>& names) {
    std::vector<std::string> claimed;
    const std::lock_guard<std::mutex> lock(mutex_);
    claimed.reserve(names.size());
    for (const std::string& name : names) {
      try {
        if (!reads_.try_emplace(name).second) continue;
      } catch (...) {
        for (const std::string& made : claimed) reads_.erase(made);
        throw;
      }
      claimed.push_back(name);  // within what was reserved
    }
    return claimed;
  }
  void Put(const std::string& name, GeneTreeRead read) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      Entry& entry = reads_.at(name);
      entry.read = std::move(read);
      entry.ready = true;
    }
    ready_.notify_all();
  }
  // The read of name made ahead, once; nothing when none was claimed.
  std::optional<GeneTreeRead> Take(const std::string& name) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto found = reads_.find(name);
    if (found == reads_.end() || found->second.taken) return std::nullopt;
    Entry& entry = found->second;
    ready_.wait(lock, [&] { return entry.ready; });
    entry.taken = true;
    return std::move(entry.read);
  }

 private:
  struct Entry {
    bool ready = false;
    bool taken = false;
    GeneTreeRead read;
  };
  std::mutex mutex_;
  std::condition_variable ready_;
  std::unordered_map<std::string, Entry> reads_;
};

// One domain tree of the run from its read to its report: what its load
// printed, held for its turn to report, and what its load and step found.
struct DomainTreeRun {
  DomainTreeRead read;     // made ahead of the load
  std::ostringstream out;  // what the load printed
  int lineNumber = 0;
  bool taken = false;      // its domain and gene trees were had
  bool keyed = false;      // its keys and leaf mapping are made
  bool logged = false;     // its misses were logged in its load
  MapFailures geneMisses;
  MapFailures domainMisses;
  bool placed = false;     // its gene trees have placements
  std::string err;         // the load's failure, or the placements'
  std::vector<const GeneSpeciesResult*> geneSpecies;
  bool fits = false;       // the step's tables fit in the memory limit
  std::string fitsErr;
  std::string loose;       // its loose-match warning, if any
  bool stepped = false;
  std::string reason;      // why the step failed
};

// The run's domain trees as one ordered pipeline: each is read ahead (a
// pure function of its file), then loaded in list order (its output held,
// its gene trees taken from the run's cache or read now, their gene-species
// placements made), then stepped on any worker (its keys and leaf mapping,
// the memory check, the domain step, which read the shared trees and write
// only its own step and results), then reported in list order: its output,
// its map-log lines, its warning or its failure, as one thread would. A
// load with no earlier domain tree still to report (the first, and every
// one on one thread) prints what it printed in its turn; the first, and
// every one on one thread, keys and logs there too: the first creates the
// log, which a later read may meet.
//
// With several domain trees on several threads, each domain tree's step
// runs on one thread, side by side with the others, and the gene trees new
// to the run are read ahead too; with one, or on one thread, each step has
// every thread. A step reserves from the run's memory budget its tables
// with every cell stored before it starts, waiting while the steps in
// flight hold the budget, and gives back what its own estimate does not
// need once it is known.
bool ReconcileInPipeline(const Settings& settings, RunState* run,
                         std::ostream& out, std::string* err,
                         ProgressLine* progress) {
  const size_t count = run->domainList.size();
  const int threads = std::max(1, ThreadBudget(settings));
  const bool sideBySide = threads > 1 && count > 1;
  const int inFlight = sideBySide ? threads : 1;
  // What each load and step may spread over.
  const int loadThreads = sideBySide ? 1 : threads;
  const int stepThreads = sideBySide ? 1 : threads;
  const EventCosts costs = settings.costs;  // for the steps' workers
  const std::uint64_t limit = run->memoryLimitBytes;
  MemoryBudget& budget = RunMemoryBudget();
  // A family for each step side by side, made once for them all.
  run->stepFamilies =
      std::make_unique<StepFamilyCache>(static_cast<size_t>(inFlight));
  std::vector<std::unique_ptr<DomainTreeRun>> runs(count);
  std::vector<GeneLeafIndexCache> leafIndexOf(static_cast<size_t>(inFlight));
  GeneReadsAhead genesAhead;
  std::optional<SpeciesSide> species;
  if (sideBySide) species.emplace(*run->speciesTree);
  std::atomic<size_t> reported{0};  // domain trees reported so far
  FileIdentity log;  // the map log's file, read by the takes

  PipelineStages stages;
  stages.ahead = [&](size_t, size_t i) {
    runs[i] = std::make_unique<DomainTreeRun>();
    DomainTreeRun& r = *runs[i];
    const std::string& path = run->domainList[i];
    const int lineNumber = static_cast<int>(i) + 1;
    if (!sideBySide) {
      // Nothing else runs: the cache stands as the load finds it.
      r.read = ReadDomainTreeAndGenes(settings, path, lineNumber,
                                      run->geneTrees, *run->speciesTree, limit,
                                      loadThreads);
      return;
    }
    r.read = ReadDomainTree(settings, path, lineNumber, limit);
    if (r.read.domainTree == nullptr) return;
    for (const std::string& name :
         genesAhead.Claim(r.read.domainTree->geneNames)) {
      GeneTreeRead gene = ReadGeneTree(settings, name, limit);
      if (gene.gene != nullptr && !gene.thrown) {
        try {
          PlaceOnSpecies(settings, *species, &gene);
        } catch (...) {
          gene.thrown = HeldException();  // read again in its turn
        }
      }
      genesAhead.Put(name, std::move(gene));
    }
  };
  stages.take = [&](size_t, size_t i) -> PipelineTake {
    DomainTreeRun& r = *runs[i];
    const std::string& path = run->domainList[i];
    DomainStep& step = run->steps[i];
    std::unique_ptr<tree>& domainTree = run->domainTrees[i];
    DomainTreeRead read = std::move(r.read);
    if (sideBySide) {
      // The log, once it is there, stays the file it is.
      if (!log.known) log = IdentityOf(settings.mapLogPath);
      if (ReadAgainInTurn(read.identity, read.thrown != nullptr, log)) {
        read = ReadDomainTree(settings, path, static_cast<int>(i) + 1, limit);
      }
      if (read.domainTree != nullptr) {
        for (const std::string& name : read.domainTree->geneNames) {
          if (run->geneTrees.byName.count(name) != 0) continue;
          std::optional<GeneTreeRead> gene = genesAhead.Take(name);
          if (gene && !ReadAgainInTurn(gene->identity,
                                       gene->thrown != nullptr, log)) {
            read.geneTrees.emplace(name, std::move(*gene));
          }
        }
      }
    }
    r.lineNumber = read.lineNumber;
    r.taken = TakeDomainFamily(settings, path, std::move(read),
                               *run->speciesTree, &run->geneTrees, &domainTree,
                               &step, r.out, &r.err, limit, &r.geneMisses,
                               loadThreads);
    if (reported.load() == i) {
      // Every domain tree before it is reported: what the load printed goes
      // out now, as on one thread.
      out << r.out.str();
      r.out.str("");
      // The first load keys and logs here, creating the log that later
      // reads may meet; later ones on several threads key on their worker
      // and log in their report.
      if (r.taken && (!sideBySide || i == 0)) {
        r.domainMisses = KeyDomainFamily(domainTree.get(), &step,
                                         &run->geneTrees.leafIndex);
        r.keyed = true;
        r.logged = true;
        r.taken = LogLeafMisses(settings, path, r.lineNumber, step,
                                *run->speciesTree, r.geneMisses,
                                r.domainMisses, &r.err);
      }
    }
    // A gene tree with a leaf that names no species has no placement to
    // make: the load fails.
    if (r.taken && r.geneMisses.count == 0) {
      r.placed = GeneSpeciesOf(step, settings, run, &r.geneSpecies, &r.err,
                               loadThreads);
    }
    PipelineTake take;
    // Nothing after a load known to fail is loaded or run.
    take.more = r.taken && r.placed;
    if (take.more) {
      // Every cell stored: no less than the estimate the step makes.
      take.bytes = EstimateDomainStepBytes(
          {static_cast<std::uint64_t>(domainTree->NodeCount()),
           static_cast<std::uint64_t>(step.geneNodeTotal),
           static_cast<std::uint64_t>(run->speciesTree->NodeCount()), 0, 1});
    }
    return take;
  };
  stages.work = [&](size_t worker, size_t i, std::uint64_t* reserved) {
    DomainTreeRun& r = *runs[i];
    if (!r.taken) return;
    const std::string& path = run->domainList[i];
    DomainStep& step = run->steps[i];
    if (!r.keyed) {
      r.domainMisses = KeyDomainFamily(run->domainTrees[i].get(), &step,
                                       &leafIndexOf[worker]);
      r.keyed = true;
    }
    if (r.geneMisses.count != 0 || r.domainMisses.count != 0) return;
    // A step that fits only on one thread runs on one: threads never
    // change a result, and only they would make it too big.
    budget.GiveBackFreedNear(0);  // its reservation is counted already
    const std::uint64_t room = RoomBesideHeld(budget, *reserved);
    // With one step at a time, a family kept now is the one the step
    // reads: it is held already, and not made again.
    const bool copies =
        sideBySide || !run->stepFamilies->Holds(step, run->speciesKeyTable);
    const DomainStepSize spread =
        SizeOf(step, *run->speciesTree,
               static_cast<std::uint64_t>(stepThreads), copies);
    const bool spreadFits = EstimateDomainStepBytes(spread) <= room;
    const DomainStepSize size =
        spreadFits ? spread : SizeOf(step, *run->speciesTree, 1, copies);
    r.fits = StepFits(size, room, path, &r.fitsErr);
    if (!r.fits) return;
    r.loose = LooseDomainMatches(*step.domainTree, step.geneTrees,
                                 step.leafGenes, path);
    if (!r.placed) return;
    const std::uint64_t kept =
        std::min(*reserved, EstimateDomainStepBytes(size));
    budget.Release(*reserved - kept);
    *reserved = kept;
    const RowProgress onRow = StartStepProgress(progress, step, i, count);
    r.stepped = RunDomainStep(step, r.geneSpecies, run->speciesKeyTable, costs,
                              &run->domainResults[i], &r.reason, nullptr,
                              onRow, run->stepFamilies.get(),
                              spreadFits ? stepThreads : 1);
    // Placements are resolved through the gene trees at the end.
    KeyTable().swap(step.leafGenes);
  };
  stages.finish = [&](size_t i, const std::exception_ptr& thrown) {
    const std::unique_ptr<DomainTreeRun> taken = std::move(runs[i]);
    if (taken == nullptr) return false;  // its read ahead threw
    DomainTreeRun& r = *taken;
    const std::string& path = run->domainList[i];
    out << r.out.str();
    if (thrown) return false;
    if (!r.taken) {
      *err = r.err;
      return false;
    }
    if (!r.logged &&
        !LogLeafMisses(settings, path, r.lineNumber, run->steps[i],
                       *run->speciesTree, r.geneMisses, r.domainMisses, err)) {
      return false;
    }
    if (!r.fits) {
      *err = r.fitsErr;
      return false;
    }
    if (!r.loose.empty()) run->warnings.push_back(std::move(r.loose));
    if (!r.placed) {
      *err = r.err;
      return false;
    }
    if (!r.stepped) {
      *err = StepFailure(path, r.reason);
      return false;
    }
    if (!out.flush()) {
      *err = kOutputBrokenMessage;
      return false;
    }
    reported.store(i + 1);
    return true;
  };
  return RunOrderedPipeline(inFlight, count, stages, &budget);
}

// Where each gene tree, in read order, was last named: the domain step and
// the tree's place among its gene trees. Its keys, labels and commit at
// the end of the run are that step's.
struct LastNamed {
  size_t step = 0;
  size_t position = 0;
};

std::vector<LastNamed> LastNamingSteps(const RunState& run) {
  std::unordered_map<const tree*, LastNamed> last;
  for (size_t i = 0; i < run.steps.size(); ++i) {
    const DomainStep& step = run.steps[i];
    for (size_t j = 0; j < step.geneTrees.size(); ++j) {
      last[step.geneTrees[j]] = {i, j};
    }
  }
  std::vector<LastNamed> inReadOrder;
  inReadOrder.reserve(run.geneTrees.inReadOrder.size());
  for (const tree* gene : run.geneTrees.inReadOrder) {
    inReadOrder.push_back(last.at(gene));
  }
  return inReadOrder;
}

// The weight of gene tree i, for pieces made per gene tree.
auto GeneNodes(const std::vector<tree*>& genes) {
  return [&genes](size_t i) { return genes[i]->NodeCount(); };
}

}  // namespace

bool ReconcileDomainTrees(const Settings& settings, RunState* run,
                          std::ostream& out, std::string* err,
                          ProgressLine* progress) {
  const size_t count = run->domainList.size();
  run->domainTrees.resize(count);
  run->steps.resize(count);
  run->domainResults.resize(count);
  // With -support each step counts its co-optimal reconciliations while its
  // tables exist; the steps a sweep runs again do not.
  for (DomainStep& step : run->steps) step.countCoOptimal = settings.support;
  const bool reconciled =
      ReconcileInPipeline(settings, run, out, err, progress);
  for (DomainStep& step : run->steps) step.countCoOptimal = false;
  run->stepFamilies->Clear();
  if (!reconciled) return false;
  // The view is made from what the run holds now, and only when it fits.
  return NextPartFits("making the event view of the results",
                      ViewBytesEstimate(RunMemoryBudget().Held()), err);
}

RunValues ValuesOf(const RunState& run,
                   const std::vector<DomainStepResult>& results,
                   std::vector<GeneSpeciesResult>* shown, int threads) {
  const std::vector<tree*>& genes = run.geneTrees.inReadOrder;
  const std::vector<LastNamed> last = LastNamingSteps(run);
  RunValues values;
  values.speciesTree = run.speciesTree.get();
  values.speciesKeyTable = &run.speciesKeyTable;
  values.genes.resize(genes.size());
  shown->assign(genes.size(), GeneSpeciesResult());
  std::unordered_map<const tree*, int> indexOf;
  indexOf.reserve(genes.size());
  for (size_t i = 0; i < genes.size(); ++i) {
    indexOf[genes[i]] = static_cast<int>(i);
  }
  // Each gene tree's values are made by one worker only.
  EachInParallelWeighed(threads, genes.size(), kTreeNodesPerRun,
                        GeneNodes(genes), [&](size_t i) {
    const GeneTreeCommit& commit =
        results[last[i].step].commits[last[i].position];
    const GeneSpeciesResult& own = run.geneSpecies.at(genes[i]);
    GeneValues& gene = values.genes[i];
    gene.geneTree = genes[i];
    gene.keyOffset = run.steps[last[i].step].keyOffsets[last[i].position];
    gene.shown = &own;
    if (commit.lift.empty()) return;
    (*shown)[i] = Committed(own, commit, run.speciesKeyTable);
    gene.shown = &(*shown)[i];
    gene.lifted = &commit.lift;
    // A speciation of the gene tree's own placement that the commit made a
    // duplication.
    gene.turned.assign(commit.toDuplication.size(), 0);
    for (size_t k = 0; k < gene.turned.size() && k < own.event.size(); ++k) {
      gene.turned[k] = commit.toDuplication[k] != 0 &&
                       own.event[k] == static_cast<int>(GeneEvent::Speciation);
    }
  });
  values.domains.resize(run.steps.size());
  for (size_t i = 0; i < run.steps.size(); ++i) {
    const DomainStep& step = run.steps[i];
    DomainValues& domain = values.domains[i];
    domain.domainTree = run.domainTrees[i].get();
    if (i < run.domainList.size()) domain.path = run.domainList[i];
    domain.placements = &results[i].placements;
    domain.keyOffsets = &step.keyOffsets;
    domain.geneTrees.reserve(step.geneTrees.size());
    for (const tree* gene : step.geneTrees) {
      domain.geneTrees.push_back(indexOf.at(gene));
    }
  }
  return values;
}

RunView MakeRunView(const Settings& settings, const RunState& run) {
  const int threads = ThreadBudget(settings);
  std::vector<GeneSpeciesResult> shown;
  const RunValues values = ValuesOf(run, run.domainResults, &shown, threads);
  const RunInputs inputs{settings.domainListPath, settings.geneFolder,
                         settings.speciesTreePath, settings.reportPath};
  return BuildRunView(values, settings.costs, inputs, threads);
}

}  // namespace trirec
