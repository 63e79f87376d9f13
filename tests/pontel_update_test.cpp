// The About box and "Check Updates" of the host plug-in, linked into the test program (which
// stands in for the module), against the local service. The whole install with real modules is
// tested through the headless host (orvane_update_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/text.h"
#include "gup/orvane_gup.h"
#include "gup/package_extract.h"
#include "gup/pontel_module.h"
#include "host/window/user_input.h"
#include "sdk/host.h"
#include "sdk/message_box.h"
#include "tests/install_crash.h"
#include "tests/service_fixture.h"
#include "tests/zip_builder.h"

namespace {

namespace fs = std::filesystem;

// Its address locates the test program's module, which SetUp attaches as the plug-in module.
void Anchor() {}

// Resource ids of the About dialog and its controls. 108 and 1017 match the ids checked in
// pontel_test.
constexpr int kAboutBox = 108;
constexpr int kProgressBar = 1013;
constexpr int kCheckUpdates = 1016;
constexpr int kVersionLine = 1017;
constexpr int kProgressText = 1018;

// A core that reports version 0.5.5, build 84433, against which the published versions are
// compared. Its dialogs do nothing.
struct FixedCore : IOrvaneCore {
  void Initialize() override {}
  const char* GetVersion() override { return "0.5.5"; }
  int32_t GetBuildNumber() override { return 84433; }
  void ShowExportDialog() override {}
  void ShowPanoramaDialog() override {}
};

// Members are built in declaration order, so service is started before infoServer reads its
// address. ORVANE_INFO_SERVER then points at the local service for the whole test.
struct PontelUpdate : ::testing::Test {
  ServiceFixture service;
  ScopedSetting infoServer{"ORVANE_INFO_SERVER", service.service->BaseAddress().c_str()};
  Interface host;
  FixedCore core;

  void SetUp() override {
    ASSERT_TRUE(service.started);
    AttachPontelModule(ModuleFromAddress(reinterpret_cast<const void*>(&Anchor)));
    SetCOREInterface(&host);
    ClearShownMessageBoxes();
  }
  void TearDown() override {
    SetCOREInterface(nullptr);
    DetachPontelModule();
  }

  // Forking an install needs the service's threads gone: a fork copies the locks they hold at
  // that moment, but not the threads that would release them.
  void StopService() { service.service->Stop(); }
  // The restarted service's address is written back into ORVANE_INFO_SERVER. The third setenv
  // argument, 1, overwrites the value set before the stop.
  void StartServiceAgain() {
    std::string error;
    ASSERT_TRUE(service.service->Start(&error)) << error;
    setenv("ORVANE_INFO_SERVER", service.service->BaseAddress().c_str(), 1);
  }

  // Each shown box as "caption: text" in the order shown, so a whole dialogue sequence compares as
  // one vector.
  std::vector<std::wstring> Messages() const {
    std::vector<std::wstring> lines;
    for (const MessageBoxRecord& box : ShownMessageBoxes()) lines.push_back(box.caption + L": " + box.text);
    return lines;
  }
};

// Run in both modes: only the title changes with develop mode. The version line pads the build to
// six digits, so 84433 reads 084433. The progress bar and text start hidden at (0%) with a maximum
// of 100, the box is owned by the host's main window, and closing it clears aboutWindow.
TEST_F(PontelUpdate, AboutBoxShowsVersionAndBuildOnce) {
  for (bool develop : {false, true}) {
    OrvaneGUP gup;
    gup.core = &core;
    gup.developMode = develop;
    gup.OpenAboutBox();
    HWND box = gup.aboutWindow;
    ASSERT_NE(box, nullptr);
    gup.OpenAboutBox();  // an open box stays as it is
    EXPECT_EQ(ListDialogs().size(), 1u);
    EXPECT_EQ(box->text, develop ? L"About Orvane 3ds Max plugin(Develop)" : L"About Orvane 3ds max plugin");
    EXPECT_EQ(GetDlgItem(box, kVersionLine)->text, L"0.5.5 Build(084433)");
    EXPECT_EQ(box->owner, host.GetMAXHWnd());
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(box, kProgressBar)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(box, kProgressText)));
    EXPECT_EQ(GetDlgItem(box, kProgressText)->text, L"(0%)");
    EXPECT_EQ(GetDlgItem(box, kProgressBar)->rangeMax, 100);
    CloseDialog(box);
    EXPECT_EQ(gup.aboutWindow, nullptr);
    EXPECT_TRUE(ListDialogs().empty());
  }
}

