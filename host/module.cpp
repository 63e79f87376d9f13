/*
 * Provides Windows-style module calls on top of the dynamic loader. Resources registered under a
 * module handle are looked up by id as dialogs, strings, custom data and accelerators. A library
 * opened by LoadLibraryW is keyed by its load base; the loader's handle and the count of loads are
 * stored beside it. GetProcAddress and FreeLibrary find only modules returned by LoadLibraryW. The
 * latest load failure is kept for LastLoadError.
 */
#include "sdk/module.h"

#include <dlfcn.h>
#include <link.h>

#include "base/text.h"
#include "sdk/window.h"

namespace {

// Never destroyed: modules unregister from their unload notifications, which may run after
// this library's own static objects are gone.
std::map<HINSTANCE, const ModuleResources*>& Registry() {
  static auto* registry = new std::map<HINSTANCE, const ModuleResources*>;
  return *registry;
}

// Module handles are load addresses; the loader's own handle is kept beside each, with the
// number of loads still to be undone (the loader counts them too).
struct LoadedModule {
  void* handle;
  // Starts at zero when operator[] creates the entry, and each LoadLibraryW adds one.
  int loads;
};

std::map<HMODULE, LoadedModule>& LoadedModules() {
  static std::map<HMODULE, LoadedModule> loaded;
  return loaded;
}

// Holds only the latest LoadLibraryW failure, and a successful load leaves it unchanged.
std::string& LoadError() {
  static std::string error;
  return error;
}

// Null for a module never registered or already unregistered; every resource lookup below starts
// here and returns empty on null.
const ModuleResources* ResourcesOf(HINSTANCE module) {
  auto found = Registry().find(module);
  return found != Registry().end() ? found->second : nullptr;
}

}  // namespace

// Registering the same module again replaces its earlier resources.
void RegisterModuleResources(HINSTANCE module, const ModuleResources* resources) { Registry()[module] = resources; }

void UnregisterModuleResources(HINSTANCE module) { Registry().erase(module); }

const DialogTemplate* FindDialogTemplate(HINSTANCE module, int id) {
  const ModuleResources* resources = ResourcesOf(module);
  if (resources == nullptr) return nullptr;
  for (const DialogTemplate& dialog : resources->dialogs) {
    if (dialog.id == id) return &dialog;
  }
  return nullptr;
}

int LoadStringW(HINSTANCE module, int id, wchar_t* buffer, int capacity) {
  const ModuleResources* resources = ResourcesOf(module);
  // A non-positive capacity returns 0 without writing to the buffer.
  if (resources == nullptr || capacity <= 0) return 0;
  auto found = resources->strings.find(id);
  if (found == resources->strings.end()) return 0;
  // Room is kept for the terminator: a 10-character string with capacity 5 copies 4 characters and
  // returns 4.
  int count = static_cast<int>(std::min<size_t>(found->second.size(), static_cast<size_t>(capacity - 1)));
  found->second.copy(buffer, count);
  buffer[count] = L'\0';
  return count;
}

const std::string* FindCustomResource(HINSTANCE module, const std::wstring& type, int id) {
  const ModuleResources* resources = ResourcesOf(module);
  if (resources == nullptr) return nullptr;
  auto found = resources->custom.find({type, id});
  return found != resources->custom.end() ? &found->second : nullptr;
}

HACCEL LoadAcceleratorsW(HINSTANCE module, int id) {
  const ModuleResources* resources = ResourcesOf(module);
  if (resources == nullptr) return nullptr;
  auto found = resources->accelerators.find(id);
  // The handle points at the table stored inside the registered resources.
  return found != resources->accelerators.end() ? &found->second : nullptr;
}

HINSTANCE ModuleFromAddress(const void* address) {
  Dl_info info;
  if (dladdr(address, &info) == 0) return nullptr;
  // dli_fbase is the load base of the object holding the address, the same value LoadLibraryW
  // returns as a handle.
  return static_cast<HINSTANCE>(info.dli_fbase);
}

std::wstring GetModuleFileNameW(HINSTANCE module) {
  Dl_info info;
  if (module == nullptr || dladdr(module, &info) == 0 || info.dli_fname == nullptr) return {};
  // Only a load base is accepted: an address inside a module but not at its start yields an empty
  // name.
  if (info.dli_fbase != static_cast<void*>(module)) return {};
  return Utf8ToWide(info.dli_fname);
}

HMODULE LoadLibraryW(const std::wstring& path) {
  // Our modules carry $ORIGIN in their search path, so the libraries they need are found in
  // their own folder first, wherever the current folder is.
  void* handle = dlopen(WideToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    LoadError() = error != nullptr ? error : "unknown error";
    return nullptr;
  }
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
    // The library is closed again so a failed load keeps no reference.
    dlclose(handle);
    LoadError() = "no link map";
    return nullptr;
  }
  // The dynamic section lies inside the library, so its address leads to the library's load base,
  // which becomes the handle.
  HMODULE module = ModuleFromAddress(map->l_ld);
  // Loading the same library again reuses its entry and stores the loader's handle again.
  LoadedModule& entry = LoadedModules()[module];
  entry.handle = handle;
  ++entry.loads;
  return module;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  auto found = LoadedModules().find(module);
  if (found == LoadedModules().end()) return nullptr;
  return dlsym(found->second.handle, name);
}

bool FreeLibrary(HMODULE module) {
  auto found = LoadedModules().find(module);
  if (found == LoadedModules().end()) return false;
  void* handle = found->second.handle;
  // Loaded twice, the first FreeLibrary leaves a count of 1; the entry is dropped only at zero,
  // after which GetProcAddress on it returns null. dlclose runs once per call either way.
  if (--found->second.loads == 0) LoadedModules().erase(found);
  return dlclose(handle) == 0;
}

std::string LastLoadError() { return LoadError(); }
