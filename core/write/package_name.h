// Where a scene export puts its package archive. Header-only: the headless host reports the
// same path without linking the core module.
#pragma once

#include <string>

// The archive's name: the scene file name up to its last "." (all of it without one) + ".m3d".
inline std::wstring PackageNameFromSceneFile(const std::wstring& sceneFileName) {
  return sceneFileName.substr(0, sceneFileName.rfind(L'.')) + L".m3d";
}

// The archive's path in the temporary folder. A scene saved as "main.max" names its package
// "main.m3d": the archive must not overwrite the document it packs, so it takes another name.
// The service never sees this name, only the scene file's.
inline std::wstring PackagePathInFolder(const std::wstring& folder, const std::wstring& packageName) {
  if (packageName == L"main.m3d" || packageName == L"mesh.bin") return folder + L"package_" + packageName;
  return folder + packageName;
}
