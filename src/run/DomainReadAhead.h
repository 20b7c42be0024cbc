#pragma once
// Domain-tree files read and numbered ahead of their loads, with the gene
// trees they are the first to name (their leaves mapped onto the species
// tree and their gene-species placements made), a chunk of list entries at
// a time on threads kept for the run, and taken in list order. A read is a
// pure function of its file, so a read made ahead gives what a read in its
// turn gives. The reads that could differ are made again in their turn: a
// file not found (a load may create the log), the map log itself (a load
// may append to it), and a read that threw.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "parallel/BatchThreads.h"
#include "run/InputLoading.h"
#include "cli/Options.h"

namespace trirec {

class DomainReadAhead {
 public:
  static constexpr std::size_t kChunk = 16;
  // Chunks read at once; entries read ahead and not yet taken stay below
  // one more chunk than that, whatever the list's length.
  static constexpr std::size_t kMostChunks = 14;

  // The species tree is only read, and stays as it is while this lives.
  DomainReadAhead(const Settings& settings,
                  const std::vector<std::string>& list,
                  std::uint64_t maxFileBytes, const tree& speciesTree);
  ~DomainReadAhead() = default;  // waits for the chunks under way
  DomainReadAhead(const DomainReadAhead&) = delete;
  DomainReadAhead& operator=(const DomainReadAhead&) = delete;

  // The read of entry i, taken once and in list order: the one made ahead,
  // or one made now (a chunk may be long: it reads the gene trees too).
  DomainTreeRead Take(std::size_t i);

  // The chunks being read: each holds a thread.
  std::size_t Busy();

  // Starts reading chunks after entry i, the next to be taken, while fewer
  // than threads chunks are under way, the entries ahead are not too many
  // and the list is not read. Returns true when it started one.
  bool StartAfter(std::size_t i, std::size_t threads = 1);

  struct Ahead {
    DomainTreeRead read;
    bool again = false;  // to be read in its turn all the same
  };

  // Gene trees named ahead so far, each claimed by the first chunk in list
  // order that names it: chunks parse their domain trees side by side and
  // claim their names one chunk after the other.
  struct Claims {
    std::mutex mutex;
    std::condition_variable turnTaken;
    std::size_t turn = 0;  // the chunk whose claims come next
    std::unordered_set<std::string> names;
  };

 private:
  struct Chunk {
    std::size_t from = 0;
    std::future<std::vector<Ahead>> reads;
  };
  void Collect();

  const Settings& settings_;
  const std::vector<std::string>& list_;
  const std::uint64_t maxFileBytes_;
  const SpeciesSide species_;
  std::map<std::size_t, Ahead> ready_;
  std::deque<Chunk> chunks_;  // under way, oldest first
  std::size_t chunksStarted_ = 0;
  std::size_t readTo_ = 0;  // entries before it are read or being read
  Claims claims_;
  // Last, so that it ends first: its threads read the members above.
  BatchThreads readers_{kMostChunks};
};

}  // namespace trirec
