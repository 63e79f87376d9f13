// The host's heap. Objects that the host may delete on a plug-in's behalf (plug-in objects,
// action callbacks, action tables) are allocated and freed through it, so the module that frees
// an object need not be the module that made it.
#pragma once

#include <cstddef>
#include <new>

class MaxHeapOperators {
 public:
  static void* operator new(std::size_t size);
  // nullptr when the heap is exhausted: how plug-ins ask without exceptions.
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* pointer) noexcept;
  static void operator delete(void* pointer, const std::nothrow_t&) noexcept;
};
