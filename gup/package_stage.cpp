// Pass 1 of an update: the package's bounds are checked from its central directory, then every
// entry is unpacked into a staging folder. minizip's reader walks the central directory, checks
// each local header against it and inflates through zlib; its CRC-32 check runs when an entry's
// last byte has been read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <set>
#include <vector>

#include "base/text.h"
#include "gup/folder_beneath.h"
#include "gup/package_extract.h"

namespace {

// The chunk in which entry data go from the reader to the file.
constexpr size_t kChunkBytes = 16384;
// The longest stored name and extra field a central header can hold.
constexpr size_t kMaxStoredName = 65536;

// Closes the minizip handle when it goes out of scope, so every early return in StagePackage
// leaves no open archive.
struct Archive {
  unzFile file = nullptr;
  ~Archive() {
    if (file != nullptr) unzClose(file);
  }
};

// Owns one descriptor and closes it on scope exit; -1 stands for none, which is what a failed open
// or OpenFolderBeneath leaves here.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// One central-directory entry as ReadDirectory read it. A non-empty skipReason keeps the entry out
// of staging even when path is set, as it is for a symbolic link with a safe name.
struct RawEntry {
  PackageEntryInfo info;
  std::string storedName;
  std::string path;  // safe relative path, or empty
  std::string skipReason;
};

// Utf8ToWide giving an empty result marks a name that is empty or not UTF-8; such an entry shows
// as "#3" for index 3.
std::string DisplayName(const RawEntry& entry) {
  if (!Utf8ToWide(entry.storedName).empty()) return entry.storedName;
  return "#" + std::to_string(entry.info.index);
}

// Room for the longest name and extra field, made once for the whole directory.
struct HeaderBuffers {
  std::vector<char> name = std::vector<char>(kMaxStoredName + 1);
  std::vector<unsigned char> extra = std::vector<unsigned char>(kMaxStoredName);
};

// Reads the current entry's central-directory header.
bool ReadEntry(unzFile archive, int index, HeaderBuffers* buffers, RawEntry* entry) {
  unz_file_info64 header{};
  std::vector<char>& name = buffers->name;
  std::vector<unsigned char>& extra = buffers->extra;
  // The header's name and extra field land in the shared buffers; no comment is requested.
  if (unzGetCurrentFileInfo64(archive, &header, name.data(), name.size(), extra.data(), extra.size(), nullptr, 0) !=
      UNZ_OK) {
    return false;
  }
  // size_filename is the header's own claim, so the copy is clipped to what the buffer can hold.
  const size_t nameLength = std::min<size_t>(header.size_filename, kMaxStoredName);
  entry->storedName.assign(name.data(), nameLength);
  PackageEntryInfo& info = entry->info;
  info.index = index;
  const int hostSystem = static_cast<int>((header.version >> 8) & 0xFF);
  info.attributes = EntryAttributes(static_cast<uint32_t>(header.external_fa), hostSystem);
  const uint32_t unixMode = static_cast<uint32_t>(header.external_fa >> 16);
  // EntryAttributes masks 0 to 0 for Windows hosts, but any other host gets at least the archive
  // bit. Windows-made entries therefore never count as links or executables.
  const bool unixHost = EntryAttributes(0, hostSystem) != 0;  // non-Windows hosts always set "archive"
  // Standard POSIX mode bits: 0170000 masks the file type, 0120000 is a symbolic link, and 0100 is
  // the owner's execute bit.
  info.isLink = unixHost && (unixMode & 0170000) == 0120000;
  info.isExecutable = unixHost && (unixMode & 0100) != 0;
  // The DOS time seeds all three times; a "UT" block in the extra field then replaces only the
  // ones it carries.
  info.creationTime = info.lastAccessTime = info.lastWriteTime =
      DosDateTimeToFileTime(static_cast<uint32_t>(header.dosDate));
  ApplyExtendedTimes(extra.data(), std::min<size_t>(header.size_file_extra, extra.size()), &info);
  info.compressedSize = header.compressed_size;
  info.uncompressedSize = header.uncompressed_size;
  info.method = static_cast<int>(header.compression_method);
  info.encrypted = (header.flag & 1) != 0;

  // The name as the host reads it: UTF-8 whatever the flags say.
  const std::wstring wide = Utf8ToWide(entry->storedName);
  info.name = CleanEntryName(wide);
  // The checks run in order: a NUL or non-UTF-8 name first, then the length, then the path check.
  // The symbolic-link reason is only used when no name reason applies.
  if (entry->storedName.find('\0') != std::string::npos || (wide.empty() && !entry->storedName.empty())) {
    entry->skipReason = "has a name that is not UTF-8 text";
  } else if (info.name.size() > kMaxEntryNameUnits) {
    entry->skipReason = "has a name too long for the plug-in folder";
  } else {
    entry->path = SafeRelativePath(info.name);
    if (entry->path.empty()) entry->skipReason = "climbs out of the plug-in folder or names nothing";
  }
  if (entry->skipReason.empty() && info.isLink) entry->skipReason = "is a symbolic link";
  return true;
}

// The central directory, checked against the bounds before anything is written.
bool ReadDirectory(unzFile archive, const PackageLimits& limits, std::vector<RawEntry>* entries, std::string* reason) {
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(archive, &global) != UNZ_OK) {
    *reason = "the package has no readable central directory";
    return false;
  }
  if (global.number_entry > limits.maxEntries) {
    *reason = "the package holds more entries than allowed";
    return false;
  }
  uint64_t total = 0;
  HeaderBuffers buffers;
  int status = unzGoToFirstFile(archive);
  for (int index = 0; status == UNZ_OK; ++index) {
    RawEntry entry;
    if (!ReadEntry(archive, index, &buffers, &entry)) {
      *reason = "entry " + std::to_string(index) + " has a damaged header";
      return false;
    }
    const PackageEntryInfo& info = entry.info;
    // Using max(stored, 1) lets an entry with a stored size of 0 claim up to maxCompressionRatio
    // bytes. With the defaults, that is 1000 bytes, while 1001 bytes is refused.
    if (info.uncompressedSize > limits.maxUnpackedBytes ||
        info.uncompressedSize > std::max<uint64_t>(info.compressedSize, 1) * limits.maxCompressionRatio) {
      *reason = "entry " + DisplayName(entry) + " claims too much unpacked data";
      return false;
    }
    // The running total is checked after each entry, so the walk stops at the first entry that
    // pushes the sum past the limit.
    total += info.uncompressedSize;
    if (total > limits.maxUnpackedBytes) {
      *reason = "the package's entries claim too much unpacked data";
      return false;
    }
    entries->push_back(std::move(entry));
    if (entries->size() > limits.maxEntries) {
      *reason = "the package holds more entries than allowed";
      return false;
    }
    status = unzGoToNextFile(archive);
  }
  if (status != UNZ_END_OF_LIST_OF_FILE) {
    *reason = "the package's central directory is damaged";
    return false;
  }
  // The walked count must equal the claimed one, except when the directory gives 0xFFFF.
  if (entries->size() != global.number_entry && global.number_entry != 0xFFFF) {
    *reason = "the package's central directory is damaged";
    return false;
  }
  return true;
}

