/*
 * Menus and menu items are created into process-wide lists that nothing in this file empties, so
 * every pointer handed out stays usable for the life of the process. IMenuManager builds a main
 * menu bar in its constructor, giving each top-level menu an item that opens it. Registered menus
 * are kept in a list that is searched by pointer and by title. Unregistering a menu drops it from
 * that list and removes every item that opens it from the other registered menus and from the bar.
 * Interface::GetMenuManager creates the manager on first use.
 */
#include "sdk/menus.h"

#include <algorithm>

#include "sdk/actions.h"
#include "sdk/host.h"

namespace {

// Never destroyed: a plug-in may still point at a menu while the process ends.
std::vector<std::unique_ptr<IMenu>>& AllMenus() {
  static auto* menus = new std::vector<std::unique_ptr<IMenu>>;
  return *menus;
}

// Kept alive for the whole process for the same reason as AllMenus.
std::vector<std::unique_ptr<IMenuItem>>& AllMenuItems() {
  static auto* items = new std::vector<std::unique_ptr<IMenuItem>>;
  return *items;
}

// Takes every item that opens `subMenu` out of `menu`.
void RemoveSubMenuItems(IMenu& menu, const IMenu* subMenu) {
  // Walks backwards so that removing item i leaves the indexes still to be checked unchanged.
  for (int i = menu.NumItems() - 1; i >= 0; --i) {
    if (menu.GetItem(i)->GetSubMenu() == subMenu) menu.RemoveItem(i);
  }
}

// Each call creates a new menu, so two calls with the same title give two distinct menus.
IMenu* TopLevelMenu(const wchar_t* title) {
  IMenu* menu = GetIMenu();
  menu->SetTitle(title);
  return menu;
}

}  // namespace

// An explicit title wins. Otherwise the text comes from the action item, then from the submenu's
// title, and is empty when neither is set. An untitled item opening "&File" therefore reports
// "&File".
std::wstring IMenuItem::GetTitle() const {
  if (!title.empty()) return title;
  std::wstring text;
  if (actionItem != nullptr)
    actionItem->GetMenuText(text);
  else if (subMenu != nullptr)
    text = subMenu->GetTitle();
  return text;
}

void IMenu::AddItem(IMenuItem* item, int position) {
  if (item == nullptr) return;
  // An out-of-range position appends. With 3 items, both -1 and 7 become 3.
  if (position < 0 || position > NumItems()) position = NumItems();
  items.insert(items.begin() + position, item);
}

void IMenu::RemoveItem(int position) {
  // Out-of-range positions are ignored.
  if (position >= 0 && position < NumItems()) items.erase(items.begin() + position);
}

IMenu* GetIMenu() {
  // The list owns the menu; the caller gets a raw pointer that is never invalidated.
  AllMenus().push_back(std::make_unique<IMenu>());
  return AllMenus().back().get();
}

IMenuItem* GetIMenuItem() {
  AllMenuItems().push_back(std::make_unique<IMenuItem>());
  return AllMenuItems().back().get();
}

IMenuContext::~IMenuContext() = default;

IMenuManager::IMenuManager() {
  IMenu* bar = GetIMenu();
  bar->SetTitle(L"Main Menu Bar");
  for (const wchar_t* title :
       {L"&File", L"&Edit", L"&Tools", L"&Group", L"&Views", L"&Create", L"&Modifiers", L"&Animation",
        L"Graph &Editors", L"&Rendering", L"&Customize", L"&Scripting", L"&Help"}) {
    // These menus go straight into `menus` rather than through RegisterMenu; their titles are all
    // distinct.
    IMenu* menu = TopLevelMenu(title);
    menus.push_back(menu);
    IMenuItem* item = GetIMenuItem();
    item->SetSubMenu(menu);
    bar->AddItem(item);
  }
  menuBar.SetMenu(bar);
}

IMenuManager::~IMenuManager() = default;

// The second argument is ignored. Null, a menu already registered, or a title already taken are
// all refused, which keeps FindMenu's answer unambiguous.
bool IMenuManager::RegisterMenu(IMenu* menu, int) {
  if (menu == nullptr || std::find(menus.begin(), menus.end(), menu) != menus.end()) return false;
  if (FindMenu(menu->GetTitle()) != nullptr) return false;
  menus.push_back(menu);
  return true;
}

bool IMenuManager::UnRegisterMenu(IMenu* menu) {
  auto found = std::find(menus.begin(), menus.end(), menu);
  if (found == menus.end()) return false;
  menus.erase(found);
  // The menu itself stays allocated in AllMenus; only references to it are removed.
  for (IMenu* other : menus) RemoveSubMenuItems(*other, menu);
  if (IMenu* bar = menuBar.GetMenu()) RemoveSubMenuItems(*bar, menu);
  return true;
}

IMenu* IMenuManager::FindMenu(const std::wstring& title) const {
  for (IMenu* menu : menus) {
    if (menu->GetTitle() == title) return menu;
  }
  return nullptr;
}

// The main menu bar is the only context there is.
IMenuContext* IMenuManager::GetContext(MenuContextId id) { return id == kMainMenuBar ? &menuBar : nullptr; }

IMenuManager* Interface::GetMenuManager() {
  if (menuManager == nullptr) menuManager = std::make_shared<IMenuManager>();
  return menuManager.get();
}
