/*
 * Drives OrvaneCore's export dialog against a fake host Interface, then checks export package
 * naming and the module's resource texts. The fixture installs its host before each test and
 * afterwards destroys every listed dialog and clears the host, so nothing carries into the next
 * test. Tests read the core's exportWindow to see whether the dialog is open; it must return to
 * nullptr however the dialog closes.
 */
#include <gtest/gtest.h>

#include "core/core_module.h"
#include "core/core_resources.h"
#include "core/orvane_core.h"
#include "core/write/package_name.h"
#include "examples/example_scene.h"
#include "host/window/user_input.h"
#include "sdk/host.h"
#include "test_folder.h"

namespace {

struct DialogFixture : ::testing::Test {
  Interface host;
  void SetUp() override { SetCOREInterface(&host); }
  void TearDown() override {
    for (HWND dialog : ListDialogs()) DestroyWindow(dialog);
    SetCOREInterface(nullptr);
  }
};

using ExportDialog = DialogFixture;

TEST_F(ExportDialog, OpensOnceAndAgainAfterClosing) {
  OrvaneCore core(false);
  core.ShowExportDialog();
  HWND first = core.exportWindow;
  ASSERT_NE(first, nullptr);
  // A second ShowExportDialog while one is open reuses that window rather than making another.
  core.ShowExportDialog();
  EXPECT_EQ(core.exportWindow, first);
  EXPECT_EQ(ListDialogs().size(), 1u);
  EXPECT_TRUE(host.IsDlgWndRegistered(first));

  // Closing the window itself, not through the core, must still clear exportWindow and the host's
  // registration of the dialog.
  CloseDialog(first);
  EXPECT_EQ(core.exportWindow, nullptr);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_FALSE(host.IsDlgWndRegistered(first));
  core.ShowExportDialog();
  EXPECT_NE(core.exportWindow, nullptr);
  EXPECT_EQ(ListDialogs().size(), 1u);
}

TEST_F(ExportDialog, TitleShowsDevelopMode) {
  const struct {
    bool debug;
    const wchar_t* title;
  } cases[] = {{false, L"Export Max Scene to Orvane"}, {true, L"Export Max Scene to Orvane (Debug)"}};
  for (const auto& c : cases) {
    OrvaneCore core(c.debug);
    core.ShowExportDialog();
    ASSERT_NE(core.exportWindow, nullptr);
    // The debug flag given to the constructor decides the (Debug) suffix.
    EXPECT_EQ(core.exportWindow->text, c.title);
    core.CloseExportDialog();
  }
}

TEST_F(ExportDialog, StartsIdleWithHiddenBarAndTheHostIcon) {
  OrvaneCore core(false);
  core.ShowExportDialog();
  HWND dialog = core.exportWindow;
  HWND bar = GetDlgItem(dialog, IDC_EXPORT_PROGRESS);
  EXPECT_TRUE(IsWindowVisible(dialog));
  EXPECT_FALSE(IsWindowVisible(bar));
  EXPECT_EQ(bar->rangeMin, 0);
  EXPECT_EQ(bar->rangeMax, 100);
  EXPECT_EQ(bar->step, 1);
  EXPECT_EQ(bar->position, 0);
  EXPECT_EQ(dialog->smallIcon, host.GetMAXHWnd()->smallIcon);
  EXPECT_EQ(dialog->owner, host.GetMAXHWnd());

  core.SetExportProgress(50);
  EXPECT_EQ(bar->position, 50);
}

TEST_F(ExportDialog, EnterAndEscapeAreIgnored) {
  OrvaneCore core(false);
  core.ShowExportDialog();
  HWND dialog = core.exportWindow;
  // Ids 1 and 2 are the Win32 IDOK and IDCANCEL commands a dialog gets from Enter and Escape;
  // neither may close it.
  for (int id : {1, 2}) SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  EXPECT_EQ(core.exportWindow, dialog);
  EXPECT_TRUE(IsWindow(dialog));
}

TEST_F(ExportDialog, TokenFocusTurnsHostShortcutsOff) {
  OrvaneCore core(false);
  core.ShowExportDialog();
  FocusControl(core.exportWindow, IDC_TOKEN);
  // While the token field has focus the host's keyboard shortcuts are off, so typed characters
  // reach the field.
  EXPECT_FALSE(host.AcceleratorsEnabled());
  LeaveControl(core.exportWindow, IDC_TOKEN);
  EXPECT_TRUE(host.AcceleratorsEnabled());
}

TEST_F(ExportDialog, UploadRunsTheExportAndCloses) {
  TestFolder folder;
  BuildExampleScene(host);
  OrvaneCore core(false);
  core.ShowExportDialog();
  HWND dialog = core.exportWindow;
  TypeText(dialog, IDC_TOKEN, L"token");
  PressButton(dialog, IDC_UPLOAD);
  EXPECT_EQ(core.exportWindow, nullptr);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_TRUE(folder.Exists("main.m3d"));
}

TEST(PackageName, ReplacesTheLastExtensionWithM3d) {
  const struct {
    const wchar_t* scene;
    const wchar_t* package;
  } cases[] = {
      {L"House.max", L"House.m3d"},
      {L"a.b.max", L"a.b.m3d"},
      {L"NoExtension", L"NoExtension.m3d"},
      {L"", L".m3d"},
  };
  // Only the text after the last dot is replaced; a name without a dot, even an empty one, gets
  // .m3d appended.
  for (const auto& c : cases) EXPECT_EQ(PackageNameFromSceneFile(c.scene), c.package);
}

TEST(PackageName, NeverTakesTheNameOfAFileItPacks) {
  EXPECT_EQ(PackagePathInFolder(L"/t/", L"House.m3d"), L"/t/House.m3d");
  // A package named like a file it contains, main.m3d or mesh.bin here, gets a package_ prefix so
  // the two never share a path.
  EXPECT_EQ(PackagePathInFolder(L"/t/", L"main.m3d"), L"/t/package_main.m3d");
  EXPECT_EQ(PackagePathInFolder(L"/t/", L"mesh.bin"), L"/t/package_mesh.bin");
}

TEST(CoreModule, LoadsItsOwnResourceTexts) {
  ASSERT_NE(CoreModuleHandle(), nullptr);
  ASSERT_NE(LoadResourceText(13), nullptr);
  EXPECT_STREQ(LoadResourceText(13), L"512x512px");
  EXPECT_EQ(LoadResourceText(17), nullptr);
}

}  // namespace