// With a known total, the position is now*100/total truncated: 1023/1024 gives 99 and 1/3 gives
// 33. Totals of 0 and 0.05 leave the bar at 0 and ask for no refresh. Each of the other four calls
// refreshes the host once, so the count climbs 1 to 4.
TEST_F(PontelUpdate, ProgressFollowsAKnownSizeOnly) {
  OrvaneGUP gup;
  gup.core = &core;
  gup.OpenAboutBox();
  HWND bar = GetDlgItem(gup.aboutWindow, kProgressBar);
  HWND text = GetDlgItem(gup.aboutWindow, kProgressText);
  const struct {
    double total, now;
    int position;
    const wchar_t* text;
    int refreshes;
  } cases[] = {
      {0, 0, 0, L"(0%)", 0},        {0, 4096, 0, L"(0%)", 0},      {0.05, 4096, 0, L"(0%)", 0},
      {1024, 512, 50, L"(50%)", 1}, {1024, 1023, 99, L"(99%)", 2}, {1024, 1024, 100, L"(100%)", 3},
      {3, 1, 33, L"(33%)", 4},
  };
  for (const auto& c : cases) {
    // The callback answers 0 on every call, known size or not.
    EXPECT_EQ(OnDownloadProgress(&gup, c.total, c.now, 0, 0), 0);
    EXPECT_EQ(bar->position, c.position) << c.total << " " << c.now;
    EXPECT_EQ(text->text, c.text) << c.total << " " << c.now;
    EXPECT_EQ(host.refreshCount, c.refreshes);
  }
  gup.CloseAboutBox();
}

TEST_F(PontelUpdate, ComparesVersionsAsText) {
  const struct {
    const char* published;
    bool develop;
    VersionCheck result;
  } cases[] = {
      {"0.5.5", false, VersionCheck::Current},      {"0.5.6", false, VersionCheck::UpdateOffered},
      {"0.5.10", false, VersionCheck::Current},     {"0.5.5.1", false, VersionCheck::UpdateOffered},
      {"0.6", false, VersionCheck::UpdateOffered},  {"0.5", false, VersionCheck::Current},
      {"0.5.4", true, VersionCheck::UpdateOffered}, {"0.5.5", true, VersionCheck::UpdateOffered},
  };
  for (const auto& c : cases) {
    service.service->SetVersion(c.published);
    OrvaneGUP gup;
    gup.core = &core;
    gup.developMode = c.develop;
    EXPECT_EQ(gup.CheckVersion(), c.result) << c.published << (c.develop ? " develop" : "");
    EXPECT_EQ(gup.pluginUrl, service.service->BaseAddress() + "/download/3dsmax.plugin");
  }
  // The production document even in develop mode.
  EXPECT_EQ(ReadBytes(service.service->RequestLogPath()).find("3dsmax_dev.json"), std::string::npos);
}

