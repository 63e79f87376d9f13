// The host program's allocations of several MiB ask the kernel for 2 MiB pages.
//
// Opening a big scene fills arrays of hundreds of MiB once, front to back: the parsed scene
// as it crosses from the importer's process, the host meshes built from it, the export's
// buffers. On 4 KiB pages each first touch is a trap into the kernel (a costly exit on a
// virtual machine); a million-triangle file made some 150,000 of them, more time than the parse
// itself. With the machine's transparent huge pages in "madvise" mode a block advised before
// its first touch faults in 512 times fewer pieces. glibc can do this itself
// (GLIBC_TUNABLES=glibc.malloc.hugetlb=1), but only when set before the program starts.
//
// Replacing the global allocation functions covers the plug-ins too, since they resolve them
// to the program's. Every block still comes from malloc and goes back to free, so memory
// allocated here and released by a library's own operator delete, or the other way round,
// stays consistent. Sanitizer builds keep their own allocator.
#if !defined(__SANITIZE_ADDRESS__)

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below two huge pages a block rarely holds a whole aligned one.
constexpr std::size_t kAdviseFrom = 2 * kHugePage;

void* Allocate(std::size_t size) {
  void* block = std::malloc(size != 0 ? size : 1);
  if (block == nullptr) throw std::bad_alloc();
  if (size >= kAdviseFrom) {
    // The whole huge pages inside the block; a refusal (no huge pages here) changes nothing.
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

#endif
