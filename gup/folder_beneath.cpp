/*
 * Opens folders below a root descriptor one path level at a time. Descending with openat and
 * O_NOFOLLOW means no level can be a link. FolderCache keeps those descriptors keyed by relative
 * path, so repeated lookups reuse one open folder. The remaining helpers split paths and make or
 * remove temporary sibling folders.
 */
#include "gup/folder_beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

int OpenFolderBeneath(int rootFd, const std::string& relative, bool create, std::vector<std::string>* created) {
  // Working on a duplicate lets each level close `current` without ever closing the caller's root.
  // An empty path skips the loop and returns this duplicate.
  int current = fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
  if (current < 0) return -1;
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    // "a/b" is walked as "a", then "b".
    const std::string level = relative.substr(start, end - start);
    start = end + 1;
    // O_NOFOLLOW refuses a link at this level; O_DIRECTORY refuses anything but a folder.
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = openat(current, level.c_str(), kFlags);
    if (next < 0 && errno == ENOENT && create) {
      if (mkdirat(current, level.c_str(), 0755) == 0 && created != nullptr) {
        // A level is recorded only when this call made it: with "a" missing, "a/b" records "a",
        // then "a/b".
        created->push_back(relative.substr(0, end));
      }
      next = openat(current, level.c_str(), kFlags);
    }
    // Saving errno keeps close from overwriting the reason for the failed open.
    const int saved = errno;
    close(current);
    errno = saved;
    if (next < 0) return -1;
    current = next;
  }
  return current;
}

FolderCache::~FolderCache() {
  for (const auto& entry : open) close(entry.second);
}

int CachedFolder(FolderCache* cache, const std::string& relative, bool create) {
  const auto found = cache->open.find(relative);
  if (found != cache->open.end()) return found->second;
  const int fd = OpenFolderBeneath(cache->rootFd, relative, create, nullptr);
  // Failures are not stored, so a later call tries the open again.
  if (fd >= 0) cache->open[relative] = fd;
  return fd;
}

void SplitRelativePath(const std::string& path, std::string* folder, std::string* name) {
  const size_t slash = path.rfind('/');
  *folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string MakeSiblingFolder(const std::string& folder, const std::string& purpose) {
  const std::filesystem::path path(folder);
  std::filesystem::path parent = path.parent_path();
  if (parent.empty()) parent = ".";
  // For example, "/x/plugins" with purpose "stage" gives "/x/.plugins.stage-" followed by six
  // random characters.
  std::string pattern = (parent / ("." + path.filename().string() + "." + purpose + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

void RemoveTree(const std::string& folder) {
  // An empty path, which MakeSiblingFolder returns on failure, removes nothing.
  if (folder.empty()) return;
  std::error_code ignored;
  // remove_all removes links themselves; read-only files go too (the folder's mode decides).
  std::filesystem::remove_all(folder, ignored);
}
