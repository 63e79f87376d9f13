#include "core/core_module.h"

#include "core/core_resources.h"

namespace {

HINSTANCE instanceHandle = nullptr;
wchar_t resourceText[512];

// The load notification: the dynamic loader runs this when it maps the module (or the program
// the core is linked into), so the handle names the file that holds this code and its resources.
__attribute__((constructor)) void OnModuleLoad() {
  instanceHandle = ModuleFromAddress(reinterpret_cast<const void*>(&OnModuleLoad));
  RegisterModuleResources(instanceHandle, &CoreResources());
}

__attribute__((destructor)) void OnModuleUnload() { UnregisterModuleResources(instanceHandle); }

}  // namespace

HINSTANCE CoreModuleHandle() { return instanceHandle; }

const wchar_t* LoadResourceText(int id) {
  if (instanceHandle == nullptr) return nullptr;
  if (LoadStringW(instanceHandle, id, resourceText, 512) == 0) return nullptr;
  return resourceText;
}
