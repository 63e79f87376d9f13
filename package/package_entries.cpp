/*
 * Lists and unpacks the entries of a ZIP archive with minizip, whose file callbacks read a
 * PackageSource through a cached window instead of a file. Archive ties one minizip handle to one
 * SourceStream and closes it on scope exit, and every public function opens its own Archive.
 * IndexPackage walks the central directory once and records each entry's name, claimed size and
 * directory position. ReadIndexedEntry jumps back to a recorded position, ReadPackageEntry walks
 * the directory itself, and both finish in ReadCurrentEntry, which applies the limits and checks
 * the unpacked bytes against the directory.
 */
#include "package/package_entries.h"

#include <unzip.h>

#include <algorithm>
#include <cstring>

namespace {

// minizip reads through these callbacks, so the archive never has to be a file: the stored
// object may come from any storage. It asks for headers a field at a time, so reads go through a
// window of the source: a handful of range reads per entry instead of one per field.
constexpr size_t kReadWindow = 64 * 1024;

// The window caches the source bytes from windowStart up to windowStart + window.size(); an empty
// window matches no read, so the first read always fills it.
struct SourceStream {
  const PackageSource* source = nullptr;
  uint64_t position = 0;
  std::string window;
  uint64_t windowStart = 0;
};

voidpf OpenSource(voidpf opaque, const void*, int) { return opaque; }

// Serves up to size bytes from position, clipped at the end of the source, and returns 0 at the
// end or on a failed read. A refilled window always covers the request: with total 100000,
// position 99000 and count 1024, windowStart is min(99000, 34464) = 34464 and the window ends at
// 100000.
uLong ReadSource(voidpf, voidpf opened, void* buffer, uLong size) {
  auto* stream = static_cast<SourceStream*>(opened);
  const uint64_t total = stream->source->size;
  const uint64_t count = std::min<uint64_t>(size, total - std::min(stream->position, total));
  if (count == 0) return 0;
  const uint64_t windowEnd = stream->windowStart + stream->window.size();
  if (stream->position < stream->windowStart || stream->position + count > windowEnd) {
    if (count >= kReadWindow) {
      // Entry data in large pieces: straight into minizip's buffer.
      if (!stream->source->read(stream->position, static_cast<size_t>(count), static_cast<char*>(buffer))) return 0;
      stream->position += count;
      return static_cast<uLong>(count);
    }
    // Near the end the window ends with the archive: minizip looks for the directory's end record
    // a KiB at a time backwards from there, which one window then holds.
    stream->windowStart = std::min(stream->position, total - std::min<uint64_t>(total, kReadWindow));
    stream->window.resize(static_cast<size_t>(std::min<uint64_t>(kReadWindow, total - stream->windowStart)));
    if (!stream->source->read(stream->windowStart, stream->window.size(), &stream->window[0])) {
      // An empty window matches no later read, so stale bytes are never served and the next read
      // goes back to the source.
      stream->window.clear();
      return 0;
    }
  }
  std::memcpy(buffer, stream->window.data() + (stream->position - stream->windowStart), static_cast<size_t>(count));
  stream->position += count;
  return static_cast<uLong>(count);
}

// The archive is only read; any write is reported as zero bytes written.
uLong WriteSource(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T TellSource(voidpf, voidpf opened) { return static_cast<SourceStream*>(opened)->position; }

// A target past the end of the source gives -1 and leaves the position unchanged, so position
// never exceeds size; subtracting from total rather than adding to base keeps a huge offset from
// wrapping.
long SeekSource(voidpf, voidpf opened, ZPOS64_T offset, int origin) {
  auto* stream = static_cast<SourceStream*>(opened);
  const uint64_t total = stream->source->size;
  uint64_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = stream->position;
  if (origin == ZLIB_FILEFUNC_SEEK_END) base = total;
  if (offset > total - std::min<uint64_t>(base, total)) return -1;
  stream->position = base + offset;
  return 0;
}

int CloseSource(voidpf, voidpf) { return 0; }
int ErrorSource(voidpf, voidpf) { return 0; }

// file() is null when minizip cannot open the bytes as an archive, and the source must outlive the
// Archive. Copying is deleted because minizip holds a pointer to this object's stream_.
class Archive {
 public:
  explicit Archive(const PackageSource& source) {
    stream_.source = &source;
    zlib_filefunc64_def functions{};
    functions.zopen64_file = OpenSource;
    functions.zread_file = ReadSource;
    functions.zwrite_file = WriteSource;
    functions.ztell64_file = TellSource;
    functions.zseek64_file = SeekSource;
    functions.zclose_file = CloseSource;
    functions.zerror_file = ErrorSource;
    functions.opaque = &stream_;
    file_ = unzOpen2_64("package", &functions);
  }
  ~Archive() {
    if (file_ != nullptr) unzClose(file_);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  unzFile file() const { return file_; }

 private:
  SourceStream stream_;
  unzFile file_ = nullptr;
};

// A name of 1024 bytes or more is refused rather than truncated, since a truncated name could
// equal another entry's name.
bool CurrentEntry(unzFile archive, PackageEntry* entry, unz_file_info64* header) {
  char name[1024];
  if (unzGetCurrentFileInfo64(archive, header, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  if (header->size_filename >= sizeof name) return false;
  entry->name.assign(name, header->size_filename);
  entry->size = header->uncompressed_size;
  return true;
}

// Empty when the entry may be unpacked. The ratio applies only above 1 MiB, with a compressed size
// of 0 counted as 1: 2097152 bytes from 1000 compressed bytes is 2097 to 1, which is refused at
// the default of 1000.
std::string Oversized(const PackageEntry& entry, const unz_file_info64& header, const PackageLimits& limits) {
  if (entry.size > limits.maxEntryBytes) return "\"" + entry.name + "\" is larger than the viewer reads";
  if (entry.size > 1024 * 1024 && entry.size / std::max<uint64_t>(header.compressed_size, 1) > limits.maxRatio) {
    return "\"" + entry.name + "\" claims to unpack to implausibly many bytes";
  }
  return "";
}

// The current entry's bytes, after its header was read into entry and header.
bool ReadCurrentEntry(unzFile zip, const PackageEntry& entry, const unz_file_info64& header, std::string* bytes,
                      std::string* reason, const PackageLimits& limits) {
  const std::string& name = entry.name;
  *reason = Oversized(entry, header, limits);
  if (!reason->empty()) return false;
  // Bit 0 of the flags marks encryption, and only stored (0) or deflated entries pass.
  // unzOpenCurrentFile runs only after those checks, so a refused entry leaves nothing open.
  if ((header.flag & 1) != 0 || (header.compression_method != 0 && header.compression_method != Z_DEFLATED) ||
      unzOpenCurrentFile(zip) != UNZ_OK) {
    *reason = "\"" + name + "\" cannot be unpacked";
    return false;
  }
  bytes->reserve(static_cast<size_t>(entry.size));
  char chunk[64 * 1024];
  int got = 0;
  while ((got = unzReadCurrentFile(zip, chunk, sizeof chunk)) > 0) {
    // Never more than the directory claimed: a damaged entry cannot grow without bound.
    if (bytes->size() + static_cast<size_t>(got) > entry.size) {
      got = -1;
      break;
    }
    bytes->append(chunk, static_cast<size_t>(got));
  }
  // The entry is closed on every path, and minizip reports a CRC-32 mismatch of a fully read entry
  // here. Too few bytes also count as damage, and partial bytes are never handed back.
  const int closed = unzCloseCurrentFile(zip);
  if (got < 0 || closed != UNZ_OK || bytes->size() != entry.size) {
    bytes->clear();
    *reason = "\"" + name + "\" is damaged in the package";
    return false;
  }
  return true;
}

const char kNotZip[] = "the package is not a readable ZIP archive";

}  // namespace

PackageSource MemoryPackageSource(const std::string& bytes) {
  PackageSource source;
  source.size = bytes.size();
  const std::string* held = &bytes;
  source.read = [held](uint64_t offset, size_t length, char* out) {
    // length is compared with the bytes left after offset, so offset + length is never computed.
    // The lambda keeps a pointer, so the bytes must outlive every copy of the source.
    if (offset > held->size() || length > held->size() - offset) return false;
    std::memcpy(out, held->data() + offset, length);
    return true;
  };
  return source;
}

// entries and positions grow in step, so index i of each describes the same entry. On false the
// index may still hold the entries read before the failure.
bool IndexPackage(const PackageSource& source, PackageIndex* index, std::string* reason,
                  const PackageLimits& limits) {
  index->entries.clear();
  index->positions.clear();
  Archive zip(source);
  if (zip.file() == nullptr) {
    *reason = kNotZip;
    return false;
  }
  int status = unzGoToFirstFile(zip.file());
  while (status == UNZ_OK) {
    // The count is checked before each entry, so exactly maxEntries entries pass and one more
    // fails.
    if (index->entries.size() >= limits.maxEntries) {
      *reason = "the package has too many entries";
      return false;
    }
    PackageEntry entry;
    unz_file_info64 header{};
    unz64_file_pos position{};
    // An unreadable header leaves status at UNZ_OK, so the check below reports a damaged directory
    // rather than a short list.
    if (!CurrentEntry(zip.file(), &entry, &header) || unzGetFilePos64(zip.file(), &position) != UNZ_OK) break;
    index->entries.push_back(entry);
    index->positions.push_back({position.pos_in_zip_directory, position.num_of_file});
    status = unzGoToNextFile(zip.file());
  }
  if (status != UNZ_END_OF_LIST_OF_FILE) {
    *reason = "the package's table of entries is damaged";
    return false;
  }
  return true;
}

bool ReadIndexedEntry(const PackageSource& source, const PackageIndex& index, const std::string& name,
                      std::string* bytes, std::string* reason, const PackageLimits& limits) {
  bytes->clear();
  // The first of equal names, as the walk of ReadPackageEntry finds.
  size_t at = 0;
  while (at < index.entries.size() && index.entries[at].name != name) ++at;
  if (at == index.entries.size()) {
    *reason = "the package has no entry \"" + name + "\"";
    return false;
  }
  Archive zip(source);
  if (zip.file() == nullptr) {
    *reason = kNotZip;
    return false;
  }
  const unz64_file_pos position{index.positions[at].directoryOffset, index.positions[at].number};
  PackageEntry entry;
  unz_file_info64 header{};
  // The header is read again, so the limits apply to what the archive claims now. A different name
  // at the recorded position means these are not the bytes that were indexed.
  if (unzGoToFilePos64(zip.file(), &position) != UNZ_OK || !CurrentEntry(zip.file(), &entry, &header) ||
      entry.name != name) {
    *reason = "\"" + name + "\" is damaged in the package";
    return false;
  }
  return ReadCurrentEntry(zip.file(), entry, header, bytes, reason, limits);
}

bool ListPackageEntries(const std::string& archive, std::vector<PackageEntry>* entries, std::string* reason,
                        const PackageLimits& limits) {
  PackageIndex index;
  const bool listed = IndexPackage(MemoryPackageSource(archive), &index, reason, limits);
  *entries = std::move(index.entries);
  // The partial entries of a failed walk are dropped, so a caller never gets half a list.
  if (!listed) entries->clear();
  return listed;
}

bool ReadPackageEntry(const std::string& archive, const std::string& name, std::string* bytes, std::string* reason,
                      const PackageLimits& limits) {
  bytes->clear();
  const PackageSource source = MemoryPackageSource(archive);
  Archive zip(source);
  if (zip.file() == nullptr) {
    *reason = kNotZip;
    return false;
  }
  // Walked by hand rather than unzLocateFile, so that the match is exact byte for byte whatever
  // the library's case rule.
  int status = unzGoToFirstFile(zip.file());
  PackageEntry entry;
  unz_file_info64 header{};
  bool found = false;
  // Only the first maxEntries entries are searched, and an entry with an unreadable header is
  // skipped. A name beyond them, or after a failed step, is reported missing.
  for (size_t seen = 0; status == UNZ_OK && seen < limits.maxEntries; ++seen) {
    if (CurrentEntry(zip.file(), &entry, &header) && entry.name == name) {
      found = true;
      break;
    }
    status = unzGoToNextFile(zip.file());
  }
  if (!found) {
    *reason = "the package has no entry \"" + name + "\"";
    return false;
  }
  return ReadCurrentEntry(zip.file(), entry, header, bytes, reason, limits);
}
