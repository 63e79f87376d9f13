// The core module's version, as the plug-in's About box shows it: asked through the core's own
// interface, never linked in, so it is the version of the module that would run.
#include <cstdio>
#include <filesystem>

#include "app/orvane/headless_host.h"
#include "base/text.h"
#include "core/orvane_core_interface.h"
#include "sdk/module.h"

bool ReadCoreVersion(const std::string& pluginFolder, std::string* text, std::string* error) {
  const std::string path = (std::filesystem::path(pluginFolder) / kCoreModuleFile).string();
  HMODULE module = LoadLibraryW(Utf8ToWide(path));
  if (module == nullptr) {
    *error = "cannot load the core module " + path + ": " + LastLoadError();
    return false;
  }
  auto create = reinterpret_cast<CreateIOrvaneCoreFunction>(GetProcAddress(module, "CreateIOrvaneCore"));
  IOrvaneCore* core = nullptr;
  if (create == nullptr || create(&core, false) != 0 || core == nullptr) {
    FreeLibrary(module);
    *error = path + " is no core module: it creates no core";
    return false;
  }
  core->Initialize();
  char line[64];
  std::snprintf(line, sizeof line, " Build(%06d)", static_cast<int>(core->GetBuildNumber()));
  *text = std::string(core->GetVersion()) + line;
  // The module deletes its core object when it is unloaded.
  FreeLibrary(module);
  return true;
}
