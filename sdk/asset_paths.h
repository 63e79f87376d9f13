// Stand-in for the host's asset paths: a path value, the file resolution manager that finds a
// moved file again, and the split of a file name into folder, name and extension.
#pragma once

#include <string>
#include <vector>

namespace MaxSDK {
namespace Util {

class Path {
 public:
  Path() = default;
  explicit Path(std::wstring text) : value(std::move(text)) {}

  // Not empty, and free of control characters and of the characters that no file name on the
  // host's file system may hold (< > " | ? *).
  bool IsLegal() const;
  const std::wstring& GetString() const { return value; }
  void SetPath(const std::wstring& text) { value = text; }

 private:
  std::wstring value;
};

}  // namespace Util

namespace AssetManagement {
enum AssetType { kOtherAsset = 0, kBitmapAsset = 1 };
}  // namespace AssetManagement
}  // namespace MaxSDK

// Finds asset files the way the host does: the path as given when that file exists, else the
// file's name (AssetSearchFor) in the folder of the current scene file (Interface::GetCurFilePath)
// and its subfolders, else in each of the host's map folders (Interface::mapFolders) in order.
// Both '/' and '\' separate folders, since scenes keep the paths of the machine they were made on.
class IFileResolutionManager {
 public:
  // The host's manager; nullptr when no host runs.
  static IFileResolutionManager* GetInstance();

  // Replaces path by the full path of the file found and returns true; leaves path unchanged
  // and returns false when no file is found or the path is not legal.
  bool GetFullFilePath(MaxSDK::Util::Path& path, MaxSDK::AssetManagement::AssetType type);
};

// How deep below the scene's folder a file is searched. Two levels hold the usual layouts of a
// scene handed on with its maps ("textures/", "maps/wood/"); deeper would walk a user's whole
// home folder when a scene lies at its top.
constexpr int kSceneSubfolderLevels = 2;
// At most this many folders are searched below the scene's folder, whatever their number.
constexpr size_t kMaxSearchedSubfolders = 1000;

// Where GetFullFilePath looks for a file that is not at its given path, in its order.
struct AssetSearch {
  // The path's last component ('/' and '\' separate, a drive letter as in "C:wood.png" is
  // dropped); empty when the path is not legal or ends in a separator, and then nothing is searched.
  std::wstring fileName;
  // The current scene file's folder, searched with its subfolders kSceneSubfolderLevels down
  // (breadth first, by name; a folder reached twice through links is searched once); empty
  // without a host or a scene file.
  std::wstring sceneFolder;
  std::vector<std::wstring> mapFolders;  // each searched by itself, without its subfolders
};

// The search for path with the current host's scene file and map folders.
AssetSearch AssetSearchFor(const std::wstring& path);

// Splits a file name after its last folder separator ('/' or '\') and before the last dot of
// the name part: "/maps/wood.JPG" gives "/maps/", "wood" and ".JPG" (the extension keeps its
// dot and is empty when the name has no dot). Any output may be nullptr.
void SplitFilename(const std::wstring& name, std::wstring* path, std::wstring* file, std::wstring* ext);
