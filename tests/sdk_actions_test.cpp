// The host stand-in's action system: tables from module resources, activation, shortcuts.
#include <gtest/gtest.h>

#include <vector>

#include "sdk/actions.h"
#include "sdk/host.h"

namespace {

// These identifiers only have to agree within this file: the table and context ids go to
// ActionTable, and kAccelerators keys the accelerator resource.
constexpr ActionTableId kTable = 7;
constexpr ActionContextId kContext = 8;
constexpr int kAccelerators = 101;

// Records each command id it is asked to run and returns 1, so tests can compare the exact list of
// commands executed.
struct RecordingCallback : ActionCallback {
  std::vector<int> commands;
  int ExecuteAction(int id) override {
    commands.push_back(id);
    return 1;
  }
};

// The string ids 1 to 4 are what kDescriptions refers to. The accelerators map Shift+F10 to
// command 100 and Ctrl+B to command 200.
ModuleResources TestResources() {
  ModuleResources resources{{}, {{1, L"First"}, {2, L"1st"}, {3, L"Tests"}, {4, L"Second"}}, {}};
  resources.accelerators[kAccelerators] = {{FVIRTKEY | FSHIFT, VK_F10, 100}, {FVIRTKEY | FCONTROL, 'B', 200}};
  return resources;
}

// As the text checks show, the fields are command id, description string, button string and
// category string. Command 200 uses string 4 for both description and button.
constexpr ActionDescription kDescriptions[] = {{100, 1, 2, 3}, {200, 4, 4, 3}};

struct ActionsFixture : ::testing::Test {
  int anchor = 0;
  // Any distinct non-null pointer works as the module handle, since resources are looked up by
  // this value once registered.
  HINSTANCE module = reinterpret_cast<HINSTANCE>(&anchor);
  ModuleResources resources = TestResources();
  Interface host;
  IActionManager& actions = *host.GetActionManager();

  ActionTable* NewTable(ActionTableId id = kTable) {
    return new ActionTable(id, kContext, L"Table", LoadAcceleratorsW(module, kAccelerators), 2, kDescriptions, module);
  }
  void SetUp() override { RegisterModuleResources(module, &resources); }
  void TearDown() override { UnregisterModuleResources(module); }
};

using ActionTables = ActionsFixture;

TEST_F(ActionTables, TakeTheirTextsFromTheModule) {
  ActionTable* table = NewTable();
  ASSERT_TRUE(actions.RegisterActionTable(table));
  ASSERT_EQ(table->Count(), 2);
  ActionItem* first = table->GetAction(100);
  ASSERT_NE(first, nullptr);
  std::wstring description, button, category;
  first->GetDescriptionText(description);
  first->GetButtonText(button);
  first->GetCategoryText(category);
  EXPECT_EQ(description, L"First");
  EXPECT_EQ(button, L"1st");
  EXPECT_EQ(category, L"Tests");
  EXPECT_EQ((*table)[1]->GetId(), 200);
  EXPECT_EQ(table->GetAction(300), nullptr);
}

// The shortcuts still resolve after the module's resources are gone, so the table holds its own
// copy of the accelerators. The modifiers must match exactly: F10 without Shift gives 0.
TEST_F(ActionTables, KeepTheirShortcutsAfterTheModuleGoes) {
  ActionTable* table = NewTable();
  actions.RegisterActionTable(table);
  UnregisterModuleResources(module);
  EXPECT_EQ(table->CommandForShortcut(FVIRTKEY | FSHIFT, VK_F10), 100);
  EXPECT_EQ(table->CommandForShortcut(FVIRTKEY, VK_F10), 0);
}

TEST_F(ActionTables, OneTablePerIdentifier) {
  EXPECT_TRUE(actions.RegisterActionTable(NewTable()));
  EXPECT_FALSE(actions.RegisterActionTable(NewTable()));
  EXPECT_FALSE(actions.RegisterActionTable(nullptr));
  EXPECT_EQ(actions.NumActionTables(), 1);
}

// Actions run only while a callback is active for their table. Activating with the wrong table id
// fails. Deactivating with a different callback fails and leaves the active one in place, so
// exactly one command is recorded.
TEST_F(ActionTables, RunCommandsOnlyThroughTheActiveCallback) {
  ActionTable* table = NewTable();
  actions.RegisterActionTable(table);
  RecordingCallback callback, other;
  EXPECT_FALSE(table->GetAction(100)->ExecuteAction());
  EXPECT_FALSE(actions.ActivateActionTable(&callback, kTable + 1));
  ASSERT_TRUE(actions.ActivateActionTable(&callback, kTable));
  EXPECT_TRUE(table->GetAction(100)->ExecuteAction());
  EXPECT_FALSE(actions.DeactivateActionTable(&other, kTable));
  EXPECT_EQ(table->GetCallback(), &callback);
  EXPECT_TRUE(actions.DeactivateActionTable(&callback, kTable));
  EXPECT_FALSE(table->GetAction(100)->ExecuteAction());
  EXPECT_EQ(callback.commands, std::vector<int>{100});
}

// A shortcut runs only when the table has an active callback, its context is registered, and
// accelerators are enabled. An unmapped key (Ctrl+C) returns false.
TEST_F(ActionTables, ShortcutsNeedAnActiveTableARegisteredContextAndTheKeyboard) {
  actions.RegisterActionTable(NewTable());
  RecordingCallback callback;
  EXPECT_FALSE(actions.ExecuteShortcut(FVIRTKEY | FSHIFT, VK_F10));  // no callback
  actions.ActivateActionTable(&callback, kTable);
  EXPECT_FALSE(actions.ExecuteShortcut(FVIRTKEY | FSHIFT, VK_F10));  // context unknown
  actions.RegisterActionContext(kContext, L"Tests");
  EXPECT_TRUE(actions.ExecuteShortcut(FVIRTKEY | FSHIFT, VK_F10));
  EXPECT_TRUE(actions.ExecuteShortcut(FVIRTKEY | FCONTROL, 'B'));
  EXPECT_FALSE(actions.ExecuteShortcut(FVIRTKEY | FCONTROL, 'C'));
  host.DisableAccelerators();
  EXPECT_FALSE(actions.ExecuteShortcut(FVIRTKEY | FSHIFT, VK_F10));
  EXPECT_EQ(callback.commands, (std::vector<int>{100, 200}));
}

// Registering the same context id again returns false and keeps the first name.
TEST_F(ActionTables, ContextsKeepTheirFirstName) {
  EXPECT_TRUE(actions.RegisterActionContext(kContext, L"One"));
  EXPECT_FALSE(actions.RegisterActionContext(kContext, L"Two"));
  ASSERT_NE(actions.FindContextName(kContext), nullptr);
  EXPECT_EQ(*actions.FindContextName(kContext), L"One");
  EXPECT_EQ(actions.FindContextName(kContext + 1), nullptr);
}

}  // namespace
