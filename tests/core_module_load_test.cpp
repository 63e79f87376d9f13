// The built core modules, loaded as the host plug-in loads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "base/text.h"
#include "core/orvane_core_interface.h"
#include "examples/example_scene.h"
#include "host/window/user_input.h"
#include "sdk/host.h"
#include "sdk/message_box.h"
#include "sdk/module.h"
#include "tests/service_fixture.h"

namespace {

// Lists the dynamic symbols defined in the file, and awk keeps those whose type letter is in the
// set, printing "type name" per line. If popen fails, the pointer is null, the loop is skipped and
// the result is empty.
std::string DefinedExports(const std::string& path) {
  std::string command = "nm -D --defined-only '" + path + "' | awk '$2 ~ /[TtWiDdBbRrVv]/ {print $2, $3}'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char line[512];
  while (pipe && std::fgets(line, sizeof line, pipe.get()) != nullptr) out += line;
  return out;
}

TEST(CoreModuleFile, ExportsOnlyTheFactory) {
  for (const char* name : {"OrvaneCore2015.so", "OrvaneCore2016.so", "OrvaneCore2017.so"}) {
    std::string path = std::string(ORVANE_PLUGIN_DIR) + "/" + name;
    // Exactly one line: the factory as a text symbol, with nothing else exported.
    EXPECT_EQ(DefinedExports(path), "T CreateIOrvaneCore\n") << path;
  }
}

TEST(CoreModuleFile, CreatesACoreThatFindsItsOwnDialogs) {
  Interface host;
  SetCOREInterface(&host);
  // The host interface is set before loading and cleared after unloading, so it exists for the
  // module's whole lifetime.
  HMODULE module = LoadLibraryW(Utf8ToWide(ORVANE_PLUGIN_DIR "/OrvaneCore2015.so"));
  ASSERT_NE(module, nullptr) << LastLoadError();
  auto create = reinterpret_cast<CreateIOrvaneCoreFunction>(GetProcAddress(module, "CreateIOrvaneCore"));
  ASSERT_NE(create, nullptr);
  // The mangled member function must not be reachable by name from outside the module.
  EXPECT_EQ(GetProcAddress(module, "_ZN10OrvaneCore10GetVersionEv"), nullptr);

  IOrvaneCore* core = nullptr;
  ASSERT_EQ(create(&core, true), 0);
  ASSERT_NE(core, nullptr);
  core->Initialize();
  EXPECT_STREQ(core->GetVersion(), "0.5.5");
  core->ShowExportDialog();
  HWND dialog = FindDialog(103);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->text, L"Export Max Scene to Orvane (Debug)");
  // WM_CLOSE must destroy dialog 103, not just hide it.
  SendMessageW(dialog, WM_CLOSE, 0, 0);
  EXPECT_EQ(FindDialog(103), nullptr);

  // Unloading the module closes what it left open, then deletes the core object (after its dialog).
  core->ShowExportDialog();
  ASSERT_NE(FindDialog(103), nullptr);
  // Unloaded while the dialog is still open.
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(FindDialog(103), nullptr);
  SetCOREInterface(nullptr);
}

TEST(CoreModuleFile, ExportsAndUploadsThroughItsDialog) {
  ServiceFixture service;
  // Points the plug-in at the test's service for the scope of the test only.
  ScopedSetting infoServer("ORVANE_INFO_SERVER", service.service->BaseAddress().c_str());
  Interface host;
  BuildExampleScene(host);
  SetCOREInterface(&host);
  // Cleared first, so the boxes counted below are this test's alone.
  ClearShownMessageBoxes();
  HMODULE module = LoadLibraryW(Utf8ToWide(ORVANE_PLUGIN_DIR "/OrvaneCore2016.so"));
  ASSERT_NE(module, nullptr) << LastLoadError();
  auto create = reinterpret_cast<CreateIOrvaneCoreFunction>(GetProcAddress(module, "CreateIOrvaneCore"));
  IOrvaneCore* core = nullptr;
  ASSERT_EQ(create(&core, false), 0);

  core->ShowExportDialog();
  HWND dialog = FindDialog(103);
  ASSERT_NE(dialog, nullptr);
  // Focus, typing and leaving control 1006 mimic a user entering the token before pressing button
  // 1000.
  FocusControl(dialog, 1006);
  TypeText(dialog, 1006, Utf8ToWide(kTestToken));
  LeaveControl(dialog, 1006);
  PressButton(dialog, 1000);

  // After the upload, the dialog is closed, a single success box is shown and the service holds
  // one object.
  EXPECT_EQ(FindDialog(103), nullptr);
  ASSERT_EQ(ShownMessageBoxes().size(), 1u);
  EXPECT_EQ(ShownMessageBoxes()[0].caption, L"Success");
  EXPECT_EQ(ShownMessageBoxes()[0].text, L"Upload succeed!");
  ASSERT_EQ(service.service->Objects().size(), 1u);
  EXPECT_TRUE(FreeLibrary(module));
  SetCOREInterface(nullptr);
}

}  // namespace
