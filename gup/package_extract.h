// Unpacking an update package (a ZIP archive) over the plug-in folder, all or nothing.
//
// The work runs in three passes so that a bad package never touches the installed plug-in:
//   1. StagePackage: check the archive's bounds, then unpack every entry into a fresh staging
//      folder next to the plug-in folder (same file system, so installing is a rename). An entry
//      whose data fail (CRC-32, size, inflate, an unknown method, encryption) refuses the whole
//      package; unsafe names are skipped one by one.
//   2. CommitStagedPackage: each staged file replaces the installed one by rename; the replaced
//      files are moved into a kept folder beside it, and every step is journalled.
//   3. FinishInstall keeps the new files (the kept ones are deleted), UndoInstall puts the kept
//      files back (when the new core module does not load).
// No step follows a symbolic link below the plug-in folder, and no name leaves it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Windows file attribute bits, as the package's entries carry them.
constexpr uint32_t kAttributeReadOnly = 0x01;
constexpr uint32_t kAttributeHidden = 0x02;
constexpr uint32_t kAttributeSystem = 0x04;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeArchive = 0x20;

// Names longer than this (in UTF-16 units) do not fit the host's path buffers: skipped.
constexpr size_t kMaxEntryNameUnits = 259;

// Bounded work: a package past any of these is refused before anything is written.
struct PackageLimits {
  uint64_t maxPackageBytes = uint64_t{1} << 30;   // the package file
  uint64_t maxUnpackedBytes = uint64_t{4} << 30;  // the sum of the entries' claimed sizes
  uint64_t maxCompressionRatio = 1000;            // claimed size over stored size, per entry
  uint64_t maxEntries = 65535;                    // the classic format's own limit
};

struct ExtractOptions {
  PackageLimits limits;
  // File names at the top of the plug-in folder that an update never replaces: the host
  // plug-in's own module stays mapped by the host while the update runs.
  std::vector<std::string> protectedNames;
};

// --- package_entry_info.cpp: one entry's information, from its central-directory header ---

struct PackageEntryInfo {
  int index = 0;              // position in the central directory
  std::wstring name;          // cleaned (CleanEntryName)
  uint32_t attributes = 0;    // Windows bits
  bool isLink = false;        // a Unix symbolic link entry
  bool isExecutable = false;  // a Unix entry with the owner's execute permission
  uint64_t creationTime = 0;  // 100-ns units since 1601-01-01 UTC
  uint64_t lastAccessTime = 0;
  uint64_t lastWriteTime = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  int method = 0;  // 0 stored, 8 deflated; anything else cannot be read
  bool encrypted = false;
};

// The stored name as the host reads it: drive prefixes ("C:"), leading separators and
// everything up to a "\..\", "\../", "/../" or "/..\" dropped, repeatedly, in that order.
// Note that a name may still climb afterwards ("a/../../b.txt" gives "../b.txt"): see
// SafeRelativePath.
std::wstring CleanEntryName(std::wstring name);

// The cleaned name as a path below the root with '/' separators, or empty when it must not be
// written: a ".." step left, an absolute name, no file name, a NUL, or longer than
// kMaxEntryNameUnits. "." steps and doubled separators are dropped.
std::string SafeRelativePath(const std::wstring& cleanedName);

// Windows attributes from the external attributes and the host system that made the entry
// (the upper byte of "version made by"): MS-DOS, NTFS and VFAT carry them directly; any other
// host (Unix) a mode in the upper 16 bits, read-only when the owner may not write.
uint32_t EntryAttributes(uint32_t externalAttributes, int hostSystem);

// MS-DOS date (upper 16 bits) and time (lower 16 bits) read as local time, as a UTC file time.
uint64_t DosDateTimeToFileTime(uint32_t dosDateTime);
// A Unix time (seconds since 1970 UTC) as a file time.
uint64_t UnixTimeToFileTime(int64_t seconds);

// Walks an extra field to its first "UT" (0x5455) block and takes the times it carries:
// modification -> last write, access -> last access, creation -> creation; a time that does
// not lie wholly inside the block is not read. Other blocks and malformed tails are ignored.
void ApplyExtendedTimes(const unsigned char* extra, size_t size, PackageEntryInfo* entry);

// --- package_stage.cpp: pass 1 ---

struct SkippedEntry {
  std::string name;    // the stored name as UTF-8 (or "#<index>" when it is not UTF-8)
  std::string reason;  // "climbs out of the plug-in folder", "is a symbolic link", ...
};

struct StagedItem {
  std::string path;  // relative, '/' separated
  bool folder = false;
};

struct StagedPackage {
  std::string root;               // the plug-in folder
  std::string stagingFolder;      // next to it; empty until made
  std::vector<StagedItem> items;  // in first-seen order, each path once
  std::vector<SkippedEntry> skipped;
  uint64_t unpackedBytes = 0;
};

// Unpacks every entry of the package into a new staging folder next to root. False with
// *reason (one line) when the package is refused or cannot be unpacked whole; the staging
// folder is then already removed and nothing else was written.
bool StagePackage(const std::string& packagePath, const std::string& root, const ExtractOptions& options,
                  StagedPackage* staged, std::string* reason);

// --- package_commit.cpp: passes 2 and 3 ---

struct InstallStep {
  std::string path;
  bool hadOld = false;  // an installed object was moved to the kept folder
};

struct InstallJournal {
  std::string keptFolder;                // next to the root; empty until needed
  std::vector<InstallStep> steps;        // files put in place, in order
  std::vector<std::string> madeFolders;  // folders created below the root, in order
  std::vector<SkippedEntry> skipped;     // items left out while installing
};

// Moves every staged item into the root, keeping what it replaces. An installed file without
// write permission is left as it is (skipped), like a link in the way. False with *reason when a
// step fails: everything done so far is undone before returning.
bool CommitStagedPackage(StagedPackage* staged, InstallJournal* journal, std::string* reason);

// Puts the kept files back and removes what the install added. False when any step of that
// fails (the plug-in folder may then be mixed).
bool UndoInstall(StagedPackage* staged, InstallJournal* journal);

// Removes the staging and kept folders: the installed files stay.
void FinishInstall(StagedPackage* staged, InstallJournal* journal);
// Removes the staging folder only.
void RemoveStaging(StagedPackage* staged);

// --- all three, for callers that load nothing in between ---

struct ExtractReport {
  std::string reason;  // why the package was refused; empty on success
  std::vector<SkippedEntry> skipped;
  size_t installed = 0;  // items put in place
};

// Stage, commit and finish. True when the package was installed (entries may have been
// skipped); false with report->reason when nothing was changed.
bool ExtractPackage(const std::string& packagePath, const std::string& root, const ExtractOptions& options,
                    ExtractReport* report);
