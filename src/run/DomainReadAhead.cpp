#include "run/DomainReadAhead.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "parallel/ParallelFor.h"

namespace trirec {
namespace {

// A file found now that is not the log stays what it is: the run creates
// no file but the log, and a log made later has an identity of its own.
// The log's identity is taken when a chunk starts and again when it ends.
bool ReadAgainInTurn(const FileIdentity& identity, bool thrown,
                     const FileIdentity& log) {
  return thrown || !identity.known || identity == log;
}

// Waits for the turn of chunk `chunk` to claim names, and hands the turn
// on when it ends, whatever happens in between.
class ClaimTurn {
 public:
  ClaimTurn(DomainReadAhead::Claims* claims, std::size_t chunk)
      : claims_(claims), lock_(claims->mutex) {
    claims_->turnTaken.wait(lock_, [&] { return claims_->turn == chunk; });
  }
  ~ClaimTurn() {
    ++claims_->turn;
    lock_.unlock();
    claims_->turnTaken.notify_all();
  }
  ClaimTurn(const ClaimTurn&) = delete;
  ClaimTurn& operator=(const ClaimTurn&) = delete;

 private:
  DomainReadAhead::Claims* claims_;
  std::unique_lock<std::mutex> lock_;
};

// The reads of entries from .. to - 1, each marked when it must be made
// again in its turn, with the gene trees they name first, which the
// chunks before this one (the chunk-th) do not name.
std::vector<DomainReadAhead::Ahead> ReadChunk(
    const Settings* settings, const std::vector<std::string>* list,
    std::size_t from, std::size_t to, std::uint64_t maxFileBytes,
    DomainReadAhead::Claims* claims, std::size_t chunk,
    const SpeciesSide* species) {
  const FileIdentity logBefore = IdentityOf(settings->mapLogPath);
  std::vector<DomainReadAhead::Ahead> reads;
  std::vector<std::vector<std::string>> claimed;  // per entry, in name order
  try {
    reads.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
      DomainTreeRead read = ReadDomainTree(
          *settings, (*list)[i], static_cast<int>(i) + 1, maxFileBytes);
      const bool again =
          ReadAgainInTurn(read.identity, read.thrown != nullptr, logBefore);
      reads.push_back({std::move(read), again});
    }
    claimed.resize(reads.size());
  } catch (...) {
    const ClaimTurn turn(claims, chunk);  // the next chunks claim on
    throw;
  }
  {
    const ClaimTurn turn(claims, chunk);
    for (std::size_t k = 0; k < reads.size(); ++k) {
      const DomainTreeRead& read = reads[k].read;
      if (reads[k].again || read.domainTree == nullptr) continue;
      for (const std::string& name : read.domainTree->geneNames) {
        if (claims->names.insert(name).second) claimed[k].push_back(name);
      }
    }
  }
  for (std::size_t k = 0; k < reads.size(); ++k) {
    for (const std::string& name : claimed[k]) {
      GeneTreeRead gene = ReadGeneTree(*settings, name, maxFileBytes);
      // Left to the load, which reads it in its turn.
      if (ReadAgainInTurn(gene.identity, gene.thrown != nullptr, logBefore)) {
        continue;
      }
      if (gene.gene != nullptr) {
        PlaceOnSpecies(*settings, *species, &gene);
      }
      reads[k].read.geneTrees.emplace(name, std::move(gene));
    }
  }
  // A log made while the chunk was read may be one of its files.
  const FileIdentity logAfter = IdentityOf(settings->mapLogPath);
  if (logAfter.known && !(logAfter == logBefore)) {
    for (DomainReadAhead::Ahead& ahead : reads) {
      if (ahead.read.identity == logAfter) ahead.again = true;
      std::unordered_map<std::string, GeneTreeRead>& genes =
          ahead.read.geneTrees;
      for (auto g = genes.begin(); g != genes.end();) {
        g = g->second.identity == logAfter ? genes.erase(g) : std::next(g);
      }
    }
  }
  return reads;
}

}  // namespace

DomainReadAhead::DomainReadAhead(const Settings& settings,
                                 const std::vector<std::string>& list,
                                 std::uint64_t maxFileBytes,
                                 const tree& speciesTree)
    : settings_(settings),
      list_(list),
      maxFileBytes_(maxFileBytes),
      species_(speciesTree) {}

void DomainReadAhead::Collect() {
  for (auto c = chunks_.begin(); c != chunks_.end();) {
    if (c->reads.wait_for(std::chrono::seconds(0)) !=
        std::future_status::ready) {
      ++c;
      continue;
    }
    try {
      std::vector<Ahead> reads = c->reads.get();
      for (std::size_t k = 0; k < reads.size(); ++k) {
        ready_.emplace(c->from + k, std::move(reads[k]));
      }
    } catch (...) {
      // A chunk that could not be read leaves its entries to their turn.
    }
    c = chunks_.erase(c);
  }
}

std::size_t DomainReadAhead::Busy() {
  Collect();
  return chunks_.size();
}

DomainTreeRead DomainReadAhead::Take(std::size_t i) {
  Collect();
  // Entries taken before their chunk was read were read in their turn;
  // what the chunk made of them is dropped.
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

bool DomainReadAhead::StartAfter(std::size_t i, std::size_t threads) {
  bool started = false;
  const std::size_t most = std::min(threads, kMostChunks);
  while (Busy() < most) {
    const std::size_t from = std::max(readTo_, i);
    if (from >= list_.size() || from - i >= kChunk * kMostChunks) break;
    const std::size_t to = std::min(list_.size(), from + kChunk);
    const auto task = std::make_shared<std::packaged_task<std::vector<Ahead>()>>(
        [this, from, to, chunk = chunksStarted_] {
          return ReadChunk(&settings_, &list_, from, to, maxFileBytes_,
                           &claims_, chunk, &species_);
        });
    std::future<std::vector<Ahead>> reads = task->get_future();
    // Without a thread to be had, entries are read in their turn.
    if (!readers_.Give([task] { (*task)(); })) break;
    // Counted first: the next chunk claims after this one, whatever comes.
    ++chunksStarted_;
    readTo_ = to;
    chunks_.push_back({from, std::move(reads)});
    started = true;
  }
  return started;
}

}  // namespace trirec
