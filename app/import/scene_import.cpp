/*
 * Picks a reader for a file by its name, and records the file's normalized absolute name and path
 * on the host before either reader runs.
 */
#include "app/import/scene_import.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "app/import/assimp_import.h"
#include "app/scene_file/scene_file.h"
#include "base/text.h"
#include "sdk/host.h"

bool IsSceneDescriptionName(const std::string& path) {
  const std::string suffix = ".scene.json";
  if (path.size() < suffix.size()) return false;
  // Compares from the end and lowers only the path's characters, since the suffix is already lower
  // case, so "Room.SCENE.JSON" matches.
  return std::equal(suffix.rbegin(), suffix.rend(), path.rbegin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

bool OpenSceneFile(const std::string& path, Interface& host, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  const fs::path absolute = fs::absolute(path, ignored).lexically_normal();
  host.currentFileName = Utf8ToWide(absolute.filename().string());
  host.currentFilePath = Utf8ToWide(absolute.string());
  if (IsSceneDescriptionName(path)) return ReadSceneFile(path, host, error);
  return ImportAssimpFile(path, host, error);
}
