// What the extraction reads from an entry's central-directory header: its name, attributes and
// times, turned into the host's forms.
#include <ctime>

#include "base/text.h"
#include "gup/package_extract.h"

namespace {

// Seconds between 1601-01-01 and 1970-01-01, and file-time units per second.
constexpr int64_t kEpochDifference = 11644473600;
constexpr int64_t kUnitsPerSecond = 10000000;

// Host systems whose external attributes are Windows attribute bits.
bool CarriesWindowsAttributes(int hostSystem) {
  return hostSystem == 0 || hostSystem == 7 || hostSystem == 11 || hostSystem == 14;
}

// Drops everything up to and including the first occurrence of `step`; false when absent.
bool DropThrough(std::wstring* name, const wchar_t* step) {
  const size_t at = name->find(step);
  if (at == std::wstring::npos) return false;
  name->erase(0, at + 4);
  return true;
}

bool ApplyOneCleaningRule(std::wstring* name) {
  if (name->size() >= 2 && (*name)[1] == L':') {
    name->erase(0, 2);
    return true;
  }
  if (!name->empty() && ((*name)[0] == L'\\' || (*name)[0] == L'/')) {
    name->erase(0, 1);
    return true;
  }
  return DropThrough(name, L"\\..\\") || DropThrough(name, L"\\../") || DropThrough(name, L"/../") ||
         DropThrough(name, L"/..\\");
}

int32_t ReadInt32(const unsigned char* bytes) {
  const uint32_t value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t{bytes[3]} << 24);
  return static_cast<int32_t>(value);
}

}  // namespace

std::wstring CleanEntryName(std::wstring name) {
  while (ApplyOneCleaningRule(&name)) {
  }
  return name;
}

std::string SafeRelativePath(const std::wstring& cleanedName) {
  if (cleanedName.empty() || cleanedName.size() > kMaxEntryNameUnits) return {};
  if (cleanedName[0] == L'/' || cleanedName[0] == L'\\') return {};
  std::wstring path;
  size_t start = 0;
  while (start <= cleanedName.size()) {
    size_t end = cleanedName.find_first_of(L"/\\", start);
    if (end == std::wstring::npos) end = cleanedName.size();
    const std::wstring step = cleanedName.substr(start, end - start);
    start = end + 1;
    if (step.empty() || step == L".") continue;
    if (step == L".." || step.find(L'\0') != std::wstring::npos) return {};
    if (!path.empty()) path += L'/';
    path += step;
  }
  return WideToUtf8(path);
}

uint32_t EntryAttributes(uint32_t externalAttributes, int hostSystem) {
  if (CarriesWindowsAttributes(hostSystem)) {
    return externalAttributes &
           (kAttributeReadOnly | kAttributeHidden | kAttributeSystem | kAttributeDirectory | kAttributeArchive);
  }
  uint32_t attributes = kAttributeArchive;
  if ((externalAttributes & 0x00800000) == 0) attributes |= kAttributeReadOnly;
  if ((externalAttributes & 0x40000000) != 0) attributes |= kAttributeDirectory;
  return attributes;
}

uint64_t UnixTimeToFileTime(int64_t seconds) {
  return static_cast<uint64_t>((seconds + kEpochDifference) * kUnitsPerSecond);
}

uint64_t DosDateTimeToFileTime(uint32_t dosDateTime) {
  const uint32_t date = dosDateTime >> 16, time = dosDateTime & 0xFFFF;
  std::tm local{};
  local.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
  local.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  local.tm_mday = static_cast<int>(date & 0x1F);
  local.tm_hour = static_cast<int>((time >> 11) & 0x1F);
  local.tm_min = static_cast<int>((time >> 5) & 0x3F);
  local.tm_sec = static_cast<int>(time & 0x1F) * 2;
  local.tm_isdst = -1;  // the zone's own rule for that date
  const std::time_t utc = std::mktime(&local);
  // A field the C library cannot place (month 0 or 13) reads as the start of the DOS epoch.
  if (utc == static_cast<std::time_t>(-1)) return UnixTimeToFileTime(315532800);
  return UnixTimeToFileTime(utc);
}

void ApplyExtendedTimes(const unsigned char* extra, size_t size, PackageEntryInfo* entry) {
  size_t at = 0;
  while (at + 4 <= size) {
    const unsigned id = extra[at] | (extra[at + 1] << 8);
    const size_t blockSize = extra[at + 2] | (extra[at + 3] << 8);
    const size_t data = at + 4;
    const size_t end = data + blockSize <= size ? data + blockSize : size;  // a cut block reads to the field's end
    if (id != 0x5455) {
      at = data + blockSize;
      continue;
    }
    if (data >= end) return;
    const unsigned flags = extra[data];
    size_t next = data + 1;
    uint64_t* targets[3] = {&entry->lastWriteTime, &entry->lastAccessTime, &entry->creationTime};
    for (int bit = 0; bit < 3; ++bit) {
      if ((flags & (1u << bit)) == 0) continue;
      if (next + 4 > end) return;
      *targets[bit] = UnixTimeToFileTime(ReadInt32(extra + next));
      next += 4;
    }
    return;
  }
}
