#include "gup/orvane_gup.h"

OrvaneGUP::OrvaneGUP() = default;

OrvaneGUP::~OrvaneGUP() {
  // An open About box would keep a pointer to this object in its window.
  CloseAboutBox();
  delete actionCallback;
  actionCallback = nullptr;
}

DWORD OrvaneGUP::Start() {
  // Before the core module loads: an update that a crash interrupted may have left its path
  // without a file, or the folder part old and part new.
  RecoverPontelFolder(nullptr);
  if (!LoadCore()) return GUPRESULT_ABORT;
  Interface* host = GetCOREInterface();
  IActionManager* actions = host != nullptr ? host->GetActionManager() : nullptr;
  if (actions == nullptr) return GUPRESULT_KEEP;
  if (actionCallback == nullptr) actionCallback = new (std::nothrow) OrvaneActionCallback(this);
  actions->ActivateActionTable(actionCallback, kOrvaneActionTableId);
  IMenuManager* menus = host->GetMenuManager();
  if (menus == nullptr) return GUPRESULT_KEEP;
  InstallOrvaneMenu(*menus, *actions);
  return GUPRESULT_KEEP;
}

void OrvaneGUP::Stop() {
  Interface* host = GetCOREInterface();
  if (IActionManager* actions = host != nullptr ? host->GetActionManager() : nullptr) {
    actions->DeactivateActionTable(actionCallback, kOrvaneActionTableId);
  }
  UnloadCore();
}

DWORD_PTR OrvaneGUP::Control(DWORD) { return 0; }
