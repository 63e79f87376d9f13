/*
 * Implements action tables and the manager that dispatches keyboard shortcuts to them. A table is
 * built from descriptions, with texts loaded from module resources, and each item routes execution
 * to the callback currently set on its table. The manager owns registered tables and keeps context
 * names by id. Activating a table sets its callback. ExecuteShortcut walks tables in registration
 * order and runs the first matching item of an active table whose context is registered. The
 * Interface creates the manager on first request.
 */
#include "sdk/actions.h"

#include "sdk/host.h"

namespace {

// LoadStringW truncates to 511 characters plus the terminator. A missing resource returns 0, which
// yields an empty string.
std::wstring ResourceString(HINSTANCE module, int id) {
  wchar_t text[512];
  return LoadStringW(module, id, text, 512) > 0 ? std::wstring(text) : std::wstring();
}

}  // namespace

ActionCallback::~ActionCallback() = default;
IMenu* ActionCallback::GetDynamicMenu(int, IPoint2&) { return nullptr; }

ActionItem::ActionItem(ActionTable& owner, int cmdId, std::wstring descriptionText, std::wstring shortName,
                       std::wstring categoryText)
    : table(owner),
      id(cmdId),
      description(std::move(descriptionText)),
      buttonText(std::move(shortName)),
      category(std::move(categoryText)) {}

// Fails when the table has no callback, as before activation or after deactivation, or when the
// callback returns 0.
bool ActionItem::ExecuteAction() {
  ActionCallback* callback = table.GetCallback();
  return callback != nullptr && callback->ExecuteAction(id) != 0;
}

ActionTable::ActionTable(ActionTableId tableId, ActionContextId context, const std::wstring& tableName, HACCEL defaults,
                         int count, const ActionDescription* descriptions, HINSTANCE module)
    : id(tableId), contextId(context), name(tableName) {
  if (defaults != nullptr) shortcuts = *defaults;
  for (int i = 0; i < count; ++i) {
    const ActionDescription& d = descriptions[i];
    // Each item keeps a reference to this table, which owns it through items. Missing resource ids
    // leave the item's texts empty.
    items.push_back(std::make_unique<ActionItem>(*this, d.mCmdID, ResourceString(module, d.mDescriptionResourceID),
                                                 ResourceString(module, d.mShortNameResourceID),
                                                 ResourceString(module, d.mCategoryResourceID)));
  }
}

ActionTable::~ActionTable() = default;

ActionItem* ActionTable::GetAction(int cmdId) const {
  for (const auto& item : items) {
    if (item->GetId() == cmdId) return item.get();
  }
  return nullptr;
}

// The modifier flags must match exactly. Returning 0 means no match, so a command id of 0 can
// never be reached by shortcut.
int ActionTable::CommandForShortcut(unsigned char modifiers, unsigned short key) const {
  for (const ACCEL& shortcut : shortcuts) {
    if (shortcut.fVirt == modifiers && shortcut.key == key) return shortcut.cmd;
  }
  return 0;
}

bool ActionTable::GetDefaultShortcut(int cmdId, ACCEL& shortcut) const {
  for (const ACCEL& candidate : shortcuts) {
    if (candidate.cmd == cmdId) {
      shortcut = candidate;
      return true;
    }
  }
  return false;
}

IActionManager::IActionManager(const Interface& owner) : host(owner) {}
IActionManager::~IActionManager() = default;

// emplace never replaces, so a duplicate id returns false and the first name stays.
bool IActionManager::RegisterActionContext(ActionContextId id, const std::wstring& name) {
  return contexts.emplace(id, name).second;
}

bool IActionManager::IsContextRegistered(ActionContextId id) const { return contexts.count(id) != 0; }

const std::wstring* IActionManager::FindContextName(ActionContextId id) const {
  auto found = contexts.find(id);
  return found != contexts.end() ? &found->second : nullptr;
}

bool IActionManager::RegisterActionTable(ActionTable* table) {
  // Ownership is taken before any check, so a null or duplicate-id table is deleted on return. The
  // caller must not use the pointer afterwards, whatever the result.
  std::unique_ptr<ActionTable> owned(table);
  if (table == nullptr || FindTable(table->GetId()) != nullptr) return false;
  tables.push_back(std::move(owned));
  return true;
}

ActionTable* IActionManager::FindTable(ActionTableId id) const {
  for (const auto& table : tables) {
    if (table->GetId() == id) return table.get();
  }
  return nullptr;
}

bool IActionManager::ActivateActionTable(ActionCallback* callback, ActionTableId id) {
  ActionTable* table = FindTable(id);
  if (table == nullptr || callback == nullptr) return false;
  // Any callback set earlier is replaced without a check.
  table->SetCallback(callback);
  return true;
}

bool IActionManager::DeactivateActionTable(ActionCallback* callback, ActionTableId id) {
  ActionTable* table = FindTable(id);
  // Only the callback currently set may clear it, so a stale caller cannot deactivate a table
  // someone else activated.
  if (table == nullptr || callback == nullptr || table->GetCallback() != callback) return false;
  table->SetCallback(nullptr);
  return true;
}

bool IActionManager::ExecuteShortcut(unsigned char modifiers, unsigned short key) {
  if (!host.AcceleratorsEnabled()) return false;
  for (const auto& table : tables) {
    if (table->GetCallback() == nullptr || !IsContextRegistered(table->GetContextId())) continue;
    int command = table->CommandForShortcut(modifiers, key);
    ActionItem* item = command != 0 ? table->GetAction(command) : nullptr;
    // The first table whose shortcut maps to an existing item decides the outcome. Its result is
    // returned even when false, and later tables are not tried.
    if (item != nullptr) return item->ExecuteAction();
  }
  return false;
}

IActionManager* Interface::GetActionManager() {
  // Created once and then reused. The manager holds a reference back to this Interface.
  if (actionManager == nullptr) actionManager = std::make_shared<IActionManager>(*this);
  return actionManager.get();
}
