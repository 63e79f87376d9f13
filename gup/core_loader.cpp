#include "base/file_attributes.h"
#include "gup/orvane_gup.h"
#include "gup/pontel_module.h"
#include "sdk/message_box.h"

namespace {
// The core module of this build's host release, with this platform's module suffix; the name
// is fixed here, not derived from the running host.
const std::wstring kCoreModuleFile = std::wstring(L"OrvaneCore2015") + L".so";
// Develop mode: only whether something of this name exists beside the module matters.
const std::wstring kDevelopMarkerFile = L"debug.dat";
}  // namespace

bool CoreLoader::LoadCore() {
  std::wstring folder = PontelModuleFolder();
  if (folder.empty()) return false;
  if (GetFileAttributesW(folder + L"/" + kDevelopMarkerFile) != INVALID_FILE_ATTRIBUTES) developMode = true;

  // By full path: the core module beside this one, wherever the current folder is; the
  // libraries it needs are looked for in that folder first.
  coreModule = LoadLibraryW(folder + L"/" + kCoreModuleFile);
  if (coreModule == nullptr) return false;
  auto create = reinterpret_cast<CreateIOrvaneCoreFunction>(GetProcAddress(coreModule, "CreateIOrvaneCore"));
  if (create == nullptr || create(&core, developMode) != 0) {
    FreeLibrary(coreModule);
    coreModule = nullptr;
    core = nullptr;
    return false;
  }
  core->Initialize();
  return true;
}

void CoreLoader::UnloadCore() {
  if (coreModule != nullptr && !FreeLibrary(coreModule)) MessageBoxW(nullptr, L"FreeError!", L"Error", MB_OK);
  coreModule = nullptr;
  core = nullptr;
}
