// Stand-in for the host's action system: plug-ins describe their commands in action tables, the
// host keeps the tables, and a table's commands reach the plug-in through the callback that the
// plug-in activates for it. Menu items and keyboard shortcuts run actions this way.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sdk/interface_server.h"
#include "sdk/module.h"

class ActionTable;
class IMenu;
class Interface;
struct IPoint2;

using ActionTableId = int;
using ActionContextId = int;

// One command of a table; the three texts are string resources of the table's module.
struct ActionDescription {
  int mCmdID;
  int mDescriptionResourceID;
  int mShortNameResourceID;
  int mCategoryResourceID;
};

// What a plug-in implements to carry out its commands.
class ActionCallback : public BaseInterfaceServer {
 public:
  ~ActionCallback() override;
  // Nonzero when the command was carried out.
  virtual int ExecuteAction(int id) = 0;
  // A menu built when it opens; the stand-in host opens none.
  virtual IMenu* GetDynamicMenu(int id, IPoint2& hitPoint);
};

// One command of an action table, with its texts as they were loaded when the table was built.
class ActionItem {
 public:
  ActionItem(ActionTable& table, int id, std::wstring description, std::wstring buttonText, std::wstring category);
  ActionItem(const ActionItem&) = delete;
  ActionItem& operator=(const ActionItem&) = delete;

  int GetId() const { return id; }
  void GetDescriptionText(std::wstring& text) const { text = description; }
  void GetButtonText(std::wstring& text) const { text = buttonText; }
  // Menus show the short name.
  void GetMenuText(std::wstring& text) const { text = buttonText; }
  void GetCategoryText(std::wstring& text) const { text = category; }
  ActionTable* GetTable() const { return &table; }
  // Hands the command to the table's callback; false when none is active or it declined.
  bool ExecuteAction();

 private:
  ActionTable& table;
  int id;
  std::wstring description;
  std::wstring buttonText;
  std::wstring category;
};

class ActionTable : public BaseInterfaceServer {
 public:
  // The items come from `count` descriptions with their texts loaded from `module`; the default
  // shortcuts are copied from `defaults` (nullptr: none), so the table outlives the module's
  // resources.
  ActionTable(ActionTableId id, ActionContextId contextId, const std::wstring& name, HACCEL defaults, int count,
              const ActionDescription* descriptions, HINSTANCE module);
  ~ActionTable() override;
  ActionTable(const ActionTable&) = delete;
  ActionTable& operator=(const ActionTable&) = delete;

  ActionTableId GetId() const { return id; }
  ActionContextId GetContextId() const { return contextId; }
  const std::wstring& GetName() const { return name; }
  int Count() const { return static_cast<int>(items.size()); }
  ActionItem* operator[](int index) const { return items[index].get(); }
  // The item of command `cmdId`, or nullptr.
  ActionItem* GetAction(int cmdId) const;
  // The command that the default shortcuts bind to the key with these modifiers, or 0.
  int CommandForShortcut(unsigned char modifiers, unsigned short key) const;
  // The first default shortcut bound to command `cmdId`; false when it has none.
  bool GetDefaultShortcut(int cmdId, ACCEL& shortcut) const;

  // The callback of the plug-in that activated the table, or nullptr.
  ActionCallback* GetCallback() const { return callback; }
  void SetCallback(ActionCallback* active) { callback = active; }

 private:
  ActionTableId id;
  ActionContextId contextId;
  std::wstring name;
  std::vector<ACCEL> shortcuts;
  std::vector<std::unique_ptr<ActionItem>> items;
  ActionCallback* callback = nullptr;
};

// The host's register of action contexts and tables. Tables handed to it are the host's: it
// frees them when it goes.
class IActionManager {
 public:
  // `host` decides whether keyboard shortcuts are on (they are off while a text field has focus).
  explicit IActionManager(const Interface& host);
  ~IActionManager();
  IActionManager(const IActionManager&) = delete;
  IActionManager& operator=(const IActionManager&) = delete;

  // false when the context is registered already (it keeps its first name).
  bool RegisterActionContext(ActionContextId id, const std::wstring& name);
  bool IsContextRegistered(ActionContextId id) const;
  const std::wstring* FindContextName(ActionContextId id) const;

  // Takes the table whatever the answer; false (and the table freed) when it is nullptr or a
  // table with its identifier is registered already.
  bool RegisterActionTable(ActionTable* table);
  ActionTable* FindTable(ActionTableId id) const;
  int NumActionTables() const { return static_cast<int>(tables.size()); }
  ActionTable* GetTable(int index) const { return tables[index].get(); }

  // The table's commands go to `callback` from now on; false when there is no such table or no
  // callback.
  bool ActivateActionTable(ActionCallback* callback, ActionTableId id);
  // false when there is no such table or `callback` is not the one active for it.
  bool DeactivateActionTable(ActionCallback* callback, ActionTableId id);

  // A key pressed in the host's main window: the first active table whose context is
  // registered and whose shortcuts bind the key runs the command. false when shortcuts are off,
  // no table binds the key, or the callback declined.
  bool ExecuteShortcut(unsigned char modifiers, unsigned short key);

 private:
  const Interface& host;
  std::map<ActionContextId, std::wstring> contexts;
  std::vector<std::unique_ptr<ActionTable>> tables;
};
