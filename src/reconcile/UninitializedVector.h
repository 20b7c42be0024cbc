#pragma once
// A vector whose resize leaves new numbers unset: a table that workers
// fill side by side is then first touched by the worker that fills each
// part, instead of being zeroed on one thread beforehand, page by fresh
// page.

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace trirec {

template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <typename U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  // Made without a value: left as it is, for the numbers this serves.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <typename T>
using UninitializedVector = std::vector<T, DefaultInitAllocator<T>>;

}  // namespace trirec
