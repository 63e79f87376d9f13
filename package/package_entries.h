// Reading a stored scene package (a ZIP archive held in memory) for the viewer: the list of its
// entries and the bytes of one entry, found by its exact name in the central directory. Entry
// names are only ever compared, never used as paths, and nothing is written to disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PackageEntry {
  std::string name;
  uint64_t size = 0;  // unpacked bytes, as the central directory claims
};

// Bounds against a damaged or hostile package: an entry claiming more than maxEntryBytes, or
// compressing better than maxRatio to 1, is refused rather than unpacked into memory.
struct PackageLimits {
  uint64_t maxEntryBytes = uint64_t{1} << 30;
  uint64_t maxRatio = 1000;
  size_t maxEntries = 65535;
};

// The entries in central-directory order; false with *reason set when the bytes are no readable
// ZIP archive.
bool ListPackageEntries(const std::string& archive, std::vector<PackageEntry>* entries, std::string* reason,
                        const PackageLimits& limits = {});

// The unpacked bytes of the entry named exactly `name`; false with *reason set when there is no
// such entry or its data are damaged (CRC-32, size, method, encryption).
bool ReadPackageEntry(const std::string& archive, const std::string& name, std::string* bytes, std::string* reason,
                      const PackageLimits& limits = {});
