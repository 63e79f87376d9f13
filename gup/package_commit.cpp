// Passes 2 and 3 of an update, all or nothing across a crash. The journal is synced before the
// first change; then
//   1. the folders the install needs are made;
//   2. each installed object to be replaced gets a second name in the kept folder (a hard link),
//      and the kept folders are synced;
//   3. each staged file is renamed over its path, and the folders it went to are synced;
//   4. "committed" is appended to the journal and synced;
//   5. clean-up: the staging and kept folders go, then the journal.
// Why a link and then a rename over the path: rename(2) replaces a name atomically, so the core
// module's path names a whole file, old or new, at every moment of the install. Moving the old
// file aside first would leave a moment without any core module. Where no link can be made (a
// folder in the way, a file system without hard links) the object is moved aside instead; the
// recovery at every start, which runs before the core module loads, covers that moment.
//
// Undoing needs only the journal and the kept folder, never the staging folder: an entry that
// replaced something gets its kept object renamed back over its path (a kept object that is gone
// was put back already), an entry that replaced nothing is removed. Both can be repeated, so an
// undo that a crash interrupts is simply undone again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "gup/disk_steps.h"
#include "gup/folder_beneath.h"
#include "gup/package_extract.h"

namespace {

enum class FolderPlan { Reachable, Blocked, Failed };

// Which levels of `folder` below the root the install must make (each appended to *made once),
// or whether a link or a file stands in the way.
FolderPlan PlanFolder(FolderCache* root, const std::string& folder, std::set<std::string>* planned,
                      std::vector<std::string>* made) {
  for (size_t start = 0; start < folder.size();) {
    size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    const std::string level = folder.substr(0, end);
    start = end + 1;
    if (planned->count(level) != 0 || CachedFolder(root, level, false) >= 0) continue;
    if (errno == ELOOP || errno == ENOTDIR) return FolderPlan::Blocked;
    if (errno != ENOENT) return FolderPlan::Failed;
    planned->insert(level);
    made->push_back(level);
  }
  return FolderPlan::Reachable;
}

// Decides how one staged file is installed, before anything changes. False with *reason on a
// failure; a skipped file returns true and is listed in the journal.
bool PlanFile(FolderCache* root, const std::string& path, std::set<std::string>* planned, InstallJournal* journal,
              std::string* reason) {
  std::string folder, name;
  SplitRelativePath(path, &folder, &name);
  const FolderPlan plan = PlanFolder(root, folder, planned, &journal->madeFolders);
  if (plan == FolderPlan::Blocked) {
    journal->skipped.push_back({path, "would pass through a symbolic link or a file"});
    return true;
  }
  if (plan == FolderPlan::Failed) {
    *reason = path + " cannot be placed in the plug-in folder";
    return false;
  }
  struct stat installed;
  bool exists = false;
  if (folder.empty() || planned->count(folder) == 0) {
    const int to = CachedFolder(root, folder, false);
    exists = to >= 0 && fstatat(to, name.c_str(), &installed, AT_SYMLINK_NOFOLLOW) == 0;
  }
  if (exists && S_ISLNK(installed.st_mode)) {
    journal->skipped.push_back({path, "would replace a symbolic link"});
    return true;
  }
  // The host cannot replace a read-only file either: it stays, as it would there.
  if (exists && S_ISREG(installed.st_mode) && (installed.st_mode & S_IWUSR) == 0) {
    journal->skipped.push_back({path, "replaces a read-only file, which is kept"});
    return true;
  }
  journal->steps.push_back({path, exists});
  return true;
}

bool PlanInstall(int rootFd, const StagedPackage& staged, InstallJournal* journal, std::string* reason) {
  FolderCache root(rootFd);
  std::set<std::string> planned;
  for (const StagedItem& item : staged.items) {
    if (!item.folder) {
      if (!PlanFile(&root, item.path, &planned, journal, reason)) return false;
      continue;
    }
    const FolderPlan plan = PlanFolder(&root, item.path, &planned, &journal->madeFolders);
    if (plan == FolderPlan::Blocked)
      journal->skipped.push_back({item.path, "would pass through a symbolic link or a file"});
    if (plan == FolderPlan::Failed) {
      *reason = item.path + " cannot be made as a folder";
      return false;
    }
  }
  return true;
}

std::string ParentOf(const std::string& relative) {
  std::string folder, name;
  SplitRelativePath(relative, &folder, &name);
  return folder;
}

bool SyncFolders(FolderCache* root, const std::set<std::string>& folders) {
  for (const std::string& folder : folders) {
    const int fd = CachedFolder(root, folder, false);
    if (fd < 0 || !SyncOpen(fd)) return false;
  }
  return true;
}

bool MakeFolders(FolderCache* root, const InstallJournal& journal, std::string* reason) {
  for (const std::string& made : journal.madeFolders) {
    std::string folder, name;
    SplitRelativePath(made, &folder, &name);
    const int parent = CachedFolder(root, folder, false);
    AnnounceStep("make a folder");
    if (parent < 0 || mkdirat(parent, name.c_str(), 0755) != 0) {
      *reason = made + " cannot be made as a folder";
      return false;
    }
  }
  return true;
}

bool KeepReplacedFiles(FolderCache* root, FolderCache* kept, const InstallJournal& journal, std::string* reason) {
  std::set<std::string> keptFolders = {""};
  for (const InstallStep& step : journal.steps) {
    if (!step.hadOld) continue;
    std::string folder, name;
    SplitRelativePath(step.path, &folder, &name);
    for (std::string level = folder; !level.empty(); level = ParentOf(level)) keptFolders.insert(level);
    const int from = CachedFolder(root, folder, false);
    const int to = CachedFolder(kept, folder, true);
    struct stat installed;
    if (from < 0 || to < 0 || fstatat(from, name.c_str(), &installed, AT_SYMLINK_NOFOLLOW) != 0) {
      *reason = step.path + " cannot be moved aside";
      return false;
    }
    AnnounceStep("link an installed file into the kept folder");
    if (S_ISREG(installed.st_mode) && linkat(from, name.c_str(), to, name.c_str(), 0) == 0) continue;
    AnnounceStep("move an installed object into the kept folder");
    if (renameat(from, name.c_str(), to, name.c_str()) != 0) {
      *reason = step.path + " cannot be moved aside";
      return false;
    }
  }
  if (!SyncFolders(kept, keptFolders)) {
    *reason = "the kept folder cannot be written to the disk";
    return false;
  }
  return true;
}

bool PutStagedFilesInPlace(FolderCache* root, FolderCache* staging, const InstallJournal& journal,
                           std::string* reason) {
  std::set<std::string> touched;
  for (const InstallStep& step : journal.steps) {
    std::string folder, name;
    SplitRelativePath(step.path, &folder, &name);
    touched.insert(folder);
    const int from = CachedFolder(staging, folder, false);
    const int to = CachedFolder(root, folder, false);
    AnnounceStep("put a new file in place");
    if (from < 0 || to < 0 || renameat(from, name.c_str(), to, name.c_str()) != 0) {
      *reason = step.path + " cannot be put in place";
      return false;
    }
  }
  for (const std::string& made : journal.madeFolders) touched.insert(ParentOf(made));
  if (!SyncFolders(root, touched)) {
    *reason = "the plug-in folder cannot be written to the disk";
    return false;
  }
  return true;
}

// Takes every step of the journal back, in reverse; keptFd -1 when the kept folder is gone
// (removed only after every kept object was put back).
bool RollBack(int rootFd, int keptFd, const InstallJournal& journal) {
  FolderCache root(rootFd), kept(keptFd);
  bool ok = true;
  std::set<std::string> touched;
  for (auto step = journal.steps.rbegin(); step != journal.steps.rend(); ++step) {
    std::string folder, name;
    SplitRelativePath(step->path, &folder, &name);
    const int to = CachedFolder(&root, folder, false);
    if (to < 0) {
      // A made folder that is gone took no file of the install with it: only empty ones go.
      ok = ok && !step->hadOld && errno == ENOENT;
      continue;
    }
    touched.insert(folder);
    if (!step->hadOld) {
      AnnounceStep("remove a new file");
      if (unlinkat(to, name.c_str(), 0) != 0 && errno != ENOENT) ok = false;
      continue;
    }
    if (keptFd < 0) continue;
    const int from = CachedFolder(&kept, folder, false);
    struct stat keptObject;
    if (from < 0 || fstatat(from, name.c_str(), &keptObject, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) ok = false;
      continue;
    }
    if (S_ISDIR(keptObject.st_mode)) {
      // A folder cannot be renamed over the new file that replaced it.
      AnnounceStep("remove a new file");
      if (unlinkat(to, name.c_str(), 0) != 0 && errno != ENOENT) ok = false;
    }
    // When the path still names the kept file itself (it was never replaced), this does nothing.
    AnnounceStep("put a kept object back");
    if (renameat(from, name.c_str(), to, name.c_str()) != 0) ok = false;
  }
  if (!SyncFolders(&root, touched)) ok = false;
  std::set<std::string> parents;
  for (auto made = journal.madeFolders.rbegin(); made != journal.madeFolders.rend(); ++made) {
    std::string folder, name;
    SplitRelativePath(*made, &folder, &name);
    const int parent = CachedFolder(&root, folder, false);
    if (parent < 0) continue;
    // Only when empty again: anything else put there since stays.
    AnnounceStep("remove a made folder");
    if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0) parents.insert(folder);
  }
  for (const std::string& folder : parents) {
    // Opened anew: a parent that the install made too is gone as well.
    Fd parent{OpenFolderBeneath(rootFd, folder, false, nullptr)};
    if (parent.fd >= 0 ? !SyncOpen(parent.fd) : errno != ENOENT) ok = false;
  }
  return ok;
}

