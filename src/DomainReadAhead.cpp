#include "DomainReadAhead.h"

#include <chrono>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "reconcile/DuplicationLoss.h"
#include "reconcile/ParallelFor.h"
#include "trees/LeafMapping.h"

namespace trirec {
namespace {

// A file found now that is not the log stays what it is: the run creates
// no file but the log, and a log made later has an identity of its own.
bool ReadAgainInTurn(const FileIdentity& identity, bool thrown,
                     const Settings& settings) {
  return thrown || !identity.known ||
         identity == IdentityOf(settings.mapLogPath);
}

// A gene tree read ahead gets what its load and step would work out from
// it and the species tree alone; a tree with a leaf that matches no
// species, or with no placement, is left for its load to report.
void PlaceAhead(const tree& speciesTree, const KeyTable& speciesKeyTable,
                const Settings& settings, GeneTreeRead* read) {
  try {
    tree* gene = read->gene.get();
    if (MapLeafNodes({gene}, speciesTree, 1).count != 0) return;
    read->leavesMapped = true;
    GeneSpeciesResult placed;
    if (ReconcileGeneSpecies(*gene, speciesTree, speciesKeyTable, settings.GD,
                             settings.GL, &placed)) {
      read->placed = std::move(placed);
    }
  } catch (...) {
    read->leavesMapped = false;  // the load does it all again, in its turn
    read->placed.reset();
  }
}

// The reads of entries from .. to - 1, each marked when it must be made
// again in its turn, with the gene trees they name first that no earlier
// chunk read (names holds those).
std::vector<DomainReadAhead::Ahead> ReadChunk(
    const Settings* settings, const std::vector<std::string>* list,
    std::size_t from, std::size_t to, std::uint64_t maxFileBytes,
    std::unordered_set<std::string>* names, const tree* speciesTree,
    const KeyTable* speciesKeyTable) {
  std::vector<DomainReadAhead::Ahead> reads;
  reads.reserve(to - from);
  for (std::size_t i = from; i < to; ++i) {
    DomainTreeRead read = ReadDomainTree(*settings, (*list)[i],
                                         static_cast<int>(i) + 1, maxFileBytes);
    const bool again =
        ReadAgainInTurn(read.identity, read.thrown != nullptr, *settings);
    if (!again && read.domainTree != nullptr) {
      for (const std::string& name : read.domainTree->geneNames) {
        if (!names->insert(name).second) continue;
        GeneTreeRead gene = ReadGeneTree(*settings, name, maxFileBytes);
        // Left to the load, which reads it in its turn.
        if (ReadAgainInTurn(gene.identity, gene.thrown != nullptr, *settings)) {
          continue;
        }
        if (gene.gene != nullptr) {
          PlaceAhead(*speciesTree, *speciesKeyTable, *settings, &gene);
        }
        read.geneTrees.emplace(name, std::move(gene));
      }
    }
    reads.push_back({std::move(read), again});
  }
  return reads;
}

}  // namespace

DomainReadAhead::DomainReadAhead(const Settings& settings,
                                 const std::vector<std::string>& list,
                                 std::uint64_t maxFileBytes,
                                 const tree& speciesTree,
                                 const KeyTable& speciesKeyTable)
    : settings_(settings),
      list_(list),
      maxFileBytes_(maxFileBytes),
      speciesTree_(speciesTree),
      speciesKeyTable_(speciesKeyTable) {}

DomainReadAhead::~DomainReadAhead() {
  if (chunk_.valid()) chunk_.wait();
}

void DomainReadAhead::Collect(bool wait) {
  if (!chunk_.valid()) return;
  if (!wait &&
      chunk_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    return;
  }
  std::vector<Ahead> reads = chunk_.get();
  for (std::size_t k = 0; k < reads.size(); ++k) {
    ready_.emplace(chunkFrom_ + k, std::move(reads[k]));
  }
}

bool DomainReadAhead::Busy() {
  Collect(false);
  return chunk_.valid();
}

DomainTreeRead DomainReadAhead::Take(std::size_t i) {
  Collect(false);
  // Entries taken while their chunk was still being read were read in
  // their turn; what the chunk made of them is dropped.
  ready_.erase(ready_.begin(), ready_.lower_bound(i));
  const auto found = ready_.find(i);
  if (found != ready_.end()) {
    Ahead ahead = std::move(found->second);
    ready_.erase(found);
    if (!ahead.again) return std::move(ahead.read);
  }
  return ReadDomainTree(settings_, list_[i], static_cast<int>(i) + 1,
                        maxFileBytes_);
}

bool DomainReadAhead::StartAfter(std::size_t i) {
  if (Busy()) return false;
  const std::size_t from = std::max(readTo_, i);
  if (from >= list_.size() || from - i >= kChunk) return false;
  const std::size_t to = std::min(list_.size(), from + kChunk);
  try {
    const WorkerSignalMask mask;
    chunk_ = std::async(std::launch::async, ReadChunk, &settings_, &list_, from,
                        to, maxFileBytes_, &geneNames_, &speciesTree_,
                        &speciesKeyTable_);
  } catch (const std::system_error&) {
    return false;  // no thread to be had: entries are read in their turn
  }
  chunkFrom_ = from;
  readTo_ = to;
  return true;
}

}  // namespace trirec
