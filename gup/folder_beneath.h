// Folders and files below a root folder, reached one level at a time without following any
// symbolic link: a link planted in the plug-in folder cannot send a write elsewhere.
#pragma once

#include <map>
#include <string>
#include <vector>

// Opens the folder `relative` ('/' separated, already checked by SafeRelativePath; empty means
// the root itself) below the folder open as rootFd. With create, missing levels are made (mode
// 0755) and their relative paths appended to *created, outermost first. -1 with errno set when
// a level is missing, is a link (ELOOP or ENOTDIR) or cannot be made. The caller closes the fd.
int OpenFolderBeneath(int rootFd, const std::string& relative, bool create, std::vector<std::string>* created);

// Folders below one root, each opened (OpenFolderBeneath) on first use and kept open while the
// cache lives: a pass over 20,000 files in 40 folders opens 40 folders, not 20,000.
struct FolderCache {
  int rootFd = -1;
  std::map<std::string, int> open;
  explicit FolderCache(int root) : rootFd(root) {}
  FolderCache(const FolderCache&) = delete;
  FolderCache& operator=(const FolderCache&) = delete;
  ~FolderCache();
};
// The folder `relative` below the cache's root, as OpenFolderBeneath opens it (with errno set on
// failure, which is not kept); the cache owns the descriptor.
int CachedFolder(FolderCache* cache, const std::string& relative, bool create);

// "a/b/c.dll" -> "a/b" and "c.dll"; "c.dll" -> "" and "c.dll".
void SplitRelativePath(const std::string& path, std::string* folder, std::string* name);

// A fresh folder next to `folder` (same parent, so renames between them stay on one file
// system), named ".<name>.<purpose>-XXXXXX"; empty when it cannot be made.
std::string MakeSiblingFolder(const std::string& folder, const std::string& purpose);

// Removes a folder tree this code made; links inside are removed, never followed.
void RemoveTree(const std::string& folder);
