// The host plug-in's pieces, linked into the test program: the program stands in for the module,
// attached (or not) as the test needs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gup/orvane_class_desc.h"
#include "gup/orvane_gup.h"
#include "gup/plugin_exports.h"
#include "gup/pontel_module.h"
#include "gup/pontel_resources.h"
#include "sdk/host.h"
#include "sdk/message_box.h"

namespace {

// The address of this function lies in the test program's own code. The fixture hands it to
// ModuleFromAddress, and the module it gets back is attached as the plug-in module.
void Anchor() {}

// A core that counts the dialog calls it gets, so a test can tell which command reached it.
// Version and build are fixed values.
struct RecordingCore : IOrvaneCore {
  int exportDialogs = 0;
  int panoramaDialogs = 0;
  void Initialize() override {}
  const char* GetVersion() override { return "0.5.5"; }
  int32_t GetBuildNumber() override { return 84433; }
  void ShowExportDialog() override { ++exportDialogs; }
  void ShowPanoramaDialog() override { ++panoramaDialogs; }
};

// Records each action id in the order received and reports it handled by returning 1.
struct RecordingCallback : ActionCallback {
  std::vector<int> commands;
  int ExecuteAction(int id) override {
    commands.push_back(id);
    return 1;
  }
};

// The titles of a menu's items in order, so a whole menu compares as one vector.
std::vector<std::wstring> Titles(const IMenu& menu) {
  std::vector<std::wstring> titles;
  for (int i = 0; i < menu.NumItems(); ++i) titles.push_back(menu.GetItem(i)->GetTitle());
  return titles;
}

// A menu bar of count items, each holding a submenu titled "Menu i", so the Orvane menu's insert
// position can be checked against a known count. A count of 0 gives an empty bar.
IMenu* BarOf(int count) {
  IMenu* bar = GetIMenu();
  for (int i = 0; i < count; ++i) {
    IMenu* menu = GetIMenu();
    menu->SetTitle(L"Menu " + std::to_wstring(i));
    IMenuItem* item = GetIMenuItem();
    item->SetSubMenu(menu);
    bar->AddItem(item);
  }
  return bar;
}

// Run with no module attached, every text answer is null or empty, LoadCore fails, Start answers
// GUPRESULT_ABORT and develop mode stays off.
TEST(PontelUnattached, AnswersNoTextAndLoadsNoCore) {
  ASSERT_EQ(PontelModuleHandle(), nullptr);
  EXPECT_EQ(LibDescription(), nullptr);
  EXPECT_EQ(LibClassDesc(0)->ClassName(), nullptr);
  EXPECT_EQ(LibClassDesc(0)->Category(), nullptr);
  EXPECT_EQ(PontelModuleFolder(), L"");
  OrvaneGUP gup;
  EXPECT_FALSE(gup.LoadCore());
  EXPECT_EQ(gup.Start(), GUPRESULT_ABORT);
  EXPECT_FALSE(gup.developMode);
}

// SetUp attaches the module before setting the host and clears recorded message boxes so each test
// counts only its own. TearDown undoes both in reverse order.
struct Attached : ::testing::Test {
  Interface host;
  void SetUp() override {
    AttachPontelModule(ModuleFromAddress(reinterpret_cast<const void*>(&Anchor)));
    SetCOREInterface(&host);
    ClearShownMessageBoxes();
  }
  void TearDown() override {
    SetCOREInterface(nullptr);
    DetachPontelModule();
  }
};

using PontelExports = Attached;

// Only index 0 has a descriptor, and the same pointer comes back each time. Indexes 1, -1, 2 and
// INT_MAX all give null.
TEST_F(PontelExports, DescribeOneClass) {
  EXPECT_STREQ(LibDescription(), L"Orvane Uploader");
  EXPECT_EQ(LibNumberClasses(), 1);
  EXPECT_EQ(LibVersion(), 0x42682C00u);
  ClassDesc* desc = LibClassDesc(0);
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(LibClassDesc(0), desc);
  for (int index : {1, -1, 2, 0x7FFFFFFF}) EXPECT_EQ(LibClassDesc(index), nullptr) << index;
}

TEST_F(PontelExports, DescriptorAnswersForAGlobalUtility) {
  ClassDesc& desc = *LibClassDesc(0);
  EXPECT_EQ(desc.IsPublic(), 1);
  EXPECT_EQ(desc.SuperClassID(), 4320u);
  EXPECT_EQ(desc.ClassID(), (Class_ID{0x7AC70CFA, 0x793A11E1}));
  EXPECT_EQ(desc.OkToCreate(&host), 1);
  EXPECT_EQ(desc.NumActionTables(), 1);
  EXPECT_STREQ(desc.ClassName(), L"Orvane");
}

// ClassName and Category return one buffer, so calling Category overwrites the text a caller got
// from ClassName. That is why name reads the category text here, while the previous test reads
// "Orvane" from ClassName alone. A caller must copy the class name before asking for the category.
TEST_F(PontelExports, ClassNameAndCategoryShareOneBuffer) {
  ClassDesc& desc = *LibClassDesc(0);
  const wchar_t* name = desc.ClassName();
  const wchar_t* category = desc.Category();
  EXPECT_EQ(name, category);
  EXPECT_STREQ(name, L"Global Utility Plug-In");
}

// Create(false) yields an OrvaneGUP. Its Control answers 0 for every parameter tried, and
// DeleteThis frees it.
TEST_F(PontelExports, DescriptorCreatesThePlugin) {
  GUP* gup = static_cast<GUP*>(LibClassDesc(0)->Create(false));
  ASSERT_NE(gup, nullptr);
  EXPECT_NE(dynamic_cast<OrvaneGUP*>(gup), nullptr);
  for (DWORD parameter : {0u, 1u, 0xFFFFFFFFu}) EXPECT_EQ(gup->Control(parameter), 0u);
  gup->DeleteThis();
}

using PontelActionTable = Attached;

// The table's id and context id are the same number. Its order is export, About, panorama, unlike
// the menu's order. Each item's description and button text are identical, and every item sits in
// the "Orvane" category.
TEST_F(PontelActionTable, HoldsTheThreeCommandsInOrder) {
  std::unique_ptr<ActionTable> table(BuildActionTable());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetId(), 0x79D743FD);
  EXPECT_EQ(table->GetContextId(), 0x79D743FD);
  EXPECT_EQ(table->GetName(), L"Orvane");
  const struct {
    int command;
    const wchar_t* text;
  } expected[] = {{40001, L"Export Scene to Orvane"}, {40004, L"About"}, {40002, L"Export Panoram to Orvane"}};
  ASSERT_EQ(table->Count(), 3);
  for (int i = 0; i < 3; ++i) {
    ActionItem& item = *(*table)[i];
    std::wstring description, button, category;
    item.GetDescriptionText(description);
    item.GetButtonText(button);
    item.GetCategoryText(category);
    EXPECT_EQ(item.GetId(), expected[i].command);
    EXPECT_EQ(description, expected[i].text);
    EXPECT_EQ(button, expected[i].text);
    EXPECT_EQ(category, L"Orvane");
  }
}

