// Stand-in for the host's plug-in classes and their loading. A plug-in module describes its
// classes through four exported C functions; the host asks each class descriptor for the
// class's action tables and creates the class's objects through it. A Global Utility Plug-in
// (GUP) is created once at start-up, started, and stopped and deleted at shutdown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/host.h"
#include "sdk/interface_server.h"
#include "sdk/module.h"

class ActionTable;
class BitmapManager;
class DllDir;
class IActionManager;
class ILoad;
class ISave;
class ITreeEnumProc;

using DWORD = uint32_t;
using DWORD_PTR = uintptr_t;

// The SDK version word of the host release that this stand-in plays: release 17000, API 44,
// revision 0. Modules built against another release are refused.
constexpr DWORD HOST_SDK_VERSION = 0x42682C00;

// The super class of Global Utility Plug-ins.
constexpr SClass_ID GUP_CLASS_ID = 0x10E0;

// What GUP::Start answers: keep the plug-in, delete it, or delete it and unload its module.
constexpr DWORD GUPRESULT_KEEP = 0x00;
constexpr DWORD GUPRESULT_NOKEEP = 0x01;
constexpr DWORD GUPRESULT_ABORT = 0x03;

using IOResult = int;
constexpr IOResult IO_OK = 0;

// A plug-in class as the host sees it. Text answers may point into a buffer of the plug-in that
// the next call overwrites: the host copies them at once.
class ClassDesc : public MaxHeapOperators {
 public:
  virtual ~ClassDesc();
  virtual int IsPublic() = 0;
  // A new object of the class (for a GUP, a GUP*), or nullptr.
  virtual void* Create(bool loading = false) = 0;
  virtual const wchar_t* ClassName() = 0;
  virtual SClass_ID SuperClassID() = 0;
  virtual Class_ID ClassID() = 0;
  virtual const wchar_t* Category() = 0;
  virtual int OkToCreate(Interface* host);
  virtual int NumActionTables();
  // A table that becomes the host's, or nullptr.
  virtual ActionTable* GetActionTable(int index);
};

// A Global Utility Plug-in: the host calls Start once after creating it and Stop at shutdown,
// then DeleteThis.
class GUP : public InterfaceServer {
 public:
  GUP();
  ~GUP() override;

  virtual HINSTANCE MaxInst();
  virtual HWND MaxWnd();
  virtual DllDir* MaxDllDir();
  virtual Interface* Max();
  virtual BitmapManager* Bmi();
  virtual int EnumTree(ITreeEnumProc* proc);
  virtual bool ExecuteStringScript(const wchar_t* script);
  virtual int ExecuteFileScript(const wchar_t* file);
  // One of the GUPRESULT values.
  virtual DWORD Start() = 0;
  virtual void Stop() = 0;
  virtual DWORD_PTR Control(DWORD parameter);
  virtual IOResult Save(ISave* isave);
  virtual IOResult Load(ILoad* iload);
  virtual void DeleteThis();
};

// The exports every plug-in module has, by their plain C names.
using LibDescriptionFunction = const wchar_t* (*)();
using LibNumberClassesFunction = int (*)();
using LibClassDescFunction = ClassDesc* (*)(int index);
using LibVersionFunction = DWORD (*)();

// A plug-in module as the host keeps it after loading it.
struct PluginModule {
  HMODULE module = nullptr;
  std::wstring description;
  std::vector<ClassDesc*> classes;  // the module's own; valid until it is unloaded
};

// Loads the module at `path` through its four exports and registers every action table of its
// classes with the action manager of the running host (when one runs). On failure nothing stays
// loaded, `plugin` is left empty and `error` says why.
bool LoadPlugin(const std::wstring& path, PluginModule& plugin, std::string& error);
// Unloads the module; false when the loader would not.
bool UnloadPlugin(PluginModule& plugin);

// What the host does with each class of a plug-in it loads: it takes the class's action tables.
void RegisterClassActionTables(ClassDesc& desc, IActionManager& actions);

// A new object of a GUP class, or nullptr when the class is no GUP or declines.
GUP* CreateGlobalUtility(ClassDesc& desc);
