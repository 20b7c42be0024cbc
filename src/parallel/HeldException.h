#pragma once
// Failures caught on one thread and rethrown later, on another or in list
// order. An out-of-memory failure is held as one object made when the
// program starts, not as a copy of its own: with memory gone, each copy
// comes from the runtime's small reserve for exceptions, and a run holding
// many (one per failed piece of work) would use it up and abort.

#include <exception>

namespace trirec {

// The exception being handled, to be rethrown later; call it only inside
// a catch block.
std::exception_ptr HeldException();

}  // namespace trirec
