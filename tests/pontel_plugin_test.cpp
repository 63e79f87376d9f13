// Pontel.gup as the host meets it: copied into a plug-in folder of its own with a core module,
// loaded through its exports, created from its class descriptor, started and driven through the
// host's action and menu managers.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/text.h"
#include "examples/example_scene.h"
#include "host/window/user_input.h"
#include "sdk/actions.h"
#include "sdk/host.h"
#include "sdk/menus.h"
#include "sdk/message_box.h"
#include "sdk/plugin.h"
#include "test_folder.h"

namespace {

namespace fs = std::filesystem;

// Identifies the plug-in's action table in the host's action manager; every lookup of the table
// goes through this id.
constexpr ActionTableId kOrvaneTable = 0x79D743FD;
constexpr int kExportSceneDialog = 103;
constexpr int kTokenField = 1006;
constexpr int kUploadButton = 1000;
const std::wstring kMenuTitle = L"Orvane(&Q)";

// The working core module; each test copies it beside Pontel.gup rather than loading it from here.
const std::string kRealCore = ORVANE_PLUGIN_DIR "/OrvaneCore2015.so";
const std::string kCoreWithoutFactory = FAKE_CORE_DIR "/fake_core_without_factory.so";
const std::string kCoreWithFailingFactory = FAKE_CORE_DIR "/fake_core_failing_factory.so";

// Runs a shell command and returns everything it printed on standard output; pclose runs when the
// pointer goes out of scope.
std::string RunCommand(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char line[512];
  while (pipe && std::fgets(line, sizeof line, pipe.get()) != nullptr) out += line;
  return out;
}

// Whether the dynamic loader still holds the module at `path`.
bool IsResident(const std::string& path) {
  // RTLD_NOLOAD returns a handle only if the module is already loaded and never loads it. Because
  // this dlopen adds a reference, the dlclose below balances it and leaves the module's residency
  // unchanged.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

int CountMenusTitled(IMenuManager& menus, const std::wstring& title) {
  int count = 0;
  // Each comparison adds 1 when the title matches and 0 otherwise.
  for (int i = 0; i < menus.NumMenus(); ++i) count += menus.GetMenu(i)->GetTitle() == title;
  return count;
}

// Positions of the main menu bar's items that open a menu with this title.
std::vector<int> BarPositionsOf(IMenuManager& menus, const std::wstring& title) {
  std::vector<int> positions;
  IMenu* bar = menus.GetMainMenuBar();
  // Only bar items that open a submenu are checked; plain items are skipped.
  for (int i = 0; i < bar->NumItems(); ++i) {
    IMenu* sub = bar->GetItem(i)->GetSubMenu();
    if (sub != nullptr && sub->GetTitle() == title) positions.push_back(i);
  }
  return positions;
}

// Each test gets a fresh temporary folder with a plugins subfolder holding a copy of Pontel.gup,
// and the host interface is installed globally for the test's duration. The fixture owns the
// created utility and stops and deletes it in TearDown.
struct PluginFolder : ::testing::Test {
  TestFolder temp;
  // Members initialise in declaration order, so temp exists before folder and coreCopy are built
  // from it.
  std::string folder = temp.File("plugins");
  std::string coreCopy = folder + "/OrvaneCore2015.so";
  Interface host;
  PluginModule plugin;
  GUP* gup = nullptr;

  void SetUp() override {
    SetCOREInterface(&host);
    ClearShownMessageBoxes();
    fs::create_directory(folder);
    fs::copy_file(ORVANE_PLUGIN_DIR "/Pontel.gup", folder + "/Pontel.gup");
  }

  void TearDown() override {
    // The core module's dialogs go before the module does.
    for (HWND dialog : ListDialogs()) DestroyWindow(dialog);
    // Stop and DeleteThis run before UnloadPlugin because the utility's code lives in the plug-in
    // module.
    if (gup != nullptr) {
      gup->Stop();
      gup->DeleteThis();
    }
    UnloadPlugin(plugin);
    SetCOREInterface(nullptr);
  }

  // Copies the given core to the fixed name the plug-in looks for beside itself. copy_file throws
  // if the target exists, so a test installs a core at most once.
  void InstallCore(const std::string& source) { fs::copy_file(source, coreCopy); }

  // What the host does at start-up with a plug-in file in its folder.
  void LoadAndCreate() {
    std::string error;
    // Loads the plug-in as the host would, through the copied file's path, and expects exactly one
    // class to create the utility from.
    ASSERT_TRUE(LoadPlugin(Utf8ToWide(folder + "/Pontel.gup"), plugin, error)) << error;
    ASSERT_EQ(plugin.classes.size(), 1u);
    gup = CreateGlobalUtility(*plugin.classes[0]);
    ASSERT_NE(gup, nullptr);
  }

  ActionTable* OrvaneTable() { return host.GetActionManager()->FindTable(kOrvaneTable); }
  IMenuManager& Menus() { return *host.GetMenuManager(); }
};

TEST(PontelFile, ExportsOnlyThePluginFunctions) {
  // Lists the names of the dynamic symbols the file defines, one per line. The expected string
  // holds exactly the four plug-in entry points in nm's name order.
  std::string exports = RunCommand("nm -D --defined-only '" ORVANE_PLUGIN_DIR "/Pontel.gup' | awk '{print $3}'");
  EXPECT_EQ(exports, "LibClassDesc\nLibDescription\nLibNumberClasses\nLibVersion\n");
}

using PontelLoading = PluginFolder;

TEST_F(PontelLoading, DescribesItselfAndHandsTheHostItsActionTable) {
  LoadAndCreate();
  EXPECT_EQ(plugin.description, L"Orvane Uploader");
  EXPECT_STREQ(plugin.classes[0]->ClassName(), L"Orvane");
  ActionTable* table = OrvaneTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Count(), 3);
  EXPECT_TRUE(host.GetActionManager()->IsContextRegistered(kOrvaneTable));
  // Loading alone registers the table but attaches no callback; the callback appears only after
  // Start.
  EXPECT_EQ(table->GetCallback(), nullptr);
}

TEST_F(PontelLoading, HostRefusesAModuleWithoutThePluginExports) {
  std::string error;
  // Passes a core module, not a plug-in, to the host loader. The loader must refuse it and report
  // an error.
  EXPECT_FALSE(LoadPlugin(Utf8ToWide(kCoreWithFailingFactory), plugin, error));
  EXPECT_FALSE(error.empty());
  // The refused module must also be unloaded again.
  EXPECT_FALSE(IsResident(kCoreWithFailingFactory));
}

using PontelStart = PluginFolder;

TEST_F(PontelStart, ExportCommandOpensTheCoreDialogWhoseUploadWritesTheScene) {
  InstallCore(kRealCore);
  BuildExampleScene(host);
  LoadAndCreate();
  ASSERT_EQ(gup->Start(), GUPRESULT_KEEP);
  EXPECT_TRUE(IsResident(coreCopy));

  // 40001 is the export action. Running it through the table opens the core's dialog.
  ASSERT_TRUE(OrvaneTable()->GetAction(40001)->ExecuteAction());
  HWND dialog = FindDialog(kExportSceneDialog);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->text, L"Export Max Scene to Orvane");
  TypeText(dialog, kTokenField, L"token-from-the-site");
  PressButton(dialog, kUploadButton);
  // Pressing upload with a token closes the dialog and writes main.m3d into the test folder.
  EXPECT_EQ(FindDialog(kExportSceneDialog), nullptr);
  EXPECT_TRUE(temp.Exists("main.m3d"));
}

