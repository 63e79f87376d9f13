// The scene package: one ZIP archive holding "mesh.bin", "main.m3d" and the texture files,
// which the upload sends to the service as it stands.
//
// Every entry: name in UTF-8 with forward slashes (language-encoding flag clear, no folder
// entries); stored for names ending in an archive suffix (".zip", ".gz", ...), otherwise deflated
// with flags 2 (maximum compression; the bytes come from libdeflate at level 6, smaller than zlib
// at 8 on mesh data); version needed 20, made by 0x0B17; MS-DOS time and the "UT" extended
// timestamp from the file's last-write time in UTC; DOS attribute byte and Unix mode in the
// external attributes; CRC and sizes completed in the local header after the data (no data
// descriptor). No ZIP64 records, no comment, no encryption.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A file's raw DEFLATE stream made beforehand (package/deflate_while_writing.h), complete with
// its final block, and what it holds.
struct PredeflatedData {
  std::wstring streamPath;
  uint64_t sourceBytes = 0;  // the file's size when it was compressed
  uint32_t crc = 0;          // CRC-32 of those bytes
};

// One file to pack and the name it takes inside the archive.
struct PackageEntry {
  std::wstring name;        // backslashes are stored as forward slashes
  std::wstring sourcePath;  // the file whose bytes are packed
  // Copied as the entry's data instead of compressing the file, when the file is still
  // sourceBytes long and the entry is one that is deflated; the entry's fields (times,
  // attributes) still come from the file.
  std::optional<PredeflatedData> predeflated = std::nullopt;
};

struct PackageOptions {
  // Every deflated entry is cut into pieces of this many bytes, compressed side by side on the
  // worker threads by libdeflate and joined into one DEFLATE stream; small entries are one piece
  // each and so are packed side by side too. Memory stays near three pieces per thread (about
  // twice the piece size each), whatever the entries' sizes.
  size_t pieceBytes = size_t{4} << 20;
  // Compressing threads; 0 for one per core.
  unsigned threads = 0;
  // Called on the calling thread as each piece is written: the bytes of the source files packed
  // so far, and the bytes of all of them as measured when the writing began.
  std::function<void(uint64_t done, uint64_t total)> progress;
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
