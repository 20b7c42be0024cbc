/*
 * Leaves the run's memory to the exit, then returns RunTrirec's status.
 */
#include <iostream>

#include "run/Driver.h"
#include "base/ProgressLine.h"

int main(int argc, char** argv) {
  trirec::LeaveRunMemoryToExit();
  return trirec::RunTrirec(argc, argv, std::cout, std::cerr,
                           trirec::StandardErrorIsTerminal());
}
