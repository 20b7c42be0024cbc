// The run's domain trees as one ordered pipeline: read ahead, loaded in
// list order, stepped on any worker within the memory budget, reported in
// list order, so that what a run writes is what one thread would write.

#include "run/DomainTreePipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/MemoryBudget.h"
#include "outputs/MapLog.h"
#include "parallel/HeldException.h"
#include "parallel/OrderedPipeline.h"
#include "parallel/ParallelFor.h"
#include "reconcile/DomainGeneProgram.h"
#include "reconcile/DuplicationLoss.h"
#include "reconcile/StepMemory.h"
#include "trees/MappingChecks.h"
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

// The run's domain trees through the ordered pipeline; one object per run
// of it, its members what the stages share.
class DomainTreePipeline {
 public:
  DomainTreePipeline(const Settings& settings, RunState* run, std::ostream& out,
                     std::string* err, ProgressLine* progress)
      : settings_(settings),
        run_(run),
        out_(out),
        err_(err),
        progress_(progress),
        count_(run->domainList.size()),
        threads_(std::max(1, ThreadBudget(settings))),
        sideBySide_(threads_ > 1 && count_ > 1),
        inFlight_(sideBySide_ ? threads_ : 1),
        loadThreads_(sideBySide_ ? 1 : threads_),
        stepThreads_(sideBySide_ ? 1 : threads_),
        costs_(settings.costs),
        limit_(run->memoryLimitBytes),
        budget_(RunMemoryBudget()),
        runs_(count_),
        leafIndexOf_(static_cast<size_t>(inFlight_)) {
    // A family for each step side by side, made once for them all.
    run->stepFamilies =
        std::make_unique<StepFamilyCache>(static_cast<size_t>(inFlight_));
    if (sideBySide_) species_.emplace(*run->speciesTree);
  }

  bool Run() {
    PipelineStages stages;
    stages.ahead = [this](size_t, size_t i) { ReadAhead(i); };
    stages.take = [this](size_t, size_t i) { return Take(i); };
    stages.work = [this](size_t worker, size_t i, std::uint64_t* reserved) {
      Step(worker, i, reserved);
    };
    stages.finish = [this](size_t i, const std::exception_ptr& thrown) {
      return Report(i, thrown);
    };
    return RunOrderedPipeline(inFlight_, count_, stages, &budget_);
  }

 private:
  // Domain tree i and, side by side, the gene trees new to the run that it
  // is the first to name: read, and placed on the species tree.
  void ReadAhead(size_t i);
  // What a read ahead of its turn gives, or the file read again now.
  DomainTreeRead ReadInTurn(size_t i, DomainTreeRead read);
  // Domain tree i loaded in list order: its trees taken, its gene trees
  // placed; what its step will reserve.
  PipelineTake Take(size_t i);
  // Its keys and leaf mapping, the memory check and the domain step, on
  // any worker.
  void Step(size_t worker, size_t i, std::uint64_t* reserved);
  // Its output, map-log lines, warning or failure, in list order.
  bool Report(size_t i, const std::exception_ptr& thrown);

  const Settings& settings_;
  RunState* run_;
  std::ostream& out_;
  std::string* err_;
  ProgressLine* progress_;
  const size_t count_;
  const int threads_;
  const bool sideBySide_;
  const int inFlight_;
  // What each load and step may spread over.
  const int loadThreads_;
  const int stepThreads_;
  const EventCosts costs_;  // for the steps' workers
  const std::uint64_t limit_;
  MemoryBudget& budget_;
  std::vector<std::unique_ptr<DomainTreeRun>> runs_;
  std::vector<GeneLeafIndexCache> leafIndexOf_;
  GeneReadsAhead genesAhead_;
  std::optional<SpeciesSide> species_;
  std::atomic<size_t> reported_{0};  // domain trees reported so far
  FileIdentity log_;  // the map log's file, read by the takes
};

