/*
 * Holds the module handle given to AttachPontelModule, which also registers the resource tables
 * under it, and serves string resources and the module's folder from that handle.
 * DetachPontelModule unregisters and clears it, after which LoadResourceText returns nullptr
 * again.
 */
#include "gup/pontel_module.h"

#include "gup/pontel_resources.h"

namespace {
HINSTANCE instanceHandle = nullptr;
wchar_t resourceText[512];
}  // namespace

HINSTANCE PontelModuleHandle() { return instanceHandle; }

void AttachPontelModule(HINSTANCE module) {
  instanceHandle = module;
  RegisterModuleResources(module, &PontelResources());
}

void DetachPontelModule() {
  UnregisterModuleResources(instanceHandle);
  instanceHandle = nullptr;
}

const wchar_t* LoadResourceText(int id) {
  if (instanceHandle == nullptr) return nullptr;
  // LoadStringW returns 0 when there is no such string; any other count leaves the text in the
  // shared buffer.
  if (LoadStringW(instanceHandle, id, resourceText, 512) == 0) return nullptr;
  return resourceText;
}

std::wstring PontelModuleFolder() {
  std::wstring path = GetModuleFileNameW(instanceHandle);
  size_t separator = path.rfind(L'/');
  return separator != std::wstring::npos ? path.substr(0, separator) : std::wstring();
}