// Reverses UnixTimeToFileTime. For example, 116444736000000005 units gives tv_sec 0 and tv_nsec
// 500.
timespec FileTimeToTimespec(uint64_t fileTime) {
  const int64_t units = static_cast<int64_t>(fileTime);
  timespec time{};
  time.tv_sec = static_cast<time_t>(units / 10000000 - 11644473600);
  time.tv_nsec = static_cast<long>(units % 10000000) * 100;
  return time;
}

// Unpacks the current entry into the staging folder. False with *reason when its data cannot
// be unpacked whole.
bool StageFile(unzFile archive, int stagingFd, const RawEntry& entry, std::vector<unsigned char>* chunk,
               std::string* reason) {
  const PackageEntryInfo& info = entry.info;
  const std::string shown = DisplayName(entry);
  // Encryption and the method are checked before any file is created, so an unreadable entry
  // leaves nothing behind.
  if (info.encrypted) {
    *reason = "entry " + shown + " is encrypted";
    return false;
  }
  if (info.method != 0 && info.method != Z_DEFLATED) {
    *reason = "entry " + shown + " uses compression method " + std::to_string(info.method);
    return false;
  }
  std::string folder, name;
  SplitRelativePath(entry.path, &folder, &name);
  // Missing folders on the way to the entry are made beneath the staging folder.
  Fd parent{OpenFolderBeneath(stagingFd, folder, true, nullptr)};
  if (parent.fd < 0) {
    *reason = "entry " + shown + " cannot be placed in the staging folder";
    return false;
  }
  // O_NOFOLLOW refuses a link at the final name. O_TRUNC makes a repeated path overwrite the
  // earlier copy. The file stays 0600 until fchmod at the end.
  Fd file{openat(parent.fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (file.fd < 0) {
    *reason = "entry " + shown + " cannot be written to the staging folder";
    return false;
  }
  if (unzOpenCurrentFile(archive) != UNZ_OK) {
    *reason = "entry " + shown + " cannot be read (its local header disagrees)";
    return false;
  }
  uint64_t written = 0;
  bool ok = true;
  for (;;) {
    // A negative count is a read or inflate error, and 0 is the end of the entry's data.
    const int got = unzReadCurrentFile(archive, chunk->data(), static_cast<unsigned>(chunk->size()));
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    // A write may take only part of a chunk, so it is repeated until the whole chunk is written.
    for (int done = 0; done < got;) {
      const ssize_t n = write(file.fd, chunk->data() + done, static_cast<size_t>(got - done));
      if (n <= 0) {
        *reason = "the staging folder cannot be written";
        unzCloseCurrentFile(archive);
        return false;
      }
      done += static_cast<int>(n);
    }
    written += static_cast<uint64_t>(got);
  }
  // The CRC-32 is checked here, when every byte the entry claims was read.
  const int closed = unzCloseCurrentFile(archive);
  // Comparing written to the claimed size also catches an entry whose data stop early.
  if (!ok || closed != UNZ_OK || written != info.uncompressedSize) {
    *reason = "entry " + shown + " is damaged (its data, size or CRC-32 disagree)";
    return false;
  }
  // The read-only bit strips the write permissions, turning 0755 into 0555 and 0644 into 0444.
  mode_t mode = info.isExecutable ? 0755 : 0644;
  if (info.attributes & kAttributeReadOnly) mode &= ~static_cast<mode_t>(0222);
  // The host keeps a creation time; this platform has none to set, so only the other two go on.
  const timespec times[2] = {FileTimeToTimespec(info.lastAccessTime), FileTimeToTimespec(info.lastWriteTime)};
  if (fchmod(file.fd, mode) != 0 || futimens(file.fd, times) != 0) {
    *reason = "entry " + shown + " cannot be finished in the staging folder";
    return false;
  }
  return true;
}

// Drops trailing '/' characters but keeps a lone "/", so "/a/b//" becomes "/a/b".
std::string WithoutTrailingSeparators(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

bool StagePackage(const std::string& packagePath, const std::string& root, const ExtractOptions& options,
                  StagedPackage* staged, std::string* reason) {
  *staged = StagedPackage{};
  staged->root = WithoutTrailingSeparators(root);
  struct stat package;
  // stat follows a link, so a link to a regular file passes; anything other than a regular file is
  // refused.
  if (stat(packagePath.c_str(), &package) != 0 || !S_ISREG(package.st_mode)) {
    *reason = "the package cannot be read";
    return false;
  }
  if (static_cast<uint64_t>(package.st_size) > options.limits.maxPackageBytes) {
    *reason = "the package is larger than allowed";
    return false;
  }
  Archive archive{unzOpen64(packagePath.c_str())};
  if (archive.file == nullptr) {
    *reason = "the package is no readable ZIP archive";
    return false;
  }
  std::vector<RawEntry> entries;
  // The whole directory is checked before the staging folder exists, so a refused package writes
  // nothing.
  if (!ReadDirectory(archive.file, options.limits, &entries, reason)) return false;

  // An empty result means no sibling folder could be made, and the staging fd is then -1.
  staged->stagingFolder = MakeSiblingFolder(staged->root, "staging");
  Fd staging{staged->stagingFolder.empty() ? -1
                                           : open(staged->stagingFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (staging.fd < 0) {
    *reason = "no staging folder can be made next to the plug-in folder";
    RemoveTree(staged->stagingFolder);
    staged->stagingFolder.clear();
    return false;
  }

  std::set<std::string> seen;
  std::vector<unsigned char> chunk(kChunkBytes);
  bool ok = true;
  // This is a second walk from the first entry, so entries[i] stays paired with the reader's
  // current entry. It stops at the first failure, at the end of entries, or when the reader
  // reports anything but UNZ_OK.
  int status = unzGoToFirstFile(archive.file);
  for (size_t i = 0; ok && i < entries.size() && status == UNZ_OK; ++i, status = unzGoToNextFile(archive.file)) {
    const RawEntry& entry = entries[i];
    std::string skip = entry.skipReason;
    // Protected names apply only to paths without a '/', that is, to paths at the top of the root.
    if (skip.empty() && entry.path.find('/') == std::string::npos) {
      for (const std::string& name : options.protectedNames) {
        if (entry.path == name) skip = "is the host plug-in itself, which stays loaded";
      }
    }
    if (!skip.empty()) {
      staged->skipped.push_back({DisplayName(entry), skip});
      continue;
    }
    // Folder entries are recognized by the directory attribute and are made, together with their
    // parents, without reading any data.
    const bool folder = (entry.info.attributes & kAttributeDirectory) != 0;
    if (folder) {
      Fd made{OpenFolderBeneath(staging.fd, entry.path, true, nullptr)};
      ok = made.fd >= 0;
      if (!ok) *reason = "entry " + DisplayName(entry) + " cannot be made as a folder";
    } else {
      ok = StageFile(archive.file, staging.fd, entry, &chunk, reason);
      // Only staged files add to unpackedBytes; folders and skipped entries add nothing.
      staged->unpackedBytes += ok ? entry.info.uncompressedSize : 0;
    }
    // A path seen twice is staged twice but listed once, in the order it was first seen.
    if (ok && seen.insert(entry.path).second) staged->items.push_back({entry.path, folder});
  }
  // The loop ending on a reader status other than UNZ_OK or the end of the list means the
  // directory broke during the second walk.
  if (ok && status != UNZ_OK && status != UNZ_END_OF_LIST_OF_FILE) {
    *reason = "the package's central directory is damaged";
    ok = false;
  }
  // Any failure removes the staging tree and clears items; skipped entries are kept for the
  // caller.
  if (!ok) {
    RemoveTree(staged->stagingFolder);
    staged->stagingFolder.clear();
    staged->items.clear();
    return false;
  }
  return true;
}
