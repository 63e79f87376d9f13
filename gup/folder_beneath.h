// Folders and files below a root folder, reached one level at a time without following any
// symbolic link: a link planted in the plug-in folder cannot send a write elsewhere.
#pragma once

#include <string>
#include <vector>

// Opens the folder `relative` ('/' separated, already checked by SafeRelativePath; empty means
// the root itself) below the folder open as rootFd. With create, missing levels are made (mode
// 0755) and their relative paths appended to *created, outermost first. -1 with errno set when
// a level is missing, is a link (ELOOP or ENOTDIR) or cannot be made. The caller closes the fd.
int OpenFolderBeneath(int rootFd, const std::string& relative, bool create, std::vector<std::string>* created);

// "a/b/c.dll" -> "a/b" and "c.dll"; "c.dll" -> "" and "c.dll".
void SplitRelativePath(const std::string& path, std::string* folder, std::string* name);

// A fresh folder next to `folder` (same parent, so renames between them stay on one file
// system), named ".<name>.<purpose>-XXXXXX"; empty when it cannot be made.
std::string MakeSiblingFolder(const std::string& folder, const std::string& purpose);

// Removes a folder tree this code made; links inside are removed, never followed.
void RemoveTree(const std::string& folder);
