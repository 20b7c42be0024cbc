#include "parallel/HeldException.h"

#include <new>

namespace trirec {
namespace {

// Made before any run, while memory is there.
const std::exception_ptr outOfMemory = std::make_exception_ptr(std::bad_alloc());

}  // namespace

std::exception_ptr HeldException() {
  try {
    throw;  // the one being handled, rethrown without a copy
  } catch (const std::bad_alloc&) {
    return outOfMemory;
  } catch (...) {
    return std::current_exception();
  }
}

}  // namespace trirec
