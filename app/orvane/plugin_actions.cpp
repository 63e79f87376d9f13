// The plug-in's commands as a user reaches them: the action behind a menu entry, and the dialog
// that running it opens.
#include "app/orvane/headless_host.h"
#include "gup/pontel_ids.h"
#include "sdk/host.h"

ActionItem* FindOrvaneAction(Interface& host, int id, const char* command) {
  ActionTable* table = host.GetActionManager()->FindTable(kOrvaneActionTableId);
  ActionItem* action = table != nullptr ? table->GetAction(id) : nullptr;
  if (action == nullptr) Note(std::string("no plug-in offers the command \"") + command + "\"");
  return action;
}

HWND OpenActionDialog(ActionItem& action, int dialogId, const char* dialogName) {
  action.ExecuteAction();
  HWND dialog = FindDialog(dialogId);
  if (dialog == nullptr) Note(std::string("the ") + dialogName + " did not open");
  return dialog;
}
