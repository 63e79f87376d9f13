#include "gup/orvane_gup.h"
#include "gup/pontel_module.h"
#include "gup/pontel_resources.h"

namespace {

IMenu* MainMenuBar(IMenuManager& menus) {
  IMenuContext* context = menus.GetContext(kMainMenuBar);
  if (context == nullptr || context->GetType() != kMenuContextMenuBar) return nullptr;
  return static_cast<IMenuBarContext*>(context)->GetMenu();
}

// The items of the three commands, in menu order; a command without an action item or a menu
// item is left out.
void AddCommandItems(IMenu& menu, IActionManager& actions) {
  ActionTable* table = actions.FindTable(kOrvaneActionTableId);
  if (table == nullptr) return;
  for (int command : {ID_EXPORT_SCENE, ID_EXPORT_PANORAMA, ID_ABOUT}) {
    ActionItem* action = table->GetAction(command);
    IMenuItem* item = action != nullptr ? GetIMenuItem() : nullptr;
    if (item == nullptr) continue;
    item->SetActionItem(action);
    menu.AddItem(item, -1);
  }
}

void AddOrvaneMenu(IMenu& bar, IMenuManager& menus, IActionManager& actions, const std::wstring& title) {
  IMenu* menu = GetIMenu();
  if (menu == nullptr) return;
  menu->SetTitle(title);
  if (!menus.RegisterMenu(menu, 0)) return;
  AddCommandItems(*menu, actions);
  IMenuItem* subMenuItem = GetIMenuItem();
  if (subMenuItem == nullptr) return;
  subMenuItem->SetSubMenu(menu);
  bar.AddItem(subMenuItem, MenuInsertPosition(bar.NumItems()));
}

}  // namespace

int MenuInsertPosition(int itemCount) { return itemCount >= 3 ? itemCount - 3 : 0; }

void InstallOrvaneMenu(IMenuManager& menus, IActionManager& actions) {
  const wchar_t* text = LoadResourceText(IDS_MENU_TITLE);
  std::wstring title = text != nullptr ? std::wstring(text) : std::wstring();
  // The host keeps menus between sessions: the menu of an earlier run must go, or there would be
  // two, and the new one could not take its title.
  if (IMenu* stale = menus.FindMenu(title)) menus.UnRegisterMenu(stale);
  if (IMenu* bar = MainMenuBar(menus)) AddOrvaneMenu(*bar, menus, actions, title);
  menus.UpdateMenuBar();
}
