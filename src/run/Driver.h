#pragma once
// The whole run, from the command line to the exit status.

#include <iosfwd>

namespace trirec {

// Runs trirec on the argument words; progress goes to out, errors to err.
// When errIsTerminal, err also shows a progress line that is cleared before
// the run ends. Returns the exit status.
int RunTrirec(int argc, const char* const* argv, std::ostream& out,
              std::ostream& err, bool errIsTerminal = false);

// For a process that ends right after RunTrirec: the run's trees and
// outputs are left for the exit to take back instead of freed node by node.
void LeaveRunMemoryToExit();

}  // namespace trirec
