#pragma once
// The parts of a run after its domain steps, checked against the run's
// memory budget before they are made: the event view, the report and the
// asked-for outputs. Each is made from the trees and results the run holds
// and takes at most a measured multiple of them (the factors below, set
// from every size of trirec_gen beside one thread's peak resident size).

#include <cstdint>
#include <string>

#include "cli/Options.h"

namespace trirec {

// Bytes of the view and of the report and outputs, for a run holding
// heldBytes when they start.
std::uint64_t ViewBytesEstimate(std::uint64_t heldBytes);
std::uint64_t ReportAndOutputsBytesEstimate(const Settings& settings,
                                            std::uint64_t heldBytes);

// True when bytes fit in the run's budget beside what it holds; memory the
// allocator kept from freed blocks is given back to the system first, so
// that the resident size follows what is held. Otherwise *err says that
// what needs them and the run ends with status 3.
bool NextPartFits(const std::string& what, std::uint64_t bytes,
                  std::string* err);

}  // namespace trirec
