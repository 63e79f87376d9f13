// The scene package: one ZIP archive holding "mesh.bin", "main.m3d" and the texture files,
// which the upload sends to the service as it stands.
//
// Every entry: name in UTF-8 with forward slashes (language-encoding flag clear, no folder
// entries); stored for names ending in an archive suffix (".zip", ".gz", ...), otherwise deflated
// at level 8 with flags 2; version needed 20, made by 0x0B17; MS-DOS time and the "UT" extended
// timestamp from the file's last-write time in UTC; DOS attribute byte and Unix mode in the
// external attributes; CRC and sizes completed in the local header after the data (no data
// descriptor). No ZIP64 records, no comment, no encryption.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One file to pack and the name it takes inside the archive.
struct PackageEntry {
  std::wstring name;        // backslashes are stored as forward slashes
  std::wstring sourcePath;  // the file whose bytes are packed
};

struct PackageOptions {
  // Memory the writer may hold for one entry's data. A deflated entry whose file and
  // worst-case compressed image fit in it together is read whole and compressed in one piece
  // by libdeflate (several times faster than zlib, and smaller); a larger one streams through
  // zlib in 1 MiB pieces. The archive's format is the same either way.
  size_t memoryBudget = size_t{512} << 20;
};

// Writes a new archive at archivePath, replacing any file there, with the entries in the given
// order. An entry that cannot be packed is left out and the others are written: its file cannot
// be opened or read, or is no regular file; its name is empty, invalid or longer than 65535
// bytes; or it would take the archive past what the format holds without ZIP64 (4 GiB, 65535
// entries). Returns the number of entries written, or -1 when the archive cannot be created or
// a write fails (or a file fails to read once its entry has begun; the archive is then closed
// with what was written).
int WritePackageArchive(const std::wstring& archivePath, const std::vector<PackageEntry>& entries,
                        const PackageOptions& options = {});

// The entry that packs a file under the file-name part of its path ("mesh.bin", "main.m3d").
PackageEntry PackageEntryForFile(const std::wstring& path);