TEST_F(PontelStart, ShortcutOpensTheExportDialog) {
  InstallCore(kRealCore);
  LoadAndCreate();
  ASSERT_EQ(gup->Start(), GUPRESULT_KEEP);
  // Shift+F10, a virtual-key shortcut, must reach the same export action.
  EXPECT_TRUE(host.GetActionManager()->ExecuteShortcut(FVIRTKEY | FSHIFT, VK_F10));
  EXPECT_NE(FindDialog(kExportSceneDialog), nullptr);
}

TEST_F(PontelStart, PutsItsMenuBeforeTheLastThreeOfTheBar) {
  InstallCore(kRealCore);
  LoadAndCreate();
  // The bar is counted before Start. With 12 items, for example, the menu must land at index 9,
  // leaving three items after it.
  int barItems = Menus().GetMainMenuBar()->NumItems();
  ASSERT_EQ(gup->Start(), GUPRESULT_KEEP);
  EXPECT_EQ(BarPositionsOf(Menus(), kMenuTitle), std::vector<int>{barItems - 3});
  IMenu* orvane = Menus().FindMenu(kMenuTitle);
  ASSERT_NE(orvane, nullptr);
  ASSERT_EQ(orvane->NumItems(), 3);
  EXPECT_EQ(orvane->GetItem(1)->GetActionItem()->GetId(), 40002);
  // Adding the menu redraws the bar exactly once.
  EXPECT_EQ(Menus().MenuBarUpdateCount(), 1);

  // Choosing the menu's first entry is the export command.
  EXPECT_TRUE(orvane->GetItem(0)->GetActionItem()->ExecuteAction());
  EXPECT_NE(FindDialog(kExportSceneDialog), nullptr);
}

