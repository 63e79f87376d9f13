// The host plug-in object and its entry points: the action table of three commands, the
// callback that carries them out, the "Orvane(&Q)" menu, and the loader of the core module,
// which does the real work (core/IOrvaneCore.h).
#pragma once

#include <string>

#include "core/IOrvaneCore.h"
#include "gup/pontel_ids.h"
#include "sdk/actions.h"
#include "sdk/menus.h"
#include "sdk/plugin.h"


class OrvaneActionCallback;

// Created once by the host through the class descriptor, started at host start-up and stopped
// at shutdown. Allocated from the host's heap (GUP), as the host frees it.
class OrvaneGUP : public GUP {
 public:
  OrvaneGUP();
  ~OrvaneGUP() override;
  OrvaneGUP(const OrvaneGUP&) = delete;
  OrvaneGUP& operator=(const OrvaneGUP&) = delete;

  // Loads the core module, then activates the action table and installs the menu:
  // GUPRESULT_KEEP, or GUPRESULT_ABORT when the core module cannot be loaded (nothing else done).
  DWORD Start() override;
  // Deactivates the action table and unloads the core module; the menu stays in the menu bar.
  void Stop() override;
  // 0 whatever the parameter.
  DWORD_PTR Control(DWORD parameter) override;

  // Loads the core module from this module's folder and obtains its one object; true when
  // `core` is set. Sets develop mode for good when "debug.dat" lies beside this module. Every
  // failure leaves the core module unloaded and is silent.
  bool LoadCore();
  // Unloads the core module if it is loaded ("FreeError!" when the loader refuses); `coreModule`
  // and `core` are none afterwards either way, so nothing calls into an unloaded module.
  void UnloadCore();
  // Opens the About box unless it is open.
  void OpenAboutBox();

  bool developMode = false;
  OrvaneActionCallback* actionCallback = nullptr;  // owned; made by the first start
  std::string pluginUrl;
  HMODULE coreModule = nullptr;
  HWND aboutWindow = nullptr;
  IOrvaneCore* core = nullptr;  // abandoned, never freed, when the core module is unloaded
};

// The live OrvaneGUP of this module, or nullptr: how the update path reaches it.
OrvaneGUP* LiveOrvaneGUP();

class OrvaneActionCallback : public ActionCallback {
 public:
  explicit OrvaneActionCallback(OrvaneGUP* owner) : gup(owner) {}
  // 1 for the three commands, even when their target (the core) is missing; 0 for any other.
  int ExecuteAction(int id) override;

  OrvaneGUP* gup;  // not owned
};

// A new action table of the three commands with their default shortcuts, or nullptr when no
// action manager runs. Registers the table's action context with the manager at every call.
ActionTable* BuildActionTable();

// Where the plug-in's menu goes in a main menu bar of `itemCount` items: before the last three
// (the host's customisation, scripting and help menus), or first in a shorter bar.
int MenuInsertPosition(int itemCount);

// Replaces any registered "Orvane(&Q)" menu by a new one of the three commands and puts it into
// the main menu bar as a sub-menu; what cannot be made is left out. Updates the menu bar always.
void InstallOrvaneMenu(IMenuManager& menus, IActionManager& actions);
