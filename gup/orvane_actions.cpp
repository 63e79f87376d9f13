/*
 * Describes the plug-in's three commands to the host's action manager and carries them out.
 * BuildActionTable makes a table from kOrvaneActions, the module's accelerator resource and its
 * name text. ExecuteAction dispatches a chosen command id to the core module or the About box.
 */
#include "gup/orvane_gup.h"
#include "gup/pontel_module.h"
#include "gup/pontel_resources.h"

namespace {

// Command, description text, short-name text, category text; in the order the host lists them.
constexpr ActionDescription kOrvaneActions[] = {
    {ID_EXPORT_SCENE, IDS_EXPORT_SCENE, IDS_EXPORT_SCENE, IDS_ACTION_TABLE},
    {ID_ABOUT, IDS_ABOUT, IDS_ABOUT, IDS_ACTION_TABLE},
    {ID_EXPORT_PANORAMA, IDS_EXPORT_PANORAMA, IDS_EXPORT_PANORAMA, IDS_ACTION_TABLE},
};
// The array's element count, 3 here; the table is given it alongside the array.
constexpr int kOrvaneActionCount = sizeof kOrvaneActions / sizeof kOrvaneActions[0];

std::wstring ResourceString(int id) {
  // The text lives in a shared buffer that the next load overwrites, so it is copied; a missing
  // text becomes empty.
  const wchar_t* text = LoadResourceText(id);
  return text != nullptr ? std::wstring(text) : std::wstring();
}

}  // namespace

int OrvaneActionCallback::ExecuteAction(int id) {
  switch (id) {
    case ID_EXPORT_SCENE:
      // The core is null when not loaded; the command still reports handled.
      if (gup->core != nullptr) gup->core->ShowExportDialog();
      return 1;
    case ID_EXPORT_PANORAMA:
      if (gup->core != nullptr) gup->core->ShowPanoramaDialog();
      return 1;
    case ID_ABOUT:
      gup->OpenAboutBox();
      return 1;
    default:
      return 0;
  }
}

ActionTable* BuildActionTable() {
  Interface* host = GetCOREInterface();
  IActionManager* actions = host != nullptr ? host->GetActionManager() : nullptr;
  if (actions == nullptr) return nullptr;
  HACCEL shortcuts = LoadAcceleratorsW(PontelModuleHandle(), IDR_ACCELERATORS);
  std::wstring name = ResourceString(IDS_ACTION_TABLE);
  auto* table = new (std::nothrow) ActionTable(kOrvaneActionTableId, kOrvaneActionContextId, name, shortcuts,
                                               kOrvaneActionCount, kOrvaneActions, PontelModuleHandle());
  // The shortcuts work only in a registered context, so register it even without a table.
  actions->RegisterActionContext(kOrvaneActionContextId, name);
  return table;
}
