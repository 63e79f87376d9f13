#include "package/scene_package.h"

#include <libdeflate.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "package/package_entry_fields.h"

namespace {

constexpr int kDeflateLevel = 8;
constexpr uLong kVersionMadeBy = 0x0B17;  // host 11, APPNOTE 2.3
constexpr size_t kStreamChunk = size_t{1} << 20;
// minizip takes at most an unsigned int per write.
constexpr size_t kLargestWrite = size_t{1} << 30;

// Without ZIP64 records every offset and size stays below 0xFFFFFFFF and the entry count at or
// below 0xFFFF; minizip would switch to ZIP64 past either.
constexpr uint64_t kLargestOffset = 0xFFFFFFFE;
constexpr int kMostEntries = 0xFFFF;
constexpr size_t kLongestName = 0xFFFF;
constexpr uint64_t kLocalHeaderBytes = 30;

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

struct CompressorFreer {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFreer>;

enum class EntryOutcome { kWritten, kSkipped, kFailed };

// One source file, opened, with the fields its entry takes from it.
struct EntrySource {
  std::string name;  // as stored
  bool stored = false;
  FileHandle file;
  struct stat info {};
  std::string localExtra;
  std::string centralExtra;
};

struct ArchiveWriter {
  zipFile zip = nullptr;
  size_t memoryBudget = 0;
  Compressor compressor;  // made on first use: level 8 holds about a megabyte of tables
  uint64_t offset = 0;    // where the next local header begins
  int entries = 0;
};

bool OpenSource(const PackageEntry& entry, EntrySource& source) {
  source.name = ArchiveEntryName(entry.name);
  if (source.name.empty() || source.name.size() > kLongestName) return false;
  source.stored = IsStoredEntryName(source.name);
  source.file.reset(OpenFile(entry.sourcePath, "rb"));
  if (source.file == nullptr) return false;
  // A folder opens for reading here but has no bytes to give.
  if (fstat(fileno(source.file.get()), &source.info) != 0 || !S_ISREG(source.info.st_mode)) return false;
  source.localExtra = LocalTimestampField(source.info, CreationTime(fileno(source.file.get()), source.info));
  source.centralExtra = CentralTimestampField(source.info);
  return true;
}

uint64_t LocalHeaderBytes(const EntrySource& source) {
  return kLocalHeaderBytes + source.name.size() + source.localExtra.size();
}

// DEFLATE grows incompressible data by a few bytes per block; an eighth more is ample.
bool FitsWithoutZip64(const ArchiveWriter& archive, const EntrySource& source) {
  const uint64_t size = static_cast<uint64_t>(source.info.st_size);
  const uint64_t worstData = source.stored ? size : size + size / 8 + 1024;
  return archive.entries < kMostEntries && archive.offset + LocalHeaderBytes(source) + worstData <= kLargestOffset;
}

// The entry is opened in raw mode: the data arrives already compressed (or stored), and its
// CRC-32 and size are handed over when it is closed. minizip then completes the local header in
// place, so no data descriptor is written; level 8 is what makes it set flags 2.
bool BeginEntry(ArchiveWriter& archive, const EntrySource& source) {
  zip_fileinfo info{};
  info.dosDate = DosDateTime(source.info.st_mtime);
  info.external_fa = ExternalAttributes(source.info);
  return zipOpenNewFileInZip4_64(archive.zip, source.name.c_str(), &info, source.localExtra.data(),
                                 static_cast<uInt>(source.localExtra.size()), source.centralExtra.data(),
                                 static_cast<uInt>(source.centralExtra.size()), nullptr, source.stored ? 0 : Z_DEFLATED,
                                 source.stored ? 0 : kDeflateLevel, 1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                 nullptr, 0, kVersionMadeBy, 0, 0) == ZIP_OK;
}

bool WriteData(ArchiveWriter& archive, const unsigned char* data, size_t size) {
  while (size > 0) {
    const size_t piece = std::min(size, kLargestWrite);
    if (zipWriteInFileInZip(archive.zip, data, static_cast<unsigned>(piece)) != ZIP_OK) return false;
    data += piece;
    size -= piece;
  }
  return true;
}

bool EndEntry(ArchiveWriter& archive, const EntrySource& source, uint64_t size, uLong crc, uint64_t dataBytes) {
  if (zipCloseFileInZipRaw64(archive.zip, size, crc) != ZIP_OK) return false;
  archive.offset += LocalHeaderBytes(source) + dataBytes;
  ++archive.entries;
  return true;
}

// Reads the whole file, compresses it in one call and only then begins the entry, so a file
// that fails to read is left out without a trace.
EntryOutcome AddWholeEntry(ArchiveWriter& archive, EntrySource& source) {
  const size_t size = static_cast<size_t>(source.info.st_size);
  std::unique_ptr<unsigned char[]> data(new unsigned char[std::max<size_t>(size, 1)]);
  // A file that grew since it was measured is packed as it was measured.
  const size_t length = std::fread(data.get(), 1, size, source.file.get());
  if (std::ferror(source.file.get())) return EntryOutcome::kSkipped;

  if (archive.compressor == nullptr) archive.compressor.reset(libdeflate_alloc_compressor(kDeflateLevel));
  if (archive.compressor == nullptr) return EntryOutcome::kFailed;
  const size_t bound = libdeflate_deflate_compress_bound(archive.compressor.get(), length);
  // Left uninitialised: only the pages the compressor fills count against memory.
  std::unique_ptr<unsigned char[]> packed(new unsigned char[bound]);
  const size_t packedBytes =
      libdeflate_deflate_compress(archive.compressor.get(), data.get(), length, packed.get(), bound);
  if (packedBytes == 0) return EntryOutcome::kFailed;
  const uLong crc = libdeflate_crc32(0, data.get(), length);
  data.reset();

  if (!BeginEntry(archive, source) || !WriteData(archive, packed.get(), packedBytes) ||
      !EndEntry(archive, source, length, crc, packedBytes)) {
    return EntryOutcome::kFailed;
  }
  return EntryOutcome::kWritten;
}

// Streams the file through zlib (or copies it, for a stored entry) a piece at a time. A read
// error halfway leaves a truncated but well-formed entry and fails the archive.
EntryOutcome AddStreamedEntry(ArchiveWriter& archive, EntrySource& source) {
  z_stream stream{};
  if (!source.stored &&
      deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK) {
    return EntryOutcome::kFailed;
  }
  std::unique_ptr<z_stream, int (*)(z_stream*)> streamEnd(source.stored ? nullptr : &stream, deflateEnd);
  if (!BeginEntry(archive, source)) return EntryOutcome::kFailed;

  std::vector<unsigned char> input(kStreamChunk);
  std::vector<unsigned char> output(source.stored ? 0 : kStreamChunk);
  uint64_t remaining = static_cast<uint64_t>(source.info.st_size);  // as measured, like the whole path
  uint64_t size = 0;
  uint64_t dataBytes = 0;
  uLong crc = crc32(0, nullptr, 0);
  bool readFailed = false;
  for (bool last = false; !last;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, input.size()));
    const size_t got = std::fread(input.data(), 1, want, source.file.get());
    readFailed = std::ferror(source.file.get()) != 0;
    last = got < want || got == remaining;
    remaining -= got;
    size += got;
    crc = crc32(crc, input.data(), static_cast<uInt>(got));
    if (source.stored) {
      if (!WriteData(archive, input.data(), got)) return EntryOutcome::kFailed;
      dataBytes += got;
      continue;
    }
    stream.next_in = input.data();
    stream.avail_in = static_cast<uInt>(got);
    do {
      stream.next_out = output.data();
      stream.avail_out = static_cast<uInt>(output.size());
      if (deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH) == Z_STREAM_ERROR) return EntryOutcome::kFailed;
      const size_t produced = output.size() - stream.avail_out;
      if (!WriteData(archive, output.data(), produced)) return EntryOutcome::kFailed;
      dataBytes += produced;
    } while (stream.avail_out == 0);
  }
  if (!EndEntry(archive, source, size, crc, dataBytes)) return EntryOutcome::kFailed;
  return readFailed ? EntryOutcome::kFailed : EntryOutcome::kWritten;
}

