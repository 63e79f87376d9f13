// "Check Updates" end to end: the headless host started as a process on a copy of the plug-in
// folder of this build (0.5.5), against a local service that announces another version and
// serves an update package; afterwards the host is asked which core module it runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "gup/package_extract.h"
#include "tests/child_process.h"
#include "tests/install_crash.h"
#include "tests/service_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kOrvane = ORVANE_BIN_DIR "/orvane";
const std::string kPluginDir = ORVANE_PLUGIN_DIR;
const std::string kNextPackage = ORVANE_NEXT_PACKAGE;  // the core module built as 0.5.6
const std::string kFailingCore = FAKE_CORE_DIR "/fake_core_failing_factory.so";

const char kOffer[] = "Information: A new version found! Click OK to update.\n";

LocalServiceOptions Announcing(const std::string& version, const std::string& package) {
  LocalServiceOptions options;
  options.version = version;
  options.pluginFile = package;
  return options;
}

struct Update {
  TestFolder folder;
  std::string plugins = folder.File("plugins");
  std::string temp = folder.File("tmp");
  std::string scratch = folder.File("run");
  LocalServiceOptions announcement;
  // Stopped while an install is forked into a child: a fork copies the locks the service's
  // threads hold at that moment, but not the threads that would release them.
  std::optional<ServiceFixture> service;

  explicit Update(LocalServiceOptions options) : announcement(std::move(options)) {
    fs::create_directories(temp);
    fs::create_directories(scratch);
    InstallThisBuild();
    StartService();
  }

  void StartService() { service.emplace(announcement); }
  void StopService() { service.reset(); }

  // This build's plug-in folder (0.5.5), afresh.
  void InstallThisBuild() const {
    fs::remove_all(plugins);
    fs::create_directories(plugins);
    for (const char* file : {"Pontel.gup", "OrvaneCore2015.so"}) {
      fs::copy_file(kPluginDir + "/" + file, plugins + "/" + file);
    }
  }

  ProgramRun Run(const std::vector<std::string>& arguments) const {
    ProgramRequest request;
    request.arguments = {kOrvane, "--plugins", plugins};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.environment = {{"ORVANE_INFO_SERVER", service ? service->service->BaseAddress() : "http://127.0.0.1:9"},
                           {"TMPDIR", temp},
                           {"ORVANE_PLUGIN_DIR", std::nullopt}};
    request.scratchFolder = scratch;
    return RunProgram(request);
  }

  std::string CoreVersion() const { return Run({"--version"}).out; }

  // The next version's package over the plug-in folder, the library's way (no host running).
  bool InstallNextVersion() const {
    ExtractOptions options;
    options.protectedNames = {"Pontel.gup"};
    ExtractReport report;
    return ExtractPackage(kNextPackage, plugins, options, &report);
  }

  // Staging or kept folders, or a journal, left next to the plug-in folder.
  bool LeftSomethingBehind() const {
    for (const auto& item : fs::directory_iterator(folder.File(""))) {
      if (item.path().filename().string().rfind(".plugins.", 0) == 0) return true;
    }
    return false;
  }
};

// A package of the given files (name in the package -> file), packed by Python's zipfile.
std::string PackWithPython(const TestFolder& folder, const std::vector<std::pair<std::string, std::string>>& files) {
  const std::string package = folder.File("broken.plugin");
  ProgramRequest request;
  request.arguments = {"/usr/bin/python3", "-c",
                       "import sys, zipfile\n"
                       "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                       "    for i in range(2, len(sys.argv), 2): z.write(sys.argv[i + 1], sys.argv[i])\n",
                       package};
  for (const auto& [name, path] : files) {
    request.arguments.push_back(name);
    request.arguments.push_back(path);
  }
  request.scratchFolder = folder.File("");
  const ProgramRun run = RunProgram(request);
  EXPECT_EQ(run.status, 0) << run.err;
  return package;
}

