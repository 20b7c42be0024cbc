#pragma once
// The memory a run may use: -maxmem when given, otherwise what the machine
// lets this process have.

#include <cstdint>

namespace trirec {

// The smaller of the address-space limit (as ulimit -v and batch schedulers
// set it) and the memory the machine has available now; kNoSizeLimit when
// neither is known.
std::uint64_t DefaultMemoryLimitBytes();

}  // namespace trirec
