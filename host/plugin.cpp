/*
 * Loads plug-in libraries into lists of class descriptors, and gives ClassDesc and GUP their
 * default behaviour. LoadPlugin opens the library through the module layer, requires four exports,
 * checks the SDK version and collects every descriptor. When a host exists, it also registers
 * their action tables with the host's action manager. Any failure after opening frees the library
 * again. UnloadPlugin frees the library and resets the record, and CreateGlobalUtility builds a
 * GUP only from a descriptor of the utility super class that agrees to creation.
 */
#include "sdk/plugin.h"

#include "base/text.h"
#include "sdk/actions.h"

ClassDesc::~ClassDesc() = default;
int ClassDesc::OkToCreate(Interface*) { return 1; }
int ClassDesc::NumActionTables() { return 0; }
ActionTable* ClassDesc::GetActionTable(int) { return nullptr; }

GUP::GUP() = default;
GUP::~GUP() = default;
// The stand-in host has no resources, DLL directory, bitmap manager or script engine to offer.
HINSTANCE GUP::MaxInst() { return nullptr; }
// Null while no host interface is set.
HWND GUP::MaxWnd() {
  Interface* host = GetCOREInterface();
  return host != nullptr ? host->GetMAXHWnd() : nullptr;
}
DllDir* GUP::MaxDllDir() { return nullptr; }
Interface* GUP::Max() { return GetCOREInterface(); }
BitmapManager* GUP::Bmi() { return nullptr; }
int GUP::EnumTree(ITreeEnumProc*) { return 0; }
bool GUP::ExecuteStringScript(const wchar_t*) { return false; }
int GUP::ExecuteFileScript(const wchar_t*) { return 0; }
DWORD_PTR GUP::Control(DWORD) { return 0; }
IOResult GUP::Save(ISave*) { return IO_OK; }
IOResult GUP::Load(ILoad*) { return IO_OK; }
// The object must have come from new, since it deletes itself.
void GUP::DeleteThis() { delete this; }

namespace {

// Frees the library and stores the reason; returning false lets each caller end with a single
// return.
bool Fail(HMODULE module, std::string& error, std::string reason) {
  FreeLibrary(module);
  error = std::move(reason);
  return false;
}

}  // namespace

bool LoadPlugin(const std::wstring& path, PluginModule& plugin, std::string& error) {
  // Reset first, so every failure path leaves the caller's record empty.
  plugin = PluginModule{};
  HMODULE module = LoadLibraryW(path);
  if (module == nullptr) {
    error = LastLoadError();
    return false;
  }
  auto description = reinterpret_cast<LibDescriptionFunction>(GetProcAddress(module, "LibDescription"));
  auto numberClasses = reinterpret_cast<LibNumberClassesFunction>(GetProcAddress(module, "LibNumberClasses"));
  auto classDesc = reinterpret_cast<LibClassDescFunction>(GetProcAddress(module, "LibClassDesc"));
  auto version = reinterpret_cast<LibVersionFunction>(GetProcAddress(module, "LibVersion"));
  if (description == nullptr || numberClasses == nullptr || classDesc == nullptr || version == nullptr) {
    return Fail(module, error, "not a plug-in: an export is missing");
  }
  // A library built against another SDK version is freed before any of its descriptors are
  // touched.
  if (version() != HOST_SDK_VERSION) return Fail(module, error, "built for another host release");

  PluginModule loaded;
  loaded.module = module;
  if (const wchar_t* text = description()) loaded.description = text;
  // The count is read once. A null descriptor fails the whole load: a missing third one gives
  // "class descriptor 2 is missing".
  for (int i = 0, count = numberClasses(); i < count; ++i) {
    ClassDesc* desc = classDesc(i);
    if (desc == nullptr) return Fail(module, error, "class descriptor " + std::to_string(i) + " is missing");
    loaded.classes.push_back(desc);
  }
  // Without a host the classes are still collected, but no action tables are registered.
  if (Interface* host = GetCOREInterface()) {
    for (ClassDesc* desc : loaded.classes) RegisterClassActionTables(*desc, *host->GetActionManager());
  }
  // The caller's record is written only on success.
  plugin = std::move(loaded);
  return true;
}

bool UnloadPlugin(PluginModule& plugin) {
  if (plugin.module == nullptr) return false;
  bool freed = FreeLibrary(plugin.module);
  // The record is reset even when dlclose reports failure, so the same handle is not freed twice
  // through it.
  plugin = PluginModule{};
  return freed;
}

void RegisterClassActionTables(ClassDesc& desc, IActionManager& actions) {
  for (int i = 0, count = desc.NumActionTables(); i < count; ++i) {
    // Null tables are skipped, not registered.
    if (ActionTable* table = desc.GetActionTable(i)) actions.RegisterActionTable(table);
  }
}

GUP* CreateGlobalUtility(ClassDesc& desc) {
  if (desc.SuperClassID() != GUP_CLASS_ID || !desc.OkToCreate(GetCOREInterface())) return nullptr;
  // The super class check above is what lets the created object be treated as a GUP.
  return static_cast<GUP*>(desc.Create(false));
}