TEST_F(PontelStart, ReplacesTheMenuOfAnEarlierSession) {
  // Builds a leftover menu with the same title, registers it and adds it to the bar at position
  // 10, as a previous session would have left it.
  IMenu* stale = GetIMenu();
  stale->SetTitle(kMenuTitle);
  ASSERT_TRUE(Menus().RegisterMenu(stale));
  IMenuItem* staleItem = GetIMenuItem();
  staleItem->SetSubMenu(stale);
  Menus().GetMainMenuBar()->AddItem(staleItem, 10);
  InstallCore(kRealCore);
  LoadAndCreate();

  ASSERT_EQ(gup->Start(), GUPRESULT_KEEP);
  EXPECT_EQ(CountMenusTitled(Menus(), kMenuTitle), 1);
  EXPECT_NE(Menus().FindMenu(kMenuTitle), stale);
  EXPECT_EQ(BarPositionsOf(Menus(), kMenuTitle).size(), 1u);
  // The stale entry is gone and the new one is added, so the bar total is pinned at 14.
  EXPECT_EQ(Menus().GetMainMenuBar()->NumItems(), 14);
}

TEST_F(PontelStart, StartingTwiceKeepsOneCallbackAndOneMenu) {
  InstallCore(kRealCore);
  LoadAndCreate();
  ASSERT_EQ(gup->Start(), GUPRESULT_KEEP);
  ActionCallback* callback = OrvaneTable()->GetCallback();
  ASSERT_NE(callback, nullptr);
  ASSERT_EQ(gup->Start(), GUPRESULT_KEEP);
  // A second Start reuses the existing callback and adds neither a second menu nor a second bar
  // entry.
  EXPECT_EQ(OrvaneTable()->GetCallback(), callback);
  EXPECT_EQ(CountMenusTitled(Menus(), kMenuTitle), 1);
  EXPECT_EQ(BarPositionsOf(Menus(), kMenuTitle).size(), 1u);
}

TEST_F(PontelStart, StopDeactivatesTheActionsAndUnloadsTheCore) {
  InstallCore(kRealCore);
  LoadAndCreate();
  ASSERT_EQ(gup->Start(), GUPRESULT_KEEP);
  gup->Stop();
  // After Stop the table has no callback, the export action reports failure and the core is
  // unloaded, all without showing a message box.
  EXPECT_EQ(OrvaneTable()->GetCallback(), nullptr);
  EXPECT_FALSE(OrvaneTable()->GetAction(40001)->ExecuteAction());
  EXPECT_FALSE(IsResident(coreCopy));
  EXPECT_TRUE(ShownMessageBoxes().empty());
  // The menu stays registered after Stop.
  EXPECT_NE(Menus().FindMenu(kMenuTitle), nullptr);
}

TEST_F(PontelStart, FindsTheCoreBesideItselfWhereverTheCurrentFolderIs) {
  InstallCore(kRealCore);
  // A core module that would fail, in the current folder.
  std::string elsewhere = temp.File("elsewhere");
  fs::create_directory(elsewhere);
  // A failing core in the current folder would make Start abort if the plug-in resolved the core's
  // path relative to it.
  fs::copy_file(kCoreWithFailingFactory, elsewhere + "/OrvaneCore2015.so");
  fs::path previous = fs::current_path();
  fs::current_path(elsewhere);
  LoadAndCreate();
  DWORD result = gup->Start();
  // The previous folder is restored before any assertion, so a failure cannot leave later tests
  // running in the other folder.
  fs::current_path(previous);

  EXPECT_EQ(result, GUPRESULT_KEEP);
  EXPECT_TRUE(IsResident(coreCopy));
  EXPECT_TRUE(OrvaneTable()->GetAction(40001)->ExecuteAction());
  EXPECT_NE(FindDialog(kExportSceneDialog), nullptr);
}