// Each build registers the context with whatever host is current. A second host gets its own
// registration and a distinct table, and with no host the build returns null.
TEST_F(PontelActionTable, RegistersItsContextAtEveryBuild) {
  std::unique_ptr<ActionTable> first(BuildActionTable());
  ASSERT_NE(host.GetActionManager()->FindContextName(0x79D743FD), nullptr);
  EXPECT_EQ(*host.GetActionManager()->FindContextName(0x79D743FD), L"Orvane");

  Interface otherHost;
  SetCOREInterface(&otherHost);
  std::unique_ptr<ActionTable> second(BuildActionTable());
  EXPECT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_TRUE(otherHost.GetActionManager()->IsContextRegistered(0x79D743FD));
  SetCOREInterface(nullptr);
  EXPECT_EQ(BuildActionTable(), nullptr);
}

// Shift+F10 sends 40001, Shift+F11 sends 40002 and Shift+A sends 40004. Dropping Shift, or adding
// Ctrl, sends nothing.
TEST_F(PontelActionTable, DefaultShortcutsSendTheirCommands) {
  IActionManager& actions = *host.GetActionManager();
  ASSERT_TRUE(actions.RegisterActionTable(BuildActionTable()));
  RecordingCallback callback;
  ASSERT_TRUE(actions.ActivateActionTable(&callback, kOrvaneActionTableId));
  const struct {
    unsigned char modifiers;
    unsigned short key;
    int command;  // 0: none
  } cases[] = {
      {FVIRTKEY | FSHIFT, VK_F10, 40001},
      {FVIRTKEY | FSHIFT, VK_F11, 40002},
      {FVIRTKEY | FSHIFT, 'A', 40004},
      {FVIRTKEY, VK_F10, 0},
      {FVIRTKEY, 'A', 0},
      {FVIRTKEY | FSHIFT | FCONTROL, 'A', 0},
  };
  for (const auto& c : cases) {
    callback.commands.clear();
    // ExecuteShortcut returns true exactly when a command reached the callback.
    EXPECT_EQ(actions.ExecuteShortcut(c.modifiers, c.key), c.command != 0) << c.key;
    EXPECT_EQ(callback.commands, c.command != 0 ? std::vector<int>{c.command} : std::vector<int>{}) << c.key;
  }
}

using PontelActionCallback = Attached;