EntryOutcome AddEntry(ArchiveWriter& archive, const PackageEntry& entry) {
  EntrySource source;
  if (!OpenSource(entry, source) || !FitsWithoutZip64(archive, source)) return EntryOutcome::kSkipped;
  const uint64_t size = static_cast<uint64_t>(source.info.st_size);
  const uint64_t wholeImage = size + libdeflate_deflate_compress_bound(nullptr, static_cast<size_t>(size));
  if (!source.stored && wholeImage <= archive.memoryBudget) return AddWholeEntry(archive, source);
  return AddStreamedEntry(archive, source);
}

}  // namespace

int WritePackageArchive(const std::wstring& archivePath, const std::vector<PackageEntry>& entries,
                        const PackageOptions& options) {
  const std::string path = WideToUtf8(archivePath);
  if (path.empty()) return -1;
  ArchiveWriter archive;
  archive.memoryBudget = options.memoryBudget;
  // Created afresh: an archive left by an earlier export is truncated, never appended to.
  archive.zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (archive.zip == nullptr) return -1;

  bool failed = false;
  for (const PackageEntry& entry : entries) {
    if (AddEntry(archive, entry) == EntryOutcome::kFailed) {
      failed = true;
      break;
    }
  }
  // Closing also ends an entry left open by a failed write, so the file keeps a central directory.
  if (zipClose(archive.zip, nullptr) != ZIP_OK) failed = true;
  return failed ? -1 : archive.entries;
}

PackageEntry PackageEntryForFile(const std::wstring& path) {
  const size_t slash = path.rfind(L'/');
  return {slash == std::wstring::npos ? path : path.substr(slash + 1), path};
}
