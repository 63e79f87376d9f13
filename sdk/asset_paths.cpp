/*
 * Checks a path for legal characters, then looks for the file first at its given path, then under
 * its name in the current scene file's folder, then in each host map folder in order. The first
 * hit replaces the path. SplitFilename gives the folder, name and extension used to build each
 * candidate, and every search after the given path needs a running host.
 */
#include "sdk/asset_paths.h"

#include <filesystem>
#include <system_error>

#include "sdk/host.h"
#include "sdk/text.h"

namespace {

// An empty UTF-8 conversion counts as no file; the error_code keeps is_regular_file from throwing
// on unreadable paths.
bool IsFile(const std::wstring& path) {
  std::string utf8 = WideToUtf8(path);
  std::error_code ignored;
  return !utf8.empty() && std::filesystem::is_regular_file(utf8, ignored);
}

// Adds '/' only when the folder lacks a trailing separator: "maps" and "wood.png" give
// "maps/wood.png", while "maps\" keeps its backslash.
std::wstring InFolder(std::wstring folder, const std::wstring& fileName) {
  if (!folder.empty() && folder.back() != L'/' && folder.back() != L'\\') folder += L'/';
  return folder + fileName;
}

}  // namespace

namespace MaxSDK::Util {

bool Path::IsLegal() const {
  if (value.empty()) return false;
  for (wchar_t c : value) {
    if (c < 32 || c == L'<' || c == L'>' || c == L'"' || c == L'|' || c == L'?' || c == L'*') return false;
  }
  return true;
}

}  // namespace MaxSDK::Util

IFileResolutionManager* IFileResolutionManager::GetInstance() {
  // The static manager always exists; the host check alone decides nullptr.
  static IFileResolutionManager manager;
  return GetCOREInterface() != nullptr ? &manager : nullptr;
}

bool IFileResolutionManager::GetFullFilePath(MaxSDK::Util::Path& path, MaxSDK::AssetManagement::AssetType) {
  if (!path.IsLegal()) return false;
  const std::wstring& given = path.GetString();
  if (IsFile(given)) return true;

  std::wstring folder, name, ext;
  SplitFilename(given, &folder, &name, &ext);
  const std::wstring fileName = name + ext;
  // A path ending in a separator, such as "maps/", leaves name and extension empty, so nothing is
  // searched.
  if (fileName.empty()) return false;

  Interface* host = GetCOREInterface();
  if (host == nullptr) return false;
  std::wstring sceneFolder;
  SplitFilename(host->GetCurFilePath(), &sceneFolder, nullptr, nullptr);
  if (!sceneFolder.empty() && IsFile(InFolder(sceneFolder, fileName))) {
    path.SetPath(InFolder(sceneFolder, fileName));
    return true;
  }
  for (const std::wstring& mapFolder : host->mapFolders) {
    if (!mapFolder.empty() && IsFile(InFolder(mapFolder, fileName))) {
      path.SetPath(InFolder(mapFolder, fileName));
      return true;
    }
  }
  return false;
}

void SplitFilename(const std::wstring& name, std::wstring* path, std::wstring* file, std::wstring* ext) {
  const size_t slash = name.find_last_of(L"/\\");
  const size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
  // For "a.b/c" the last dot (index 1) lies before nameStart (4), so dot becomes the size: file
  // "c", extension empty.
  size_t dot = name.find_last_of(L'.');
  if (dot == std::wstring::npos || dot < nameStart) dot = name.size();
  if (path != nullptr) *path = name.substr(0, nameStart);
  if (file != nullptr) *file = name.substr(nameStart, dot - nameStart);
  if (ext != nullptr) *ext = name.substr(dot);
}
