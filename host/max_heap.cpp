/*
 * Routes this class's allocations through malloc and free. A zero-byte request asks for one byte,
 * so each call still gets its own block; only the throwing form raises on failure.
 */
#include "sdk/max_heap.h"

#include <cstdlib>

void* MaxHeapOperators::operator new(std::size_t size) {
  void* block = std::malloc(size != 0 ? size : 1);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* MaxHeapOperators::operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size != 0 ? size : 1);
}

void MaxHeapOperators::operator delete(void* pointer) noexcept { std::free(pointer); }

void MaxHeapOperators::operator delete(void* pointer, const std::nothrow_t&) noexcept { std::free(pointer); }
