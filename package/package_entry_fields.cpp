/*
 * Derives the per-entry ZIP fields for the package writer from a name and a file's stat data: the
 * UTF-8 entry name, the stored-or-deflated choice by suffix, the packed MS-DOS date and time, the
 * little-endian timestamp extra fields and the external attributes. No function keeps any state.
 */
#include "package/package_entry_fields.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "base/text.h"

namespace {

constexpr uint32_t kDosReadOnly = 0x01;
constexpr uint32_t kDosArchive = 0x20;

// Writes the low byte first, so 0x5455 in 2 bytes gives 0x55 and then 0x54.
void AppendLittleEndian(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The field holds 32-bit Unix seconds; later times wrap, as every writer of the format does.
uint32_t UnixSeconds32(time_t time) { return static_cast<uint32_t>(time); }

// The data size counts the flags byte plus 4 bytes per time, so 3 times give 13 and one time gives
// 5.
std::string TimestampField(const uint32_t* times, int count) {
  std::string field;
  AppendLittleEndian(field, 0x5455, 2);
  AppendLittleEndian(field, 1 + 4 * count, 2);
  // Flags 7: modification, access and creation times are present in the local header; the
  // central copy keeps the same flags but carries only the first time.
  field += static_cast<char>(7);
  for (int i = 0; i < count; ++i) AppendLittleEndian(field, times[i], 4);
  return field;
}

}  // namespace

std::string ArchiveEntryName(const std::wstring& name) {
  std::string utf8 = WideToUtf8(name);
  // Replacing single bytes is exact, because a backslash byte never appears inside a multi-byte
  // UTF-8 sequence.
  std::replace(utf8.begin(), utf8.end(), '\\', '/');
  return utf8;
}

bool IsStoredEntryName(const std::string& name) {
  static const std::array<const char*, 8> kStoredSuffixes = {".z",   ".zip", ".zoo", ".arc",
                                                             ".lzh", ".arj", ".gz",  ".tgz"};
  // Only the text from the last dot counts: "a.tar.gz" gives ".gz" and is stored, but "x.gz/y"
  // gives ".gz/y", which matches nothing.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string suffix = name.substr(dot);
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::find(kStoredSuffixes.begin(), kStoredSuffixes.end(), suffix) != kStoredSuffixes.end();
}

uint32_t DosDateTime(time_t time) {
  struct tm utc {};
  // tm_year counts from 1900, so 80 to 207 is the range the format holds, and a failed conversion
  // also takes the minimum. For example, 10:30:45 packs as 10 << 11 | 30 << 5 | 22.
  if (gmtime_r(&time, &utc) == nullptr || utc.tm_year < 80) return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00
  if (utc.tm_year > 207) return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  const uint32_t date = static_cast<uint32_t>((utc.tm_year - 80) << 9 | (utc.tm_mon + 1) << 5 | utc.tm_mday);
  const uint32_t clock = static_cast<uint32_t>(utc.tm_hour << 11 | utc.tm_min << 5 | utc.tm_sec / 2);
  return date << 16 | clock;
}

time_t CreationTime(int fd, const struct stat& info) {
  struct statx extended {};
  // AT_EMPTY_PATH with an empty path queries fd itself, and stx_mask shows whether the file system
  // supplied a birth time.
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &extended) == 0 && (extended.stx_mask & STATX_BTIME) != 0) {
    return static_cast<time_t>(extended.stx_btime.tv_sec);
  }
  return info.st_ctime;
}

std::string LocalTimestampField(const struct stat& info, time_t created) {
  const uint32_t times[] = {UnixSeconds32(info.st_mtime), UnixSeconds32(info.st_atime), UnixSeconds32(created)};
  return TimestampField(times, 3);
}

std::string CentralTimestampField(const struct stat& info) {
  const uint32_t times[] = {UnixSeconds32(info.st_mtime)};
  return TimestampField(times, 1);
}

uint32_t ExternalAttributes(const struct stat& info) {
  // Only the owner's write bit matters: mode 0644 gives S_IFREG | 0600, which is 0x81800020
  // overall, and 0444 gives 0x81000021.
  const bool readOnly = (info.st_mode & S_IWUSR) == 0;
  const uint32_t unixMode = S_IFREG | (readOnly ? S_IRUSR : S_IRUSR | S_IWUSR);
  return unixMode << 16 | kDosArchive | (readOnly ? kDosReadOnly : 0);
}