// Removes the staging and kept folders, then the journal. Any of them may be gone already.
bool CleanUp(StagedPackage* staged, InstallJournal* journal) {
  std::string parentPath, rootName;
  SplitFolderPath(staged->root, &parentPath, &rootName);
  Fd parent{OpenFolder(parentPath)};
  if (parent.fd < 0) return false;
  for (const std::string* folder : {&staged->stagingFolder, &journal->keptFolder}) {
    std::string ignored, name;
    SplitFolderPath(*folder, &ignored, &name);
    if (!folder->empty() && !RemoveTreeAt(parent.fd, name)) return false;
  }
  staged->stagingFolder.clear();
  journal->keptFolder.clear();
  if (journal->path.empty()) return true;
  std::string ignored, name;
  SplitFolderPath(journal->path, &ignored, &name);
  AnnounceStep("remove the journal");
  if (unlinkat(parent.fd, name.c_str(), 0) != 0 && errno != ENOENT) return false;
  journal->path.clear();
  return SyncOpen(parent.fd);
}

}  // namespace

bool CommitStagedPackage(StagedPackage* staged, InstallJournal* journal, std::string* reason) {
  *journal = InstallJournal{};
  Fd root{OpenFolder(staged->root)};
  Fd staging{OpenFolder(staged->stagingFolder)};
  if (root.fd < 0 || staging.fd < 0) {
    *reason = "the plug-in folder cannot be opened";
    return false;
  }
  if (!PlanInstall(root.fd, *staged, journal, reason)) return false;
  AnnounceStep("make the kept folder");
  journal->keptFolder = MakeSiblingFolder(staged->root, "kept");
  Fd kept{journal->keptFolder.empty() ? -1 : OpenFolder(journal->keptFolder)};
  if (kept.fd < 0) {
    *reason = "no kept folder can be made next to the plug-in folder";
    CleanUp(staged, journal);
    return false;
  }
  // One sync for all the staged files: an fsync per file costs a disk flush each (3 ms on a
  // virtual disk, a minute for 20,000 files).
  if (!SyncFileSystem(staging.fd) || !WriteJournal(*staged, journal)) {
    *reason = "the update's journal cannot be written next to the plug-in folder";
    CleanUp(staged, journal);
    return false;
  }
  FolderCache rootFolders(root.fd), keptFolders(kept.fd), stagingFolders(staging.fd);
  if (MakeFolders(&rootFolders, *journal, reason) && KeepReplacedFiles(&rootFolders, &keptFolders, *journal, reason) &&
      PutStagedFilesInPlace(&rootFolders, &stagingFolders, *journal, reason)) {
    if (MarkJournal(journal, JournalMark::Committed)) return true;
    *reason = "the update's journal cannot be marked committed";
    // The mark may have reached the disk all the same: take the install back as a committed one.
    journal->mark = JournalMark::Committed;
  }
  UndoInstall(staged, journal);
  return false;
}

bool UndoInstall(StagedPackage* staged, InstallJournal* journal) {
  if (journal->path.empty()) return CleanUp(staged, journal);
  if (journal->mark == JournalMark::Committed && !MarkJournal(journal, JournalMark::Undoing)) return false;
  Fd root{OpenFolder(staged->root)};
  if (root.fd < 0) return false;
  Fd kept;
  if (!journal->keptFolder.empty()) {
    kept.fd = OpenFolder(journal->keptFolder);
    if (kept.fd < 0 && errno != ENOENT) return false;
  }
  return RollBack(root.fd, kept.fd, *journal) && CleanUp(staged, journal);
}

bool FinishInstall(StagedPackage* staged, InstallJournal* journal) {
  // Only a committed install may lose its kept files.
  if (!journal->path.empty() && journal->mark != JournalMark::Committed) return UndoInstall(staged, journal);
  return CleanUp(staged, journal);
}
