// What a start does before the core module loads: an install that a crash interrupted is
// completed when its journal says committed (every new file was in place) and undone otherwise.
// Either way ends with the same steps as a live install, so a crash during recovery leaves a
// journal that the next start recovers the same way.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "gup/disk_steps.h"
#include "gup/package_extract.h"

namespace {

bool ReadJournalFile(const std::string& path, std::string* text) {
  Fd file{open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (file.fd < 0) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(file.fd, buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) return true;
    text->append(buffer, static_cast<size_t>(n));
  }
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Staging and kept folders, and a journal draft, that no journal names any more: left by a crash
// while staging, before the journal was named, or while cleaning up.
void RemoveLeftovers(const std::string& root) {
  std::string parentPath, rootName;
  SplitFolderPath(root, &parentPath, &rootName);
  Fd parent{OpenFolder(parentPath)};
  DIR* listing = opendir(parentPath.c_str());
  if (parent.fd < 0 || listing == nullptr) {
    if (listing != nullptr) closedir(listing);
    return;
  }
  const std::string own = "." + rootName + ".";
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (StartsWith(name, own + "staging-") || StartsWith(name, own + "kept-") || name == own + "update-journal-new") {
      names.push_back(name);
    }
  }
  closedir(listing);
  for (const std::string& name : names) RemoveTreeAt(parent.fd, name);
}

}  // namespace

InstallLock::~InstallLock() {
  if (fd >= 0) close(fd);
}

bool LockPluginFolder(const std::string& root, InstallLock* lock) {
  lock->fd = OpenFolder(root);
  if (lock->fd < 0) return false;
  while (flock(lock->fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

RecoveryResult RecoverInterruptedInstall(const std::string& root) {
  std::string text;
  if (!ReadJournalFile(JournalPath(root), &text)) {
    if (errno != ENOENT) return RecoveryResult::Failed;
    RemoveLeftovers(root);
    return RecoveryResult::NothingToDo;
  }
  StagedPackage staged;
  InstallJournal journal;
  if (!ParseJournal(root, text, &staged, &journal)) return RecoveryResult::Failed;
  RecoveryResult result = RecoveryResult::Failed;
  if (journal.mark == JournalMark::Committed) {
    if (FinishInstall(&staged, &journal)) result = RecoveryResult::Completed;
  } else if (UndoInstall(&staged, &journal)) {
    result = RecoveryResult::Undone;
  }
  if (result != RecoveryResult::Failed) RemoveLeftovers(root);
  return result;
}
