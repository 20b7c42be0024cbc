#include "run/PhaseMemory.h"

#include <algorithm>
#include <utility>

#include "base/MemoryBudget.h"

namespace trirec {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Growth of the peak resident size per byte held when the part starts,
// measured on every trirec_gen size on one thread: 0.38 to 0.60 for the
// view, 0.09 to 0.17 for the report. The outputs are streamed into their
// files in pieces, so what they add is what their formatters keep for the
// whole run (clade names, the recPhyloXML names in use): at most a tenth of
// what the event table, both recPhyloXML files or the page took when each
// was made whole (1.7, 2.9 and 3.4 per byte held), 0.2 to 0.3; the factors
// leave room above the largest.
constexpr double kViewPerHeld = 0.75;
constexpr double kReportPerHeld = 0.25;
constexpr double kEventsPerHeld = 0.5;
constexpr double kRecPerHeld = 0.5;
constexpr double kPagePerHeld = 0.5;
// Each output after the largest: what its formatter keeps beside the
// others'.
constexpr double kFurtherOutputPerHeld = 0.25;
constexpr std::uint64_t kSmallestPart = kMiB / 4;

std::uint64_t Part(double perHeld, std::uint64_t held) {
  return static_cast<std::uint64_t>(perHeld * static_cast<double>(held)) +
         kSmallestPart;
}

}  // namespace

std::uint64_t ViewBytesEstimate(std::uint64_t heldBytes) {
  return Part(kViewPerHeld, heldBytes);
}

std::uint64_t ReportAndOutputsBytesEstimate(const Settings& settings,
                                            std::uint64_t heldBytes) {
  double largest = 0;
  int outputs = 0;
  for (const auto& [asked, perHeld] :
       {std::pair{!settings.eventsPath.empty(), kEventsPerHeld},
        std::pair{!settings.recPrefix.empty(), kRecPerHeld},
        std::pair{!settings.htmlPath.empty(), kPagePerHeld}}) {
    if (!asked) continue;
    largest = std::max(largest, perHeld);
    ++outputs;
  }
  const double perHeld =
      kReportPerHeld + largest +
      (outputs > 1 ? kFurtherOutputPerHeld * (outputs - 1) : 0.0);
  return Part(perHeld, heldBytes);
}

bool NextPartFits(const std::string& what, std::uint64_t bytes,
                  std::string* err) {
  MemoryBudget& budget = RunMemoryBudget();
  if (budget.Limit() == UINT64_MAX) return true;
  budget.GiveBackFreedNear(bytes);
  if (budget.TryReserve(bytes) == MemoryBudget::Fit::Now) {
    budget.Release(bytes);
    return true;
  }
  *err = budget.Refuse(budget.NeedsMessage(what, bytes) +
                       "; raise the limit with -maxmem MiB");
  return false;
}

}  // namespace trirec