TEST(OrvaneUpdate, AboutShowsTheInstalledVersion) {
  Update update(Announcing("0.5.5", ""));
  const ProgramRun run = update.Run({"about"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("About Orvane 3ds max plugin\nVersion: 0.5.5 Build(", 0), 0u) << run.out;
}

TEST(OrvaneUpdate, UpdatesThePluginFolderToTheNextVersion) {
  Update update(Announcing("0.5.6", kNextPackage));
  const std::string pontel = ReadBytes(update.plugins + "/Pontel.gup");
  ASSERT_EQ(update.CoreVersion().rfind("Orvane core module 0.5.5 Build(", 0), 0u);

  const ProgramRun run = update.Run({"update"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kOffer) + "Information: Updated to latest version!\n");
  EXPECT_NE(run.err.find("About Orvane 3ds max plugin: 100%\n"), std::string::npos) << run.err;
  // The host plug-in, loaded while the update runs, is left as it is.
  EXPECT_NE(run.err.find("orvane: warning: The update skipped Pontel.gup: it is the host plug-in itself"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadBytes(update.plugins + "/Pontel.gup"), pontel);

  EXPECT_EQ(update.CoreVersion().rfind("Orvane core module 0.5.6 Build(", 0), 0u) << update.CoreVersion();
  EXPECT_EQ(update.Run({"about"}).out.rfind("About Orvane 3ds max plugin\nVersion: 0.5.6 Build(", 0), 0u);
  EXPECT_EQ(ReadBytes(update.temp + "/3dsmax.plugin"), ReadBytes(kNextPackage));
  EXPECT_FALSE(update.LeftSomethingBehind());

  // Now current.
  const ProgramRun again = update.Run({"update"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "Information: The Orvane plugin is the latest version!\n");
}

TEST(OrvaneUpdate, APackageWhoseCoreDoesNotLoadKeepsTheInstalledOne) {
  TestFolder packages;
  const std::string package =
      PackWithPython(packages, {{"OrvaneCore2015.so", kFailingCore}, {"extra/new.txt", kFailingCore}});
  Update update(Announcing("0.5.6", package));
  const std::string core = ReadBytes(update.plugins + "/OrvaneCore2015.so");

  const ProgramRun run = update.Run({"update"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, std::string(kOffer) + "Error: Update failed! The installed Orvane plugin was kept.\n");
  EXPECT_EQ(ReadBytes(update.plugins + "/OrvaneCore2015.so"), core);
  EXPECT_NE(run.err.find("orvane: error: The updated core module does not load"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(update.plugins + "/extra"));
  EXPECT_EQ(update.CoreVersion().rfind("Orvane core module 0.5.5 Build(", 0), 0u);
  EXPECT_FALSE(update.LeftSomethingBehind());
}

TEST(OrvaneUpdate, FailuresEndWithTheirMessage) {
  const struct {
    const char* what;
    std::string version;
    std::string package;
    std::string out;
  } cases[] = {
      {"no package served (404)", "0.5.6", "", std::string(kOffer) + "Error: Download plugin failed!\n"},
      {"a package that is no archive", "0.5.6", kFailingCore,
       std::string(kOffer) + "Error: Update failed! The installed Orvane plugin was kept.\n"},
  };
  for (const auto& c : cases) {
    Update update(Announcing(c.version, c.package));
    const std::string core = ReadBytes(update.plugins + "/OrvaneCore2015.so");
    const ProgramRun run = update.Run({"update"});
    EXPECT_EQ(run.status, 1) << c.what << "\n" << run.err;
    EXPECT_EQ(run.out, c.out) << c.what;
    EXPECT_EQ(ReadBytes(update.plugins + "/OrvaneCore2015.so"), core) << c.what;
  }
}

// The next version's install ended at each of its steps (as by SIGKILL or a power cut): the next
// start of the host recovers the folder before anything loads the core module, so
// `orvane --version` always answers, with the version the folder wholly holds.
TEST(OrvaneUpdate, AnUpdateEndedAtAnyStepIsRecoveredAtTheNextStart) {
  Update update(Announcing("0.5.6", kNextPackage));
  update.StopService();  // `--version` asks no server
  const std::string oldCore = ReadBytes(update.plugins + "/OrvaneCore2015.so");
  const std::function<bool()> install = [&update] { return update.InstallNextVersion(); };
  const std::vector<std::string> steps = InstallSteps(install);
  ASSERT_GT(steps.size(), 10u);
  const std::string newCore = ReadBytes(update.plugins + "/OrvaneCore2015.so");
  ASSERT_NE(newCore, oldCore);
  for (size_t count = 1; count <= steps.size(); ++count) {
    const std::string where = "ended at step " + std::to_string(count) + " (" + steps[count - 1] + ")";
    update.InstallThisBuild();
    ASSERT_TRUE(EndAtStep(install, static_cast<int>(count)).ended) << where;
    const bool journal = fs::exists(JournalPath(update.plugins));
    const bool completes = CommittedBefore(steps, count);
    const ProgramRun run = update.Run({"--version"});
    EXPECT_EQ(run.status, 0) << where << "\n" << run.err;
    EXPECT_EQ(run.out.rfind(completes ? "Orvane core module 0.5.6 Build(" : "Orvane core module 0.5.5 Build(", 0), 0u)
        << where << ": " << run.out;
    EXPECT_EQ(ReadBytes(update.plugins + "/OrvaneCore2015.so"), completes ? newCore : oldCore) << where;
    const std::string note = completes
                                 ? "orvane: An interrupted update was completed.\n"
                                 : "orvane: warning: An interrupted update was undone: the plug-in is as before it.\n";
    EXPECT_EQ(run.err.find(note) != std::string::npos, journal) << where << "\n" << run.err;
    EXPECT_FALSE(update.LeftSomethingBehind()) << where;
  }
  std::printf("%zu steps, each a kill point\n", steps.size());
}

// Ended with the new core module in place but not committed, the install is undone at the next
// start; the next update then installs the new version whole rather than calling it current.
TEST(OrvaneUpdate, AnUpdateAfterAnInterruptedOneInstallsItWhole) {
  Update update(Announcing("0.5.6", kNextPackage));
  update.StopService();
  const std::function<bool()> install = [&update] { return update.InstallNextVersion(); };
  const std::vector<std::string> steps = InstallSteps(install);
  const std::string newCore = ReadBytes(update.plugins + "/OrvaneCore2015.so");
  update.InstallThisBuild();
  ASSERT_TRUE(EndAtStep(install, StepNumber(steps, "mark the journal committed")).ended);
  ASSERT_EQ(ReadBytes(update.plugins + "/OrvaneCore2015.so"), newCore);
  update.StartService();

  const ProgramRun run = update.Run({"update"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kOffer) + "Information: Updated to latest version!\n");
  EXPECT_NE(run.err.find("orvane: warning: An interrupted update was undone"), std::string::npos) << run.err;
  EXPECT_EQ(update.CoreVersion().rfind("Orvane core module 0.5.6 Build(", 0), 0u) << update.CoreVersion();
  EXPECT_FALSE(update.LeftSomethingBehind());
}

}  // namespace
