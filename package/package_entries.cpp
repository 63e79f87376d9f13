#include "package/package_entries.h"

#include <unzip.h>

#include <algorithm>
#include <cstring>

namespace {

// minizip reads through these callbacks, so the archive never has to be a file: the stored
// object may come from any storage.
struct MemoryStream {
  const std::string* bytes = nullptr;
  uint64_t position = 0;
};

voidpf OpenMemory(voidpf opaque, const void*, int) { return opaque; }

uLong ReadMemory(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* memory = static_cast<MemoryStream*>(stream);
  const uint64_t left = memory->bytes->size() - memory->position;
  const uLong count = static_cast<uLong>(std::min<uint64_t>(size, left));
  std::memcpy(buffer, memory->bytes->data() + memory->position, count);
  memory->position += count;
  return count;
}

uLong WriteMemory(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T TellMemory(voidpf, voidpf stream) { return static_cast<MemoryStream*>(stream)->position; }

long SeekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* memory = static_cast<MemoryStream*>(stream);
  uint64_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = memory->position;
  if (origin == ZLIB_FILEFUNC_SEEK_END) base = memory->bytes->size();
  if (offset > memory->bytes->size() - std::min<uint64_t>(base, memory->bytes->size())) return -1;
  memory->position = base + offset;
  return 0;
}

int CloseMemory(voidpf, voidpf) { return 0; }
int ErrorMemory(voidpf, voidpf) { return 0; }

class Archive {
 public:
  explicit Archive(const std::string& bytes) {
    stream_.bytes = &bytes;
    zlib_filefunc64_def functions{};
    functions.zopen64_file = OpenMemory;
    functions.zread_file = ReadMemory;
    functions.zwrite_file = WriteMemory;
    functions.ztell64_file = TellMemory;
    functions.zseek64_file = SeekMemory;
    functions.zclose_file = CloseMemory;
    functions.zerror_file = ErrorMemory;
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
  MemoryStream stream_;
  unzFile file_ = nullptr;
};

bool CurrentEntry(unzFile archive, PackageEntry* entry, unz_file_info64* header) {
  char name[1024];
  if (unzGetCurrentFileInfo64(archive, header, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  if (header->size_filename >= sizeof name) return false;
  entry->name.assign(name, header->size_filename);
  entry->size = header->uncompressed_size;
  return true;
}

std::string Oversized(const PackageEntry& entry, const unz_file_info64& header, const PackageLimits& limits) {
  if (entry.size > limits.maxEntryBytes) return "\"" + entry.name + "\" is larger than the viewer reads";
  if (entry.size > 1024 * 1024 && entry.size / std::max<uint64_t>(header.compressed_size, 1) > limits.maxRatio) {
    return "\"" + entry.name + "\" claims to unpack to implausibly many bytes";
  }
  return "";
}

}  // namespace

bool ListPackageEntries(const std::string& archive, std::vector<PackageEntry>* entries, std::string* reason,
                        const PackageLimits& limits) {
  entries->clear();
  Archive zip(archive);
  if (zip.file() == nullptr) {
    *reason = "the package is not a readable ZIP archive";
    return false;
  }
  int status = unzGoToFirstFile(zip.file());
  while (status == UNZ_OK) {
    if (entries->size() >= limits.maxEntries) {
      *reason = "the package has too many entries";
      return false;
    }
    PackageEntry entry;
    unz_file_info64 header{};
    if (!CurrentEntry(zip.file(), &entry, &header)) break;
    entries->push_back(entry);
    status = unzGoToNextFile(zip.file());
  }
  if (status != UNZ_END_OF_LIST_OF_FILE) {
    *reason = "the package's table of entries is damaged";
    return false;
  }
  return true;
}

bool ReadPackageEntry(const std::string& archive, const std::string& name, std::string* bytes, std::string* reason,
                      const PackageLimits& limits) {
  bytes->clear();
  Archive zip(archive);
  if (zip.file() == nullptr) {
    *reason = "the package is not a readable ZIP archive";
    return false;
  }
  // Walked by hand rather than unzLocateFile, so that the match is exact byte for byte whatever
  // the library's case rule.
  int status = unzGoToFirstFile(zip.file());
  PackageEntry entry;
  unz_file_info64 header{};
  bool found = false;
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
  *reason = Oversized(entry, header, limits);
  if (!reason->empty()) return false;
  if ((header.flag & 1) != 0 || (header.compression_method != 0 && header.compression_method != Z_DEFLATED) ||
      unzOpenCurrentFile(zip.file()) != UNZ_OK) {
    *reason = "\"" + name + "\" cannot be unpacked";
    return false;
  }
  bytes->reserve(static_cast<size_t>(entry.size));
  char chunk[64 * 1024];
  int got = 0;
  while ((got = unzReadCurrentFile(zip.file(), chunk, sizeof chunk)) > 0) {
    // Never more than the directory claimed: a damaged entry cannot grow without bound.
    if (bytes->size() + static_cast<size_t>(got) > entry.size) {
      got = -1;
      break;
    }
    bytes->append(chunk, static_cast<size_t>(got));
  }
  const int closed = unzCloseCurrentFile(zip.file());
  if (got < 0 || closed != UNZ_OK || bytes->size() != entry.size) {
    bytes->clear();
    *reason = "\"" + name + "\" is damaged in the package";
    return false;
  }
  return true;
}
