// Memory for large pixel buffers. A 4096 x 4096 RGBA image is 64 MiB: touched for the first time
// in 4 KiB pages, its page faults cost more than decoding a JPEG into it. Buffers of 2 MiB and
// more therefore ask the kernel for transparent huge pages; where it declines (huge pages off),
// they behave like any other allocation.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

template <class T>
struct PixelAllocator {
  using value_type = T;
  static constexpr size_t kHugePage = size_t(2) << 20;

  PixelAllocator() = default;
  template <class U>
  PixelAllocator(const PixelAllocator<U>&) {}

  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kHugePage) return std::allocator<T>().allocate(n);
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = std::aligned_alloc(kHugePage, rounded);
    if (memory == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(memory, rounded, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
#endif
    return static_cast<T*>(memory);
  }

  void deallocate(T* p, size_t n) {
    if (n * sizeof(T) < kHugePage) {
      std::allocator<T>().deallocate(p, n);
    } else {
      std::free(p);
    }
  }
};

template <class T, class U>
bool operator==(const PixelAllocator<T>&, const PixelAllocator<U>&) {
  return true;
}
template <class T, class U>
bool operator!=(const PixelAllocator<T>&, const PixelAllocator<U>&) {
  return false;
}

using PixelBytes = std::vector<uint8_t, PixelAllocator<uint8_t>>;
using PixelWords = std::vector<uint16_t, PixelAllocator<uint16_t>>;