// An empty or non-JSON body gives NoDocument. JSON without both a string version and a string
// plugin, or a top-level array, gives NoVersion. A leading // comment is tolerated, so 0.5.6 is
// then offered.
TEST_F(PontelUpdate, UnusableDocumentsAreNoVersion) {
  const struct {
    const char* body;
    VersionCheck result;
  } cases[] = {
      {"<html>Bad Gateway</html>", VersionCheck::NoDocument},
      {"", VersionCheck::NoDocument},
      {"{}", VersionCheck::NoVersion},
      {R"({"version": null, "plugin": "http://127.0.0.1/p"})", VersionCheck::NoVersion},
      {R"({"version": 6, "plugin": "http://127.0.0.1/p"})", VersionCheck::NoVersion},
      {R"({"version": "0.5.6"})", VersionCheck::NoVersion},
      {R"({"version": "0.5.6", "plugin": ["x"]})", VersionCheck::NoVersion},
      {R"(["0.5.6"])", VersionCheck::NoVersion},
      {R"(// a comment
         {"version": "0.5.6", "plugin": "http://127.0.0.1/p"})",
       VersionCheck::UpdateOffered},
  };
  for (const auto& c : cases) {
    // The service answers this body with status 200 in place of its own document.
    service.service->SetFault("/info/3dsmax.json", AnswerFault(200, "application/json", c.body));
    OrvaneGUP gup;
    gup.core = &core;
    EXPECT_EQ(gup.CheckVersion(), c.result) << c.body;
  }
}

// An information server that is neither HTTPS nor this machine is not asked at all.
TEST_F(PontelUpdate, RefusesAnUnauthenticatedInformationServer) {
  // A plain-HTTP, non-local server gives NoDocument, the same answer as an unreachable one.
  ScopedSetting remote("ORVANE_INFO_SERVER", "http://192.0.2.1:9");
  OrvaneGUP gup;
  gup.core = &core;
  EXPECT_EQ(gup.CheckVersion(), VersionCheck::NoDocument);
}

// Each outcome of "Check Updates" ends in its message boxes, and the box closes itself.
TEST_F(PontelUpdate, CheckUpdatesTellsEachOutcome) {
  // PLUGIN is replaced by each case's package address to give a document whose version is always
  // 0.5.6.
  const std::string document = R"({"version": "0.5.6", "plugin": "PLUGIN"})";
  const struct {
    const char* what;
    std::string version;
    std::string plugin;  // "" leaves the service's own document
    std::vector<std::wstring> messages;
    int downloadStatus = 0;  // the package address answers this error page instead
  } cases[] = {
      {"current", "0.5.5", "", {L"Information: The Orvane plugin is the latest version!"}},
      {"no package (404)",
       "0.5.6",
       "",
       {L"Information: A new version found! Click OK to update.", L"Error: Download plugin failed!"}},
      {"plain HTTP elsewhere",
       "0.5.6",
       "http://192.0.2.1:9/3dsmax.plugin",
       {L"Information: A new version found! Click OK to update.", L"Error: Download plugin failed!"}},
      {"nothing listening",
       "0.5.6",
       "http://127.0.0.1:9/3dsmax.plugin",
       {L"Information: A new version found! Click OK to update.", L"Error: Download plugin failed!"}},
      {"server error (500)",
       "0.5.6",
       "",
       {L"Information: A new version found! Click OK to update.", L"Error: Download plugin failed!"},
       500},
  };
  // Faults are cleared per case so an earlier case's overrides do not carry over.
  for (const auto& c : cases) {
    service.service->ClearFaults();
    service.service->SetVersion(c.version);
    if (!c.plugin.empty()) {
      std::string body = document;
      // 6 is the length of "PLUGIN".
      body.replace(body.find("PLUGIN"), 6, c.plugin);
      service.service->SetFault("/info/3dsmax.json", AnswerFault(200, "application/json", body));
    }
    if (c.downloadStatus != 0) {
      service.service->SetFault("/download/3dsmax.plugin",
                                AnswerFault(c.downloadStatus, "text/html", "<h1>Error</h1>"));
    }
    ClearShownMessageBoxes();
    OrvaneGUP gup;
    gup.core = &core;
    gup.OpenAboutBox();
    // By the time PressButton returns, every message has been shown and the box has closed itself.
    PressButton(gup.aboutWindow, kCheckUpdates);
    EXPECT_EQ(Messages(), c.messages) << c.what;
    EXPECT_EQ(gup.aboutWindow, nullptr) << c.what;
    EXPECT_EQ(FindDialog(kAboutBox), nullptr) << c.what;
    EXPECT_EQ(gup.core, &core) << c.what;  // a failed download leaves the core loaded
  }
}

// Nothing listens on local port 9. Unlike an unreachable package, which gives "Download plugin
// failed!", an unreachable version server gives a single connection error and closes the box.
TEST_F(PontelUpdate, UnreachableServerCannotConnect) {
  ScopedSetting closed("ORVANE_INFO_SERVER", "http://127.0.0.1:9");
  OrvaneGUP gup;
  gup.core = &core;
  gup.OpenAboutBox();
  PressButton(gup.aboutWindow, kCheckUpdates);
  EXPECT_EQ(Messages(), std::vector<std::wstring>{L"Error: Can't connect version server!"});
  EXPECT_EQ(FindDialog(kAboutBox), nullptr);
}

// An update interrupted after this plug-in started (by another host, say) leaves a journal that
// the next check finds: the folder is recovered first, and however new the running core module
// is, the plug-in is not called current, since its files may not be the running module's.
TEST_F(PontelUpdate, ACheckThatFindsAnInterruptedUpdateRecoversAndOffersIt) {
  // A copy of a fake core module, renamed Pontel.gup and attached, makes the plugins folder the
  // module folder. The check looks for its journal there.
  TestFolder folder;
  const std::string plugins = folder.File("plugins");
  const std::string package = folder.File("3dsmax.plugin");
  fs::create_directory(plugins);
  // Any module file makes this module's folder the plug-in folder.
  fs::copy_file(FAKE_CORE_DIR "/fake_core_failing_factory.so", plugins + "/Pontel.gup");
  HMODULE pontel = LoadLibraryW(Utf8ToWide(plugins + "/Pontel.gup"));
  ASSERT_NE(pontel, nullptr);
  DetachPontelModule();
  AttachPontelModule(pontel);
  // A two-file package whose new contents are extracted over the plugins folder by update.
  std::vector<ZipBuildEntry> entries(2);
  entries[0].name = "OrvaneCore2015.so";
  entries[0].content = "new core";
  entries[1].name = "extra.dll";
  entries[1].content = "new extra";
  std::ofstream(package, std::ios::binary) << BuildZip(entries);
  // Restores both files' old contents before each interrupted install.
  auto reset = [&plugins] {
    std::ofstream(plugins + "/OrvaneCore2015.so", std::ios::binary | std::ios::trunc) << "old core";
    std::ofstream(plugins + "/extra.dll", std::ios::binary | std::ios::trunc) << "old extra";
  };
  const std::function<bool()> update = [&] {
    ExtractReport report;
    return ExtractPackage(package, plugins, ExtractOptions{}, &report);
  };
  reset();
  StopService();
  // InstallSteps names the install's steps, so each case can end it at a named one. The service is
  // stopped before every run of the install.
  const std::vector<std::string> steps = InstallSteps(update);
  // Ended just after the new core was put in place, the update is rolled back with a warning.
  // Ended after the journal was marked committed, it is completed with an info entry.
  const struct {
    const char* what;
    int endAt;
    const char* core;  // the folder when the install ended, then after the check
    const char* extra;
    const char* coreAfter;
    const char* extraAfter;
    LogRecord log;
  } cases[] = {
      {"the core module new, the rest old",
       StepNumber(steps, "put a new file in place"),
       "new core",
       "old extra",
       "old core",
       "old extra",
       {SYSLOG_WARN, L"An interrupted update was undone: the plug-in is as before it."}},
      {"committed, not yet cleaned up",
       StepNumber(steps, "remove", "mark the journal committed"),
       "new core",
       "new extra",
       "new core",
       "new extra",
       {SYSLOG_INFO, L"An interrupted update was completed."}},
  };
  // The published version equals the core's 0.5.5, so an offer can come only from the leftover
  // journal.
  service.service->SetVersion("0.5.5");
  for (const auto& c : cases) {
    reset();
    StopService();
    // ended confirms the install really stopped at the chosen step, leaving its journal behind.
    ASSERT_TRUE(EndAtStep(update, c.endAt).ended) << c.what;
    // CheckVersion needs the service, so it is restarted before the check.
    StartServiceAgain();
    ASSERT_TRUE(fs::exists(JournalPath(plugins))) << c.what;
    ASSERT_EQ(ReadBytes(plugins + "/OrvaneCore2015.so"), c.core) << c.what;
    ASSERT_EQ(ReadBytes(plugins + "/extra.dll"), c.extra) << c.what;
    // The log is cleared so the recovery message is its only entry.
    host.Log()->Clear();
    OrvaneGUP gup;
    gup.core = &core;
    // Finding the journal both recovers the folder and removes the journal.
    EXPECT_EQ(gup.CheckVersion(), VersionCheck::UpdateOffered) << c.what;
    EXPECT_FALSE(fs::exists(JournalPath(plugins))) << c.what;
    EXPECT_EQ(ReadBytes(plugins + "/OrvaneCore2015.so"), c.coreAfter) << c.what;
    EXPECT_EQ(ReadBytes(plugins + "/extra.dll"), c.extraAfter) << c.what;
    ASSERT_EQ(host.Log()->Entries().size(), 1u) << c.what;
    EXPECT_EQ(host.Log()->Entries()[0].type, c.log.type) << c.what;
    EXPECT_EQ(host.Log()->Entries()[0].text, c.log.text) << c.what;
    // Recovered, the folder is what it is: the same check now calls the plug-in current.
    EXPECT_EQ(gup.CheckVersion(), VersionCheck::Current) << c.what;
  }
  // Detaches before freeing the library so the attached module never refers to an unloaded one.
  DetachPontelModule();
  FreeLibrary(pontel);
}

}  // namespace
