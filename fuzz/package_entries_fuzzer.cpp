// Any bytes as a stored scene package, as the viewer reads it: the list of entries, then each
// entry by its name, walking the directory and through the index, which must agree. The bound on an entry is lowered so that a claimed size cannot take the
// fuzzer's memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "package/package_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string archive(reinterpret_cast<const char*>(data), size);
  PackageLimits limits;
  limits.maxEntryBytes = 16 * 1024 * 1024;
  limits.maxEntries = 64;
  std::vector<PackageEntry> entries;
  std::string reason, bytes;
  if (!ListPackageEntries(archive, &entries, &reason, limits)) return 0;
  const PackageSource source = MemoryPackageSource(archive);
  PackageIndex index;
  if (!IndexPackage(source, &index, &reason, limits) || index.entries.size() != entries.size()) __builtin_trap();
  std::string indexed;
  for (const PackageEntry& entry : entries) {
    // A name may repeat; the read finds its first entry, whose size the read must give.
    const PackageEntry* first = &entry;
    for (const PackageEntry& other : entries) {
      if (other.name == entry.name) {
        first = &other;
        break;
      }
    }
    const bool read = ReadPackageEntry(archive, entry.name, &bytes, &reason, limits);
    if (read && bytes.size() != first->size) __builtin_trap();
    if (ReadIndexedEntry(source, index, entry.name, &indexed, &reason, limits) != read || indexed != bytes) __builtin_trap();
  }
  return 0;
}
