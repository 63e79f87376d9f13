/*
 * Provides descriptor helpers and the disk-changing steps used by the install. Every step that
 * changes the disk calls AnnounceStep first, and AnnounceStep passes the step's name to the one
 * hook pointer shared through this file. SplitFolderPath and OpenFolder prepare the descriptors
 * that the sync and removal steps act on.
 */
#include "gup/disk_steps.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "gup/folder_beneath.h"

namespace {
InstallStepHook stepHook = nullptr;
}  // namespace

void SetInstallStepHook(InstallStepHook hook) { stepHook = hook; }

void AnnounceStep(const char* step) {
  if (stepHook != nullptr) stepHook(step);
}

Fd::~Fd() {
  if (fd >= 0) close(fd);
}

int OpenFolder(const std::string& path) { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

void SplitFolderPath(const std::string& path, std::string* parent, std::string* name) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const size_t slash = trimmed.rfind('/');
  // "plugins" gives "." and "plugins"; "/plugins" gives "/" and "plugins".
  if (slash == std::string::npos) {
    *parent = ".";
    *name = trimmed;
  } else {
    *parent = slash == 0 ? "/" : trimmed.substr(0, slash);
    *name = trimmed.substr(slash + 1);
  }
}

bool SyncOpen(int fd) {
  AnnounceStep("sync");
  return fsync(fd) == 0;
}

bool SyncFolderBeneath(int rootFd, const std::string& relative) {
  Fd folder{OpenFolderBeneath(rootFd, relative, false, nullptr)};
  return folder.fd >= 0 && SyncOpen(folder.fd);
}

bool SyncFileSystem(int fd) {
  AnnounceStep("sync the file system");
  return syncfs(fd) == 0;
}

bool RemoveTreeAt(int parentFd, const std::string& name) {
  struct stat info;
  // A missing entry counts as removed. With AT_SYMLINK_NOFOLLOW, a link is treated as a plain
  // entry and removed itself.
  if (fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (S_ISDIR(info.st_mode)) {
    const int opened = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0) return false;
    // fdopendir owns the descriptor from here; closedir closes it.
    DIR* folder = fdopendir(opened);
    if (folder == nullptr) {
      close(opened);
      return false;
    }
    // Names are gathered first so that no entry is removed while readdir is still walking the
    // folder.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder)) {
      const std::string child = entry->d_name;
      if (child != "." && child != "..") names.push_back(child);
    }
    bool ok = true;
    // The call comes before `&& ok`, so every child is still tried after one fails.
    for (const std::string& child : names) ok = RemoveTreeAt(dirfd(folder), child) && ok;
    closedir(folder);
    if (!ok) return false;
  }
  AnnounceStep("remove");
  // A folder needs AT_REMOVEDIR. ENOENT is accepted here too, as the entry is gone either way.
  return unlinkat(parentFd, name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) == 0 || errno == ENOENT;
}
