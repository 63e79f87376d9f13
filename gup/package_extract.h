// Unpacking an update package (a ZIP archive) over the plug-in folder, all or nothing, also
// across a crash or a power cut.
//
// The work runs in three passes so that a bad package never touches the installed plug-in:
//   1. StagePackage: check the archive's bounds, then unpack every entry into a fresh staging
//      folder next to the plug-in folder (same file system, so installing is a rename). An entry
//      whose data fail (CRC-32, size, inflate, an unknown method, encryption) refuses the whole
//      package; unsafe names are skipped one by one.
//   2. CommitStagedPackage: a journal listing every change is synced to disk beside the plug-in
//      folder; each installed file to be replaced gets a second name in a kept folder, each staged
//      file is renamed over its path, and the journal is marked committed.
//   3. FinishInstall keeps the new files (the staging and kept folders and the journal go),
//      UndoInstall puts the kept files back (when the new core module does not load).
// A start that finds a journal (RecoverInterruptedInstall) completes a committed install and
// undoes any other, so the folder is wholly old or wholly new whenever the core module loads.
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
  bool hadOld = false;  // an installed object is replaced (and kept aside until the install ends)
};

enum class JournalMark {
  None,       // files may be on their way in: a crash is undone
  Committed,  // every new file is in place: a crash is completed
  Undoing,    // a committed install is being taken back: a crash is undone
};

// An install's plan, on disk (install_journal.cpp) from before its first change until its end.
struct InstallJournal {
  std::string path;                      // the journal file; empty until written, and once removed
  std::string keptFolder;                // next to the root; empty until made
  std::vector<InstallStep> steps;        // files put in place, in order
  std::vector<std::string> madeFolders;  // folders created below the root, outermost first
  JournalMark mark = JournalMark::None;
  std::vector<SkippedEntry> skipped;  // items left out while installing (not on disk)
};

// Puts every staged item into the root, keeping what it replaces, and marks the journal
// committed. An installed file without write permission is left as it is (skipped), like a link
// in the way. False with *reason when a step fails: everything done so far is undone and cleared
// away before returning (should the undo itself fail, the journal stays for the recovery).
bool CommitStagedPackage(StagedPackage* staged, InstallJournal* journal, std::string* reason);

// Puts the kept files back, removes what the install added, then the staging and kept folders
// and the journal. False when a step fails: the journal then stays, marked so that the next
// recovery finishes the undo.
bool UndoInstall(StagedPackage* staged, InstallJournal* journal);

// Removes the staging and kept folders, then the journal: the installed files stay. An install
// that was not committed is undone instead. False when a removal fails (the next recovery
// finishes it).
bool FinishInstall(StagedPackage* staged, InstallJournal* journal);

// --- install_journal.cpp: the journal on disk ---

// "<parent>/.<root name>.update-journal": beside the root, where a start looks for it.
std::string JournalPath(const std::string& root);
// The journal's text up to its "end" line (marks are appended after it).
std::string JournalText(const StagedPackage& staged, const InstallJournal& journal);
// The install a journal's text describes, its folders and paths below `root`'s parent and the
// last whole mark in journal->mark. False when the text is not a whole journal, or names a
// folder that is not one of the install's own or a path that is not clean.
bool ParseJournal(const std::string& root, const std::string& text, StagedPackage* staged, InstallJournal* journal);
// Writes and syncs the journal under a draft name, renames it into place and syncs the folder.
// False when it cannot, or when a journal is there already.
bool WriteJournal(const StagedPackage& staged, InstallJournal* journal);
// Appends a mark and syncs it.
bool MarkJournal(InstallJournal* journal, JournalMark mark);

// --- install_recovery.cpp: after a crash ---

// Holds the root's update lock (an flock on the folder) while it lives: one install or
// recovery at a time, whichever process runs it.
struct InstallLock {
  int fd = -1;
  InstallLock() = default;
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;
  ~InstallLock();
};
// Waits for the lock. False when the root cannot be opened.
bool LockPluginFolder(const std::string& root, InstallLock* lock);

enum class RecoveryResult {
  NothingToDo,  // no journal (staging and kept folders left over are removed all the same)
  Completed,    // a committed install was finished: the new files stay
  Undone,       // an install was taken back: the folder is as before it
  Failed,       // a step failed or the journal is damaged: it stays, for the next start
};

// Completes or undoes an install that a crash interrupted in `root`, from its journal; then
// removes staging and kept folders that no journal needs. Run with the root's lock held. Safe to
// interrupt: the next run ends the same way.
RecoveryResult RecoverInterruptedInstall(const std::string& root);

// --- all three, for callers that load nothing in between ---

struct ExtractReport {
  std::string reason;  // why the package was refused; empty on success
  std::vector<SkippedEntry> skipped;
  size_t installed = 0;  // items put in place
};

// Under the root's lock: recover an interrupted install, then stage, commit and finish. True
// when the package was installed (entries may have been skipped); false with report->reason when
// nothing was changed.
bool ExtractPackage(const std::string& packagePath, const std::string& root, const ExtractOptions& options,
                    ExtractReport* report);
