// The host plug-in object and its entry points: the action table of three commands, the
// callback that carries them out, the "Orvane(&Q)" menu, and the loader of the core module,
// which does the real work (core/orvane_core_interface.h).
#pragma once

#include <string>

#include "core/orvane_core_interface.h"
#include "gup/pontel_ids.h"
#include "sdk/actions.h"
#include "sdk/menus.h"
#include "sdk/plugin.h"
#include "sdk/window.h"

class OrvaneActionCallback;

// What the update check found, as the user is told.
enum class VersionCheck {
  UpdateOffered,  // a newer published version, develop mode, or an interrupted update recovered
  Current,        // the running core module is the published version or newer
  NoDocument,     // unreachable, not JSON, or an address that is neither HTTPS nor loopback
  NoVersion,      // no text "version", or no text "plugin" beside it
};

// How an update ended, as the user is told.
enum class UpdateOutcome {
  Installed,       // the new core module loaded
  DownloadFailed,  // no package: refused address, failed transfer, an error status
  Kept,            // the package was refused or did not load; the installed plug-in is back
  Broken,          // the old plug-in could not be restored either
};

// The core module as the plug-in holds it: loaded from the plug-in's own folder, its one object
// obtained, and unloaded again (core_loader.cpp). An update replaces the module through it.
class CoreLoader {
 public:
  // Loads the core module from this module's folder and obtains its one object; true when
  // `core` is set. Sets develop mode for good when "debug.dat" lies beside this module. Every
  // failure leaves the core module unloaded and is silent.
  bool LoadCore();
  // Unloads the core module if it is loaded ("FreeError!" when the loader refuses); `coreModule`
  // and `core` are none afterwards either way, so nothing calls into an unloaded module.
  void UnloadCore();

  bool developMode = false;
  HMODULE coreModule = nullptr;
  IOrvaneCore* core = nullptr;  // deleted by the core module itself when it is unloaded
};

// Created once by the host through the class descriptor, started at host start-up and stopped
// at shutdown. Allocated from the host's heap (GUP), as the host frees it.
class OrvaneGUP : public GUP, public CoreLoader {
 public:
  OrvaneGUP();
  ~OrvaneGUP() override;
  OrvaneGUP(const OrvaneGUP&) = delete;
  OrvaneGUP& operator=(const OrvaneGUP&) = delete;

  // Recovers an interrupted update of its folder, loads the core module, then activates the
  // action table and installs the menu: GUPRESULT_KEEP, or GUPRESULT_ABORT when the core module
  // cannot be loaded (nothing else done).
  DWORD Start() override;
  // Deactivates the action table and unloads the core module; the menu stays in the menu bar.
  void Stop() override;
  // 0 whatever the parameter.
  DWORD_PTR Control(DWORD parameter) override;

  // Opens the About box (dialog 108) unless it is open; an open box is left as it is.
  void OpenAboutBox();
  // Fills the box as it opens: develop-mode title, "0.5.5 Build(084433)", the progress bar.
  void InitAboutDialog(HWND window);
  // Ends and destroys the box if it is open.
  void CloseAboutBox();
  // "Check Updates": fetch, compare, offer, download, install, and one closing message box.
  void CheckForUpdates();
  // Fetches the information document and compares its version with the running core module's;
  // an interrupted update found in the plug-in folder is recovered first, and offers the update.
  // Sets `pluginUrl` when the document names a package.
  VersionCheck CheckVersion();
  // Downloads `pluginUrl` to "3dsmax.plugin" in the temporary folder and installs it.
  UpdateOutcome DownloadAndInstallPackage();
  // Moves bar 1013 to `percent` and sets text 1018 to "(42%)"; then the host's refresh call.
  void ShowDownloadProgress(int percent);

  OrvaneActionCallback* actionCallback = nullptr;  // owned; made by the first start
  std::string pluginUrl;
  HWND aboutWindow = nullptr;
};

// The About box's dialog procedure; the OrvaneGUP travels as the creation parameter.
INT_PTR AboutDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The download's progress callback (data: the OrvaneGUP). Nothing moves while the size is not
// known; otherwise the truncated percentage. Always 0: the transfer is never aborted from here.
int OnDownloadProgress(void* data, double downloadTotal, double downloadNow, double uploadTotal, double uploadNow);

// Installs the package at `packagePath` over this module's folder, whose core module `loader`
// holds, under the folder's update lock: recovers an interrupted update first, unpacks the package into a
// staging folder while the core module still runs, unloads the core module, puts the new files
// in place and loads it again; when the package is refused or the new core module does not
// load, the kept files come back and are loaded again.
UpdateOutcome InstallPackage(CoreLoader& loader, const std::string& packagePath);

// Completes or undoes an update of `folder` that a crash interrupted, and tells the host's log
// which; run with the folder's update lock held. *found (when given) tells whether there was
// one. False when it can be neither completed nor undone (the log says so).
bool RecoverUpdate(const std::string& folder, bool* found);
// RecoverUpdate on this module's folder, under its update lock: what every start does before
// the core module loads. False when the folder cannot be locked or recovered.
bool RecoverPontelFolder(bool* found);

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
