// Stand-in for modules (shared libraries) and their resources. A module handle is the address
// at which the dynamic loader mapped the module, so code can name its own module by asking
// the loader about one of its own addresses.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

struct DialogTemplate;
struct ModuleTag;
using HINSTANCE = ModuleTag*;
using HMODULE = HINSTANCE;
using FARPROC = void*;

// One entry of an accelerator table resource: a key with its modifiers and the command it sends.
struct ACCEL {
  unsigned char fVirt;  // FVIRTKEY, combined with FSHIFT, FCONTROL and FALT
  unsigned short key;   // a virtual-key code ('A' to 'Z' are their capital letters)
  unsigned short cmd;
};
using HACCEL = const std::vector<ACCEL>*;
constexpr unsigned char FVIRTKEY = 0x01;
constexpr unsigned char FSHIFT = 0x04;
constexpr unsigned char FCONTROL = 0x08;
constexpr unsigned char FALT = 0x10;
constexpr unsigned short VK_F10 = 0x79;
constexpr unsigned short VK_F11 = 0x7A;

// What a module carries besides code. On this platform a module registers its table when it
// is loaded (ModuleResourceRegistration) and the lookups below find it by module handle.
struct ModuleResources {
  std::vector<DialogTemplate> dialogs;
  std::map<int, std::wstring> strings;
  std::map<std::pair<std::wstring, int>, std::string> custom;  // (type, id) -> bytes
  std::map<int, std::vector<ACCEL>> accelerators = {};
};

void RegisterModuleResources(HINSTANCE module, const ModuleResources* resources);
void UnregisterModuleResources(HINSTANCE module);
const DialogTemplate* FindDialogTemplate(HINSTANCE module, int id);
// Copies string resource `id` with at most capacity - 1 characters; 0 when there is none.
int LoadStringW(HINSTANCE module, int id, wchar_t* buffer, int capacity);
// The bytes of a custom-type resource, or nullptr.
const std::string* FindCustomResource(HINSTANCE module, const std::wstring& type, int id);
// Accelerator table `id`, or nullptr; it belongs to the module, so copy what must outlive it.
HACCEL LoadAcceleratorsW(HINSTANCE module, int id);

// The module that contains `address` (a function or variable of the caller's own module).
HINSTANCE ModuleFromAddress(const void* address);
// Full path of the module's file; empty when the handle names no loaded module.
std::wstring GetModuleFileNameW(HINSTANCE module);

// Loads a module so that the libraries it needs are found in its own folder first.
// Returns nullptr on failure; LastLoadError() then tells why.
HMODULE LoadLibraryW(const std::wstring& path);
FARPROC GetProcAddress(HMODULE module, const char* name);
bool FreeLibrary(HMODULE module);
std::string LastLoadError();
