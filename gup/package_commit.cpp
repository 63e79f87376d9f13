// Passes 2 and 3 of an update: staged files replace the installed ones by rename, the replaced
// ones kept aside so the install can be undone until the new core module has loaded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "gup/folder_beneath.h"
#include "gup/package_extract.h"

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

int OpenFolder(const std::string& path) { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// Puts one staged file in place. False with *reason on a failure; a skipped file returns true
// and is listed in the journal.
bool InstallFile(int rootFd, int stagingFd, StagedPackage* staged, InstallJournal* journal, const std::string& path,
                 std::string* reason) {
  std::string folder, name;
  SplitRelativePath(path, &folder, &name);
  Fd from{OpenFolderBeneath(stagingFd, folder, false, nullptr)};
  Fd to{OpenFolderBeneath(rootFd, folder, true, &journal->madeFolders)};
  if (from.fd < 0 || to.fd < 0) {
    if (to.fd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
      journal->skipped.push_back({path, "would pass through a symbolic link or a file"});
      return true;
    }
    *reason = path + " cannot be placed in the plug-in folder";
    return false;
  }
  struct stat installed;
  const bool exists = fstatat(to.fd, name.c_str(), &installed, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && S_ISLNK(installed.st_mode)) {
    journal->skipped.push_back({path, "would replace a symbolic link"});
    return true;
  }
  // The host cannot replace a read-only file either: it stays, as it would there.
  if (exists && S_ISREG(installed.st_mode) && (installed.st_mode & S_IWUSR) == 0) {
    journal->skipped.push_back({path, "replaces a read-only file, which is kept"});
    return true;
  }
  if (exists) {
    if (journal->keptFolder.empty()) journal->keptFolder = MakeSiblingFolder(staged->root, "kept");
    Fd keptRoot{journal->keptFolder.empty() ? -1 : OpenFolder(journal->keptFolder)};
    Fd kept{keptRoot.fd < 0 ? -1 : OpenFolderBeneath(keptRoot.fd, folder, true, nullptr)};
    if (kept.fd < 0 || renameat(to.fd, name.c_str(), kept.fd, name.c_str()) != 0) {
      *reason = path + " cannot be moved aside";
      return false;
    }
  }
  if (renameat(from.fd, name.c_str(), to.fd, name.c_str()) != 0) {
    // Put back at once what was just moved aside: the journal does not hold this step.
    if (exists) {
      Fd keptRoot{OpenFolder(journal->keptFolder)};
      Fd kept{keptRoot.fd < 0 ? -1 : OpenFolderBeneath(keptRoot.fd, folder, false, nullptr)};
      if (kept.fd >= 0) renameat(kept.fd, name.c_str(), to.fd, name.c_str());
    }
    *reason = path + " cannot be put in place";
    return false;
  }
  journal->steps.push_back({path, exists});
  return true;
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
  for (const StagedItem& item : staged->items) {
    bool ok = true;
    if (item.folder) {
      Fd made{OpenFolderBeneath(root.fd, item.path, true, &journal->madeFolders)};
      if (made.fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR) {
          journal->skipped.push_back({item.path, "would pass through a symbolic link or a file"});
        } else {
          *reason = item.path + " cannot be made as a folder";
          ok = false;
        }
      }
    } else {
      ok = InstallFile(root.fd, staging.fd, staged, journal, item.path, reason);
    }
    if (!ok) {
      UndoInstall(staged, journal);
      return false;
    }
  }
  return true;
}

bool UndoInstall(StagedPackage* staged, InstallJournal* journal) {
  Fd root{OpenFolder(staged->root)};
  Fd staging{OpenFolder(staged->stagingFolder)};
  Fd keptRoot{journal->keptFolder.empty() ? -1 : OpenFolder(journal->keptFolder)};
  if (root.fd < 0 || staging.fd < 0) return false;
  bool ok = true;
  for (auto step = journal->steps.rbegin(); step != journal->steps.rend(); ++step) {
    std::string folder, name;
    SplitRelativePath(step->path, &folder, &name);
    Fd to{OpenFolderBeneath(root.fd, folder, false, nullptr)};
    Fd back{OpenFolderBeneath(staging.fd, folder, true, nullptr)};
    // The new file goes back to the staging folder (removed with it), the kept one returns.
    if (to.fd < 0 || back.fd < 0 || renameat(to.fd, name.c_str(), back.fd, name.c_str()) != 0) {
      ok = false;
      continue;
    }
    if (!step->hadOld) continue;
    Fd kept{keptRoot.fd < 0 ? -1 : OpenFolderBeneath(keptRoot.fd, folder, false, nullptr)};
    if (kept.fd < 0 || renameat(kept.fd, name.c_str(), to.fd, name.c_str()) != 0) ok = false;
  }
  journal->steps.clear();
  for (auto made = journal->madeFolders.rbegin(); made != journal->madeFolders.rend(); ++made) {
    // Only folders the install made, and only when empty again.
    unlinkat(root.fd, made->c_str(), AT_REMOVEDIR);
  }
  journal->madeFolders.clear();
  return ok;
}

void RemoveStaging(StagedPackage* staged) {
  RemoveTree(staged->stagingFolder);
  staged->stagingFolder.clear();
}

void FinishInstall(StagedPackage* staged, InstallJournal* journal) {
  RemoveStaging(staged);
  RemoveTree(journal->keptFolder);
  journal->keptFolder.clear();
}

bool ExtractPackage(const std::string& packagePath, const std::string& root, const ExtractOptions& options,
                    ExtractReport* report) {
  *report = ExtractReport{};
  StagedPackage staged;
  if (!StagePackage(packagePath, root, options, &staged, &report->reason)) return false;
  InstallJournal journal;
  const bool ok = CommitStagedPackage(&staged, &journal, &report->reason);
  report->skipped = staged.skipped;
  report->skipped.insert(report->skipped.end(), journal.skipped.begin(), journal.skipped.end());
  report->installed = journal.steps.size();
  FinishInstall(&staged, &journal);
  return ok;
}
