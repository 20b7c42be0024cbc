#pragma once
// Domain-tree files read and numbered ahead of their loads, with the gene
// trees they are the first to name (their leaves mapped onto the species
// tree and their gene-species placements made), a chunk of list entries at
// a time on a thread of its own, and taken in list order. A read is a pure function of
// its file, so a read made ahead gives what a read in its turn gives. The
// reads that could differ are made again in their turn: a file not found
// (a load may create the log), the map log itself (a load may append to
// it), and a read that threw.

#include <cstddef>
#include <cstdint>
#include <future>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "InputLoading.h"
#include "Options.h"

namespace trirec {

class DomainReadAhead {
 public:
  // Entries read ahead and not yet taken stay below this many (two chunks),
  // whatever the list's length and the thread count.
  static constexpr std::size_t kChunk = 16;

  // The species tree and its key table are only read, and stay as they
  // are while this lives.
  DomainReadAhead(const Settings& settings,
                  const std::vector<std::string>& list,
                  std::uint64_t maxFileBytes, const tree& speciesTree,
                  const KeyTable& speciesKeyTable);
  ~DomainReadAhead();  // waits for the chunk under way
  DomainReadAhead(const DomainReadAhead&) = delete;
  DomainReadAhead& operator=(const DomainReadAhead&) = delete;

  // The read of entry i, taken once and in list order: the one made ahead,
  // or one made now.
  DomainTreeRead Take(std::size_t i);

  // True while a chunk is being read: it holds a thread.
  bool Busy();
  // Waits for the chunk under way, if any, to end.
  void Finish() { Collect(true); }

  // Starts reading the next chunk after entry i, the next to be taken,
  // unless a chunk is under way, enough entries are ready, or the list is
  // read. Returns true when it started one.
  bool StartAfter(std::size_t i);

  struct Ahead {
    DomainTreeRead read;
    bool again = false;  // to be read in its turn all the same
  };

 private:
  void Collect(bool wait);

  const Settings& settings_;
  const std::vector<std::string>& list_;
  const std::uint64_t maxFileBytes_;
  const tree& speciesTree_;
  const KeyTable& speciesKeyTable_;
  std::map<std::size_t, Ahead> ready_;
  std::future<std::vector<Ahead>> chunk_;
  std::size_t chunkFrom_ = 0;
  std::size_t readTo_ = 0;  // entries before it are read or being read
  // Gene trees read ahead so far, by name; only the chunk under way uses it.
  std::unordered_set<std::string> geneNames_;
};

}  // namespace trirec