void DomainTreePipeline::ReadAhead(size_t i) {
  runs_[i] = std::make_unique<DomainTreeRun>();
  DomainTreeRun& r = *runs_[i];
  const std::string& path = run_->domainList[i];
  const int lineNumber = static_cast<int>(i) + 1;
  if (!sideBySide_) {
    // Nothing else runs: the cache stands as the load finds it.
    r.read = ReadDomainTreeAndGenes(settings_, path, lineNumber,
                                    run_->geneTrees, *run_->speciesTree, limit_,
                                    loadThreads_);
    return;
  }
  r.read = ReadDomainTree(settings_, path, lineNumber, limit_);
  if (r.read.domainTree == nullptr) return;
  for (const std::string& name :
       genesAhead_.Claim(r.read.domainTree->geneNames)) {
    GeneTreeRead gene = ReadGeneTree(settings_, name, limit_);
    if (gene.gene != nullptr && !gene.thrown) {
      try {
        PlaceOnSpecies(settings_, *species_, &gene);
      } catch (...) {
        gene.thrown = HeldException();  // read again in its turn
      }
    }
    genesAhead_.Put(name, std::move(gene));
  }
}

DomainTreeRead DomainTreePipeline::ReadInTurn(size_t i, DomainTreeRead read) {
  const std::string& path = run_->domainList[i];
  // The log, once it is there, stays the file it is.
  if (!log_.known) log_ = IdentityOf(settings_.mapLogPath);
  if (ReadAgainInTurn(read.identity, read.thrown != nullptr, log_)) {
    read = ReadDomainTree(settings_, path, static_cast<int>(i) + 1, limit_);
  }
  if (read.domainTree != nullptr) {
    for (const std::string& name : read.domainTree->geneNames) {
      if (run_->geneTrees.byName.count(name) != 0) continue;
      std::optional<GeneTreeRead> gene = genesAhead_.Take(name);
      if (gene && !ReadAgainInTurn(gene->identity,
                                   gene->thrown != nullptr, log_)) {
        read.geneTrees.emplace(name, std::move(*gene));
      }
    }
  }
  return read;
}

PipelineTake DomainTreePipeline::Take(size_t i) {
  DomainTreeRun& r = *runs_[i];
  const std::string& path = run_->domainList[i];
  DomainStep& step = run_->steps[i];
  std::unique_ptr<tree>& domainTree = run_->domainTrees[i];
  DomainTreeRead read = std::move(r.read);
  if (sideBySide_) read = ReadInTurn(i, std::move(read));
  r.lineNumber = read.lineNumber;
  r.taken = TakeDomainFamily(settings_, path, std::move(read),
                             *run_->speciesTree, &run_->geneTrees, &domainTree,
                             &step, r.out, &r.err, limit_, &r.geneMisses,
                             loadThreads_);
  if (reported_.load() == i) {
    // Every domain tree before it is reported: what the load printed goes
    // out now, as on one thread.
    out_ << r.out.str();
    r.out.str("");
    // The first load keys and logs here, creating the log that later
    // reads may meet; later ones on several threads key on their worker
    // and log in their report.
    if (r.taken && (!sideBySide_ || i == 0)) {
      r.domainMisses = KeyDomainFamily(domainTree.get(), &step,
                                       &run_->geneTrees.leafIndex);
      r.keyed = true;
      r.logged = true;
      r.taken = LogLeafMisses(settings_, path, r.lineNumber, step,
                              *run_->speciesTree, r.geneMisses,
                              r.domainMisses, &r.err);
    }
  }
  // A gene tree with a leaf that names no species has no placement to
  // make: the load fails.
  if (r.taken && r.geneMisses.count == 0) {
    r.placed = GeneSpeciesOf(step, settings_, run_, &r.geneSpecies, &r.err,
                             loadThreads_);
  }
  PipelineTake take;
  // Nothing after a load known to fail is loaded or run.
  take.more = r.taken && r.placed;
  if (take.more) {
    // Every cell stored: no less than the estimate the step makes.
    take.bytes = EstimateDomainStepBytes(
        {static_cast<std::uint64_t>(domainTree->NodeCount()),
         static_cast<std::uint64_t>(step.geneNodeTotal),
         static_cast<std::uint64_t>(run_->speciesTree->NodeCount()), 0, 1});
  }
  return take;
}