// A fresh core and plug-in per case keep the counters at zero. 40004 is handled without either
// core dialog, and unknown ids (40003, 40000, 0, -1) return 0.
TEST_F(PontelActionCallback, CarriesOutTheThreeCommands) {
  const struct {
    int command;
    int result;
    int exportDialogs;
    int panoramaDialogs;
  } cases[] = {
      {40001, 1, 1, 0}, {40002, 1, 0, 1}, {40004, 1, 0, 0}, {40003, 0, 0, 0},
      {40000, 0, 0, 0}, {0, 0, 0, 0},     {-1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    RecordingCore core;
    OrvaneGUP gup;
    gup.core = &core;
    OrvaneActionCallback callback(&gup);
    EXPECT_EQ(callback.ExecuteAction(c.command), c.result) << c.command;
    EXPECT_EQ(core.exportDialogs, c.exportDialogs) << c.command;
    EXPECT_EQ(core.panoramaDialogs, c.panoramaDialogs) << c.command;
  }
}

// With no core, all three commands still answer 1. The export commands open nothing, and only
// About opens, as dialog 108.
TEST_F(PontelActionCallback, ReportsCommandsHandledWithoutACore) {
  OrvaneGUP gup;
  OrvaneActionCallback callback(&gup);
  for (int command : {40001, 40002, 40004}) EXPECT_EQ(callback.ExecuteAction(command), 1) << command;
  // Only the plug-in's own About box opens; it tells that no core module is loaded.
  ASSERT_EQ(ListDialogs().size(), 1u);
  EXPECT_EQ(ListDialogs()[0]->templateId, 108);
  EXPECT_EQ(GetDlgItem(ListDialogs()[0], 1017)->text, L"not loaded");
}

using PontelMenu = Attached;

// The position is the item count minus three, floored at zero: 13 items give 10, 4 give 1, and 3
// or fewer give 0.
TEST(PontelMenuPosition, BeforeTheLastThreeOrFirst) {
  const struct {
    int items;
    int position;
  } cases[] = {{13, 10}, {5, 2}, {4, 1}, {3, 0}, {2, 0}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(MenuInsertPosition(c.items), c.position) << c.items;
}

// Each case uses a fresh host so its update count starts from zero. A 5-item bar puts Orvane at 2
// and a 2-item bar at 0, and the bar is refreshed once.
TEST_F(PontelMenu, GoesIntoTheMenuBarWithTheThreeCommands) {
  const struct {
    int barItems;
    int position;
  } cases[] = {{5, 2}, {2, 0}};
  for (const auto& c : cases) {
    Interface fresh;
    IActionManager& actions = *fresh.GetActionManager();
    IMenuManager& menus = *fresh.GetMenuManager();
    SetCOREInterface(&fresh);
    actions.RegisterActionTable(BuildActionTable());
    IMenu* bar = BarOf(c.barItems);
    menus.SetMainMenuBar(bar);

    InstallOrvaneMenu(menus, actions);
    ASSERT_EQ(bar->NumItems(), c.barItems + 1);
    IMenu* orvane = bar->GetItem(c.position)->GetSubMenu();
    ASSERT_NE(orvane, nullptr) << c.barItems;
    EXPECT_EQ(orvane->GetTitle(), L"Orvane(&Q)");
    EXPECT_EQ(menus.FindMenu(L"Orvane(&Q)"), orvane);
    EXPECT_EQ(Titles(*orvane),
              (std::vector<std::wstring>{L"Export Scene to Orvane", L"Export Panoram to Orvane", L"About"}));
    EXPECT_EQ(orvane->GetItem(0)->GetActionItem()->GetId(), 40001);
    EXPECT_EQ(menus.MenuBarUpdateCount(), 1);
  }
  // Puts back the fixture's host, since the current interface was left pointing at the last case's
  // host.
  SetCOREInterface(&host);
}

// Without a registered action table, the menu is still created, placed and refreshed, just empty.
// Position 10 is what MenuInsertPosition gives for 13 items.
TEST_F(PontelMenu, WithoutTheActionTableStaysEmpty) {
  IMenuManager& menus = *host.GetMenuManager();
  InstallOrvaneMenu(menus, *host.GetActionManager());
  IMenu* orvane = menus.FindMenu(L"Orvane(&Q)");
  ASSERT_NE(orvane, nullptr);
  EXPECT_EQ(orvane->NumItems(), 0);
  EXPECT_EQ(menus.GetMainMenuBar()->GetItem(10)->GetSubMenu(), orvane);
  EXPECT_EQ(menus.MenuBarUpdateCount(), 1);
}

using PontelCoreLoader = Attached;

// coreModule points at an int, so freeing it fails. UnloadCore then shows one unowned MB_OK
// "FreeError!" box and still clears both coreModule and core.
TEST_F(PontelCoreLoader, UnloadFailureSaysFreeError) {
  OrvaneGUP gup;
  RecordingCore core;
  int notAModule = 0;
  gup.coreModule = reinterpret_cast<HMODULE>(&notAModule);
  gup.core = &core;
  gup.UnloadCore();
  ASSERT_EQ(ShownMessageBoxes().size(), 1u);
  const MessageBoxRecord& box = ShownMessageBoxes()[0];
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(box.text, L"FreeError!");
  EXPECT_EQ(box.caption, L"Error");
  EXPECT_EQ(box.type, MB_OK);
  EXPECT_EQ(gup.coreModule, nullptr);
  EXPECT_EQ(gup.core, nullptr);

  // With both fields already null, a second unload shows no box.
  gup.UnloadCore();
  EXPECT_EQ(ShownMessageBoxes().size(), 1u);
}

}  // namespace
