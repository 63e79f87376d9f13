#include "core/core_module.h"

#include "core/core_resources.h"
#include "sdk/window.h"

namespace {

HINSTANCE instanceHandle = nullptr;
wchar_t resourceText[512];

// The load notification: the dynamic loader runs this when it maps the module (or the program
// the core is linked into), so the handle names the file that holds this code and its resources.
__attribute__((constructor)) void OnModuleLoad() {
  instanceHandle = ModuleFromAddress(reinterpret_cast<const void*>(&OnModuleLoad));
  RegisterModuleResources(instanceHandle, &CoreResources());
}

// Dialogs of this module still open when the host plug-in unloads it (at shutdown, or to
// update it) would keep procedures that point into unmapped code: close them first.
__attribute__((destructor)) void OnModuleUnload() {
  for (HWND dialog : ListDialogs()) {
    if (ModuleFromAddress(reinterpret_cast<const void*>(dialog->proc)) == instanceHandle) DestroyWindow(dialog);
  }
  UnregisterModuleResources(instanceHandle);
}

}  // namespace

HINSTANCE CoreModuleHandle() { return instanceHandle; }

const wchar_t* LoadResourceText(int id) {
  if (instanceHandle == nullptr) return nullptr;
  if (LoadStringW(instanceHandle, id, resourceText, 512) == 0) return nullptr;
  return resourceText;
}