void DomainTreePipeline::Step(size_t worker, size_t i,
                              std::uint64_t* reserved) {
  DomainTreeRun& r = *runs_[i];
  if (!r.taken) return;
  const std::string& path = run_->domainList[i];
  DomainStep& step = run_->steps[i];
  if (!r.keyed) {
    r.domainMisses = KeyDomainFamily(run_->domainTrees[i].get(), &step,
                                     &leafIndexOf_[worker]);
    r.keyed = true;
  }
  if (r.geneMisses.count != 0 || r.domainMisses.count != 0) return;
  // A step that fits only on one thread runs on one: threads never
  // change a result, and only they would make it too big.
  budget_.GiveBackFreedNear(0);  // its reservation is counted already
  const std::uint64_t room = RoomBesideHeld(budget_, *reserved);
  // With one step at a time, a family kept now is the one the step
  // reads: it is held already, and not made again.
  const bool copies =
      sideBySide_ || !run_->stepFamilies->Holds(step, run_->speciesKeyTable);
  const DomainStepSize spread =
      SizeOf(step, *run_->speciesTree,
             static_cast<std::uint64_t>(stepThreads_), copies);
  const bool spreadFits = EstimateDomainStepBytes(spread) <= room;
  const DomainStepSize size =
      spreadFits ? spread : SizeOf(step, *run_->speciesTree, 1, copies);
  r.fits = StepFits(size, room, path, &r.fitsErr);
  if (!r.fits) return;
  r.loose = LooseDomainMatches(*step.domainTree, step.geneTrees,
                               step.leafGenes, path);
  if (!r.placed) return;
  const std::uint64_t kept =
      std::min(*reserved, EstimateDomainStepBytes(size));
  budget_.Release(*reserved - kept);
  *reserved = kept;
  const RowProgress onRow = StartStepProgress(progress_, step, i, count_);
  r.stepped = RunDomainStep(step, r.geneSpecies, run_->speciesKeyTable, costs_,
                            &run_->domainResults[i], &r.reason, nullptr,
                            onRow, run_->stepFamilies.get(),
                            spreadFits ? stepThreads_ : 1);
  // Placements are resolved through the gene trees at the end.
  KeyTable().swap(step.leafGenes);
}

bool DomainTreePipeline::Report(size_t i, const std::exception_ptr& thrown) {
  const std::unique_ptr<DomainTreeRun> taken = std::move(runs_[i]);
  if (taken == nullptr) return false;  // its read ahead threw
  DomainTreeRun& r = *taken;
  const std::string& path = run_->domainList[i];
  out_ << r.out.str();
  if (thrown) return false;
  if (!r.taken) {
    *err_ = r.err;
    return false;
  }
  if (!r.logged &&
      !LogLeafMisses(settings_, path, r.lineNumber, run_->steps[i],
                     *run_->speciesTree, r.geneMisses, r.domainMisses, err_)) {
    return false;
  }
  if (!r.fits) {
    *err_ = r.fitsErr;
    return false;
  }
  if (!r.loose.empty()) run_->warnings.push_back(std::move(r.loose));
  if (!r.placed) {
    *err_ = r.err;
    return false;
  }
  if (!r.stepped) {
    *err_ = StepFailure(path, r.reason);
    return false;
  }
  if (!out_.flush()) {
    *err_ = kOutputBrokenMessage;
    return false;
  }
  reported_.store(i + 1);
  return true;
}

}  // namespace

bool ReconcileInPipeline(const Settings& settings, RunState* run,
                         std::ostream& out, std::string* err,
                         ProgressLine* progress) {
  return DomainTreePipeline(settings, run, out, err, progress).Run();
}

}  // namespace trirec
