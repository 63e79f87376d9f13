// Stand-in for the host's menu system: menus of items, where an item runs an action or opens a
// sub-menu, a register of named menus, and the main menu bar. Menus and items live as long as
// the process, as the host's do; plug-ins never free them.
#pragma once

#include <memory>
#include <string>
#include <vector>

class ActionItem;
class IMenu;

using MenuContextId = int;
// The context whose menu is the main menu bar.
constexpr MenuContextId kMainMenuBar = 1;

enum MenuContextType { kMenuContextMenuBar, kMenuContextQuadMenu, kMenuContextPopupMenu };

class IMenuItem {
 public:
  void SetTitle(const std::wstring& text) { title = text; }
  // The title set, else the action's menu text, else the sub-menu's title.
  std::wstring GetTitle() const;
  void SetActionItem(ActionItem* item) { actionItem = item; }
  ActionItem* GetActionItem() const { return actionItem; }
  void SetSubMenu(IMenu* menu) { subMenu = menu; }
  IMenu* GetSubMenu() const { return subMenu; }
  bool HasSubMenu() const { return subMenu != nullptr; }

 private:
  std::wstring title;
  ActionItem* actionItem = nullptr;
  IMenu* subMenu = nullptr;
};

class IMenu {
 public:
  void SetTitle(const std::wstring& text) { title = text; }
  const std::wstring& GetTitle() const { return title; }
  int NumItems() const { return static_cast<int>(items.size()); }
  IMenuItem* GetItem(int position) const { return items[position]; }
  // Inserts before `position`; -1, or a position past the end, appends.
  void AddItem(IMenuItem* item, int position = -1);
  void RemoveItem(int position);

 private:
  std::wstring title;
  std::vector<IMenuItem*> items;
};

// A new empty menu or item, owned by the host.
IMenu* GetIMenu();
IMenuItem* GetIMenuItem();

class IMenuContext {
 public:
  virtual ~IMenuContext();
  virtual MenuContextId GetId() const = 0;
  virtual MenuContextType GetType() const = 0;
};

class IMenuBarContext : public IMenuContext {
 public:
  MenuContextId GetId() const override { return kMainMenuBar; }
  MenuContextType GetType() const override { return kMenuContextMenuBar; }
  IMenu* GetMenu() const { return menu; }
  void SetMenu(IMenu* bar) { menu = bar; }

 private:
  IMenu* menu = nullptr;
};

// The host's register of menus by title, and its menu contexts.
class IMenuManager {
 public:
  // The main menu bar starts with the host's own top-level menus.
  IMenuManager();
  ~IMenuManager();
  IMenuManager(const IMenuManager&) = delete;
  IMenuManager& operator=(const IMenuManager&) = delete;

  // Titles name menus: false when the menu, or another with its title, is registered already.
  bool RegisterMenu(IMenu* menu, int flags = 0);
  // Also takes the menu out of every menu that holds it as a sub-menu, the main menu bar
  // included. false when it was not registered.
  bool UnRegisterMenu(IMenu* menu);
  // The registered menu with this title, or nullptr.
  IMenu* FindMenu(const std::wstring& title) const;
  int NumMenus() const { return static_cast<int>(menus.size()); }
  IMenu* GetMenu(int index) const { return menus[index]; }

  // The context with this identifier, or nullptr; kMainMenuBar is an IMenuBarContext.
  IMenuContext* GetContext(MenuContextId id);
  IMenu* GetMainMenuBar() const { return menuBar.GetMenu(); }
  void SetMainMenuBar(IMenu* bar) { menuBar.SetMenu(bar); }
  // Redraws the main menu bar from its menus.
  void UpdateMenuBar() { ++menuBarUpdates; }
  int MenuBarUpdateCount() const { return menuBarUpdates; }

 private:
  std::vector<IMenu*> menus;
  IMenuBarContext menuBar;
  int menuBarUpdates = 0;
};
