/*
 * Resolves an asset path to a file that exists. A path that already names a regular file stands as
 * it is. Otherwise its bare file name is sought first in the current scene's folder tree, breadth
 * first and bounded in depth and folder count, and then directly in each map folder in turn.
 * AssetSearchFor derives the file name and the folders to search from the path and the host
 * interface, and GetFullFilePath rewrites the path in place only on a hit. Folders are told apart
 * by device and inode, and subfolder lists are sorted, so the result depends neither on links that
 * loop nor on listing order.
 */
#include "sdk/asset_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "base/text.h"
#include "sdk/host.h"

namespace {

// An empty UTF-8 form is refused before the file system is asked, and any error from the query
// reads as false.
bool IsFile(const std::wstring& path) {
  std::string utf8 = WideToUtf8(path);
  std::error_code ignored;
  return !utf8.empty() && std::filesystem::is_regular_file(utf8, ignored);
}

// A forward slash is added only when folder is non-empty and ends in neither separator: "maps" and
// "a.png" give "maps/a.png", while "maps\" gives "maps\a.png".
std::wstring InFolder(std::wstring folder, const std::wstring& fileName) {
  if (!folder.empty() && folder.back() != L'/' && folder.back() != L'\\') folder += L'/';
  return folder + fileName;
}

// A folder's identity on its file system: a folder reached again through a link (a loop such as
// "textures/all -> ..") is searched once.
using FolderId = std::pair<dev_t, ino_t>;

// stat follows links, so a link to a folder yields its target's identity; a failed stat or a
// non-folder gives false and leaves id untouched.
bool FolderIdOf(const std::wstring& folder, FolderId& id) {
  struct stat status;
  if (stat(WideToUtf8(folder).c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  id = {status.st_dev, status.st_ino};
  return true;
}

// The folders in folder (links to folders too), sorted by name so that the search does not
// depend on the order the file system lists them in. An unreadable folder has none.
std::vector<std::wstring> Subfolders(const std::wstring& folder) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator entries(WideToUtf8(folder),
                                              std::filesystem::directory_options::skip_permission_denied, error);
  // If opening fails the loop never runs and the list is empty; an error while advancing stops it
  // with the names gathered so far.
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    std::error_code ignored;
    // is_directory follows links, which is how links to folders get listed; an entry whose status
    // cannot be read is skipped.
    if (entries->is_directory(ignored)) names.push_back(entries->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::vector<std::wstring> folders;
  for (const std::string& name : names) folders.push_back(InFolder(folder, Utf8ToWide(name)));
  return folders;
}

// The file in top or below it, level by level: a shallower file wins over a deeper one.
std::wstring FindInFolderTree(const std::wstring& top, const std::wstring& fileName) {
  // Every folder visited at any level goes in searched, so a folder reached a second time is
  // skipped.
  std::set<FolderId> searched;
  std::vector<std::wstring> level{top};
  // Depth 0 is top itself; at most kSceneSubfolderLevels levels below it are visited.
  for (int depth = 0; depth <= kSceneSubfolderLevels && !level.empty(); ++depth) {
    std::vector<std::wstring> next;
    for (const std::wstring& folder : level) {
      FolderId id;
      if (!FolderIdOf(folder, id) || !searched.insert(id).second) continue;
      // The +1 allows for top besides kMaxSearchedSubfolders subfolders; one folder more and the
      // whole search gives up empty, even if a later folder held the file.
      if (searched.size() > kMaxSearchedSubfolders + 1) return {};
      const std::wstring candidate = InFolder(folder, fileName);
      // Checked before listing, so within a level the first folder in sorted order that holds the
      // file wins.
      if (IsFile(candidate)) return candidate;
      // Folders past the bound would never be searched: they need not be listed either.
      if (depth < kSceneSubfolderLevels && searched.size() + next.size() <= kMaxSearchedSubfolders) {
        std::vector<std::wstring> below = Subfolders(folder);
        next.insert(next.end(), below.begin(), below.end());
      }
    }
    level = std::move(next);
  }
  return {};
}

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

}  // namespace

namespace MaxSDK::Util {

bool Path::IsLegal() const {
  if (value.empty()) return false;
  for (wchar_t c : value) {
    // Control characters below 32 and the characters < > " | ? * are refused; colons and both
    // slashes pass, so drive prefixes stay legal.
    if (c < 32 || c == L'<' || c == L'>' || c == L'"' || c == L'|' || c == L'?' || c == L'*') return false;
  }
  return true;
}

}  // namespace MaxSDK::Util

// A single manager for the process, handed out only while a host interface is set.
IFileResolutionManager* IFileResolutionManager::GetInstance() {
  static IFileResolutionManager manager;
  return GetCOREInterface() != nullptr ? &manager : nullptr;
}

// The asset type is ignored. Lookups go in order: the path as given, the scene folder tree, then
// each map folder; on false the path keeps its text.
bool IFileResolutionManager::GetFullFilePath(MaxSDK::Util::Path& path, MaxSDK::AssetManagement::AssetType) {
  if (!path.IsLegal()) return false;
  if (IsFile(path.GetString())) return true;
  const AssetSearch search = AssetSearchFor(path.GetString());
  // An empty name, as from a path ending in a slash, leaves nothing to search for.
  if (search.fileName.empty()) return false;
  if (!search.sceneFolder.empty()) {
    std::wstring found = FindInFolderTree(search.sceneFolder, search.fileName);
    if (!found.empty()) {
      path.SetPath(found);
      return true;
    }
  }
  for (const std::wstring& mapFolder : search.mapFolders) {
    // Map folders are searched at their top level only, never below.
    if (!mapFolder.empty() && IsFile(InFolder(mapFolder, search.fileName))) {
      path.SetPath(InFolder(mapFolder, search.fileName));
      return true;
    }
  }
  return false;
}

AssetSearch AssetSearchFor(const std::wstring& path) {
  AssetSearch search;
  if (!MaxSDK::Util::Path(path).IsLegal()) return search;
  const size_t slash = path.find_last_of(L"/\\");
  // The text after the last slash of either kind: "C:\maps\a.png" gives "a.png".
  search.fileName = path.substr(slash == std::wstring::npos ? 0 : slash + 1);
  // A drive prefix left with no slash after it, as in "C:a.png", is dropped to leave "a.png".
  if (search.fileName.size() >= 2 && search.fileName[1] == L':' && IsDriveLetter(search.fileName[0])) {
    search.fileName.erase(0, 2);
  }
  Interface* host = GetCOREInterface();
  if (host == nullptr) return search;
  // The scene folder keeps its trailing separator and is empty when the current file path has no
  // folder part.
  SplitFilename(host->GetCurFilePath(), &search.sceneFolder, nullptr, nullptr);
  search.mapFolders = host->mapFolders;
  return search;
}

// A dot counts only inside the last component, so "dir.v2/readme" has no extension. For
// "a/b.tar.gz" path is "a/", file "b.tar" and ext ".gz" with its dot; null outputs are skipped.
void SplitFilename(const std::wstring& name, std::wstring* path, std::wstring* file, std::wstring* ext) {
  const size_t slash = name.find_last_of(L"/\\");
  const size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
  size_t dot = name.find_last_of(L'.');
  if (dot == std::wstring::npos || dot < nameStart) dot = name.size();
  if (path != nullptr) *path = name.substr(0, nameStart);
  if (file != nullptr) *file = name.substr(nameStart, dot - nameStart);
  if (ext != nullptr) *ext = name.substr(dot);
}