TEST_F(PontelStart, DevelopModeOutlivesItsMarker) {
  std::string marker = folder + "/debug.dat";
  ASSERT_TRUE(std::ofstream(marker).good());
  InstallCore(kRealCore);
  LoadAndCreate();
  ASSERT_EQ(gup->Start(), GUPRESULT_KEEP);
  gup->Stop();
  // The marker is present at the first Start and removed before the second. The dialog title still
  // shows debug mode, so the setting survives Stop and a later Start.
  fs::remove(marker);
  ASSERT_EQ(gup->Start(), GUPRESULT_KEEP);
  OrvaneTable()->GetAction(40001)->ExecuteAction();
  HWND dialog = FindDialog(kExportSceneDialog);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->text, L"Export Max Scene to Orvane (Debug)");
}

// The develop marker beside the module, as nothing, an empty file or a folder.
enum class Marker { None, EmptyFile, Folder };

struct DevelopMarker : PluginFolder, ::testing::WithParamInterface<Marker> {};

TEST_P(DevelopMarker, DecidesTheDebugFlagOfTheCore) {
  std::string marker = folder + "/debug.dat";
  if (GetParam() == Marker::EmptyFile) {
    ASSERT_TRUE(std::ofstream(marker).good());
  }
  // A directory named debug.dat also counts as a marker.
  if (GetParam() == Marker::Folder) fs::create_directory(marker);
  InstallCore(kRealCore);
  LoadAndCreate();
  ASSERT_EQ(gup->Start(), GUPRESULT_KEEP);
  OrvaneTable()->GetAction(40001)->ExecuteAction();
  HWND dialog = FindDialog(kExportSceneDialog);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->text,
            GetParam() == Marker::None ? L"Export Max Scene to Orvane" : L"Export Max Scene to Orvane (Debug)");
}

std::string MarkerName(const ::testing::TestParamInfo<Marker>& marker) {
  static const char* const names[] = {"NoMarker", "EmptyFile", "Folder"};
  // Indexes the names by the enum's value, so this order must match the declaration order of
  // Marker.
  return names[static_cast<int>(marker.param)];
}

INSTANTIATE_TEST_SUITE_P(Pontel, DevelopMarker, ::testing::Values(Marker::None, Marker::EmptyFile, Marker::Folder),
                         MarkerName);

// Core modules that cannot serve: absent, without the factory, with a factory that fails.
struct UnusableCore : PluginFolder, ::testing::WithParamInterface<std::string> {};

TEST_P(UnusableCore, LeavesThePluginInactiveAndTheModuleUnloaded) {
  // An empty parameter means no core is installed at all.
  if (!GetParam().empty()) InstallCore(GetParam());
  LoadAndCreate();
  // Each unusable core makes Start abort silently: no resident module, callback, menu, bar update
  // or message box.
  EXPECT_EQ(gup->Start(), GUPRESULT_ABORT);
  EXPECT_FALSE(IsResident(coreCopy));
  EXPECT_EQ(OrvaneTable()->GetCallback(), nullptr);
  EXPECT_EQ(Menus().FindMenu(kMenuTitle), nullptr);
  EXPECT_EQ(Menus().MenuBarUpdateCount(), 0);
  EXPECT_TRUE(ShownMessageBoxes().empty());
}

std::string CoreName(const ::testing::TestParamInfo<std::string>& core) {
  static const char* const names[] = {"Missing", "WithoutFactory", "FailingFactory"};
  // Names follow the order of the Values list below, by parameter index.
  return names[core.index];
}

INSTANTIATE_TEST_SUITE_P(Pontel, UnusableCore,
                         ::testing::Values(std::string(), kCoreWithoutFactory, kCoreWithFailingFactory), CoreName);

}  // namespace
