// Reading a stored scene package (a ZIP archive, held in memory or read in ranges from storage)
// for the viewer: the list of its entries and the bytes of one entry, found by its exact name in
// the central directory. Entry names are only ever compared, never used as paths, and nothing is
// written to disk.
#pragma once

#include <cstdint>
#include <functional>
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

// Where an archive's bytes come from, read in ranges: a package is indexed once, and each entry
// read afterwards touches only the end of the archive, its own headers and its data.
struct PackageSource {
  uint64_t size = 0;
  // Copies exactly `length` bytes at `offset` into `out`; false when they cannot be read.
  std::function<bool(uint64_t offset, size_t length, char* out)> read;
};

// A source over bytes in memory that outlive it.
PackageSource MemoryPackageSource(const std::string& bytes);

// The entries of an archive with where each one's central header lies, to reach it again without
// walking the directory.
struct PackageIndex {
  struct Position {
    uint64_t directoryOffset = 0;
    uint64_t number = 0;
  };
  std::vector<PackageEntry> entries;  // central-directory order
  std::vector<Position> positions;    // one per entry
};

// The index of the whole archive; false with *reason set as ListPackageEntries.
bool IndexPackage(const PackageSource& source, PackageIndex* index, std::string* reason,
                  const PackageLimits& limits = {});

// As ReadPackageEntry, through an index made of the same bytes. An entry whose header no longer
// carries its indexed name (the archive changed) is reported damaged.
bool ReadIndexedEntry(const PackageSource& source, const PackageIndex& index, const std::string& name,
                      std::string* bytes, std::string* reason, const PackageLimits& limits = {});
