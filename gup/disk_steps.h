// The steps by which an install and its recovery change the disk. Each is announced to the step
// hook before it runs, so a test can end the process between any two of them as a crash would.
#pragma once

#include <string>

// Called with the step's name before every change on disk (a link, a rename, a removal, a
// journal write, a folder made, a sync). Tests only; none by default.
using InstallStepHook = void (*)(const char* step);
void SetInstallStepHook(InstallStepHook hook);
void AnnounceStep(const char* step);

// An open descriptor, closed when it goes.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int opened) : fd(opened) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
};

int OpenFolder(const std::string& path);

// "/a/b/plugins" -> "/a/b" and "plugins".
void SplitFolderPath(const std::string& path, std::string* parent, std::string* name);

// fsync; false when it fails.
bool SyncOpen(int fd);
// fsync of the folder `relative` below rootFd (no link followed).
bool SyncFolderBeneath(int rootFd, const std::string& relative);
// Everything written to the file system holding fd reaches the disk in one call (syncfs).
bool SyncFileSystem(int fd);

// Removes the entry `name` of the folder parentFd: a file or link, or a folder with all it holds
// (links inside removed, never followed); each removal one step. True when nothing is left,
// also when there was nothing.
bool RemoveTreeAt(int parentFd, const std::string& name);
