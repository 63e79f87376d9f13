#include "package/scene_package.h"

#include <minizip/zip.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "package/package_entry_fields.h"
#include "package/parallel_deflate.h"

namespace {

// minizip writes the level into the flags (8 gives flags 2, as the entries must carry); the data
// itself comes from libdeflate at kPackageDeflateLevel.
constexpr int kFlagsLevel = 8;
constexpr uLong kVersionMadeBy = 0x0B17;  // host 11, APPNOTE 2.3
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
  uint64_t offset = 0;  // where the next local header begins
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
                                 source.stored ? 0 : kFlagsLevel, 1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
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

// An entry whose pieces are being queued, compressed and written.
struct PlannedEntry {
  EntrySource source;
  // Its data copied from a stream made beforehand: the pieces read the stream, not the file.
  std::optional<PredeflatedData> predeflated;
  FileHandle stream;
  uint64_t size = 0;     // as measured: a file that grows is packed as it was measured
  uint64_t planned = 0;  // bytes handed to the queue so far
  bool planComplete = false;
  size_t queued = 0;  // pieces handed to the queue
  size_t taken = 0;   // pieces taken back
};

// A stream made beforehand stands for the file only while the file is the size it was made
// from; otherwise (or when the stream cannot be opened) the file is compressed as any other.
void UsePredeflatedStream(const PackageEntry& entry, PlannedEntry& planned) {
  if (!entry.predeflated || planned.source.stored || entry.predeflated->sourceBytes != planned.size) return;
  FileHandle stream(OpenFile(entry.predeflated->streamPath, "rb"));
  struct stat info {};
  // Even an empty file's stream holds a final block.
  if (stream == nullptr || fstat(fileno(stream.get()), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return;
  planned.predeflated = entry.predeflated;
  planned.stream = std::move(stream);
  planned.size = static_cast<uint64_t>(info.st_size);
}

// Keeps the queue full with the next pieces, in entry order, opening entries as it reaches them.
// An entry that cannot be opened is left out here; the writer checks the rest as it begins them.
struct Planner {
  const std::vector<PackageEntry>& entries;
  PieceQueue& queue;
  size_t pieceBytes;
  size_t nextEntry = 0;
  std::deque<std::unique_ptr<PlannedEntry>> planned;  // front: the entry being written

  void Fill() {
    while (!queue.Full()) {
      if (planned.empty() || planned.back()->planComplete) {
        if (!OpenNext()) return;
        continue;
      }
      PlannedEntry& entry = *planned.back();
      auto piece = std::make_unique<DeflatePiece>();
      piece->fd = fileno(entry.predeflated ? entry.stream.get() : entry.source.file.get());
      piece->offset = entry.planned;
      piece->size = static_cast<size_t>(std::min<uint64_t>(entry.size - entry.planned, pieceBytes));
      piece->deflate = !entry.source.stored && !entry.predeflated;
      entry.planned += piece->size;
      piece->last = entry.planned == entry.size;
      entry.planComplete = piece->last;
      ++entry.queued;
      queue.Add(std::move(piece));
    }
  }

  bool OpenNext() {
    while (nextEntry < entries.size()) {
      auto entry = std::make_unique<PlannedEntry>();
      const PackageEntry& next = entries[nextEntry++];
      if (OpenSource(next, entry->source)) {
        entry->size = static_cast<uint64_t>(entry->source.info.st_size);
        UsePredeflatedStream(next, *entry);
        planned.push_back(std::move(entry));
        return true;
      }
    }
    return false;
  }

  std::unique_ptr<DeflatePiece> Take(PlannedEntry& entry) {
    if (entry.taken == entry.queued) Fill();
    if (entry.taken == entry.queued) return nullptr;  // the queue holds pieces of later entries only
    std::unique_ptr<DeflatePiece> piece = queue.TakeOldest();
    ++entry.taken;
    Fill();
    return piece;
  }

  // Stops queueing the entry's pieces and drops those already queued.
  void Abandon(PlannedEntry& entry) {
    entry.planComplete = true;
    while (entry.taken < entry.queued) {
      queue.TakeOldest();
      ++entry.taken;
    }
  }
};

struct Progress {
  const PackageOptions& options;
  uint64_t total = 0;
  uint64_t done = 0;
  void Add(uint64_t bytes) {
    done += bytes;
    if (options.progress) options.progress(done, total);
  }
};

// Writes the front entry from its pieces as they come back. The entry begins with its first
// piece, so a file that cannot be read at all is left out without a trace; one that ends early
// is packed as read, and one that fails to read halfway leaves a truncated but well-formed entry
// and fails the archive.
EntryOutcome WriteEntry(ArchiveWriter& archive, Planner& planner, PlannedEntry& entry, Progress& progress) {
  if (!FitsWithoutZip64(archive, entry.source)) {
    planner.Abandon(entry);
    return EntryOutcome::kSkipped;
  }
  bool begun = false;
  uLong crc = crc32(0, nullptr, 0);
  uint64_t size = 0;
  uint64_t dataBytes = 0;
  for (;;) {
    std::unique_ptr<DeflatePiece> piece = planner.Take(entry);
    if (piece == nullptr || (!begun && piece->readFailed)) {
      planner.Abandon(entry);
      return piece == nullptr ? EntryOutcome::kFailed : EntryOutcome::kSkipped;
    }
    if (!begun && (piece->failed || !BeginEntry(archive, entry.source))) {
      planner.Abandon(entry);
      return EntryOutcome::kFailed;
    }
    begun = true;
    const bool ended = piece->readFailed || piece->failed || piece->readBytes < piece->size;
    if (entry.predeflated) {
      // A stream cut short would make an entry that cannot be inflated.
      if (ended || !WriteData(archive, piece->data.data(), piece->data.size())) return EntryOutcome::kFailed;
      dataBytes += piece->data.size();
      // Progress counts the file's bytes: the stream's share of them (both below 4 GiB, so the
      // product fits).
      const uint64_t sourceDone = entry.size == 0 ? 0 : entry.predeflated->sourceBytes * dataBytes / entry.size;
      progress.Add(sourceDone - size);
      size = sourceDone;
      if (piece->last) break;
      continue;
    }
    if (!piece->failed) {
      if (!WriteData(archive, piece->data.data(), piece->data.size())) return EntryOutcome::kFailed;
      dataBytes += piece->data.size();
      crc = crc32_combine(crc, piece->crc, static_cast<z_off_t>(piece->readBytes));
      size += piece->readBytes;
      progress.Add(piece->readBytes);
    }
    if (ended) {
      // The stream was left open after the last piece written.
      if (!entry.source.stored) {
        const std::vector<unsigned char>& end = EmptyFinalBlock();
        if (!WriteData(archive, end.data(), end.size())) return EntryOutcome::kFailed;
        dataBytes += end.size();
      }
      planner.Abandon(entry);
      if (!EndEntry(archive, entry.source, size, crc, dataBytes)) return EntryOutcome::kFailed;
      return piece->readFailed || piece->failed ? EntryOutcome::kFailed : EntryOutcome::kWritten;
    }
    if (piece->last) break;
  }
  if (entry.predeflated) {
    size = entry.predeflated->sourceBytes;
    crc = entry.predeflated->crc;
  }
  if (!EndEntry(archive, entry.source, size, crc, dataBytes)) return EntryOutcome::kFailed;
  return EntryOutcome::kWritten;
}

uint64_t TotalBytes(const std::vector<PackageEntry>& entries) {
  uint64_t total = 0;
  for (const PackageEntry& entry : entries) {
    struct stat info {};
    if (stat(WideToUtf8(entry.sourcePath).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      total += static_cast<uint64_t>(info.st_size);
    }
  }
  return total;
}

}  // namespace

int WritePackageArchive(const std::wstring& archivePath, const std::vector<PackageEntry>& entries,
                        const PackageOptions& options) {
  const std::string path = WideToUtf8(archivePath);
  if (path.empty()) return -1;
  ArchiveWriter archive;
  // Created afresh: an archive left by an earlier export is truncated, never appended to.
  archive.zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (archive.zip == nullptr) return -1;

  Progress progress{options, TotalBytes(entries)};
  const unsigned threads = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  // Two pieces per thread keep every worker busy while the writer catches up.
  PieceQueue queue(kPackageDeflateLevel, threads, 2 * threads + 1);
  Planner planner{entries, queue, std::max<size_t>(options.pieceBytes, 1), 0, {}};
  bool failed = false;
  planner.Fill();
  while (!planner.planned.empty()) {
    if (WriteEntry(archive, planner, *planner.planned.front(), progress) == EntryOutcome::kFailed) {
      failed = true;
      break;
    }
    planner.planned.pop_front();
    planner.Fill();
  }
  // The workers may still read files the planner holds open.
  queue.DropAll();
  planner.planned.clear();
  // Closing also ends an entry left open by a failed write, so the file keeps a central directory.
  if (zipClose(archive.zip, nullptr) != ZIP_OK) failed = true;
  return failed ? -1 : archive.entries;
}

PackageEntry PackageEntryForFile(const std::wstring& path) {
  const size_t slash = path.rfind(L'/');
  return {slash == std::wstring::npos ? path : path.substr(slash + 1), path};
}
