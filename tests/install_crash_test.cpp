// An update cut short anywhere (the process ended at each step of the install, or killed at
// random), then a start's recovery: the plug-in folder must hold exactly its old files or
// exactly the new ones, a core module that loads, and nothing left beside it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "gup/folder_beneath.h"
#include "gup/package_extract.h"
#include "tests/install_crash.h"
#include "tests/small_folder.h"
#include "tests/test_folder.h"
#include "tests/zip_builder.h"

namespace {

namespace fs = std::filesystem;

using Listing = std::map<std::string, std::string>;

const std::string kOldCore = ReadBytes(FAKE_CORE_DIR "/fake_core_without_factory.so");
const std::string kNewCore = ReadBytes(FAKE_CORE_DIR "/fake_core_failing_factory.so");
constexpr char kCore[] = "OrvaneCore2015.so";

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every object below a folder: "path" -> content, "path/" for a folder.
Listing ListFolder(const std::string& folder) {
  Listing listing;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    const std::string relative = item.path().string().substr(folder.size() + 1);
    if (item.is_directory())
      listing[relative + "/"] = "";
    else
      listing[relative] = ReadBytes(item.path().string());
  }
  return listing;
}

// What a crash may leave next to the plug-in folder: staging and kept folders, the journal.
std::vector<std::string> Leftovers(const std::string& root) {
  std::vector<std::string> names;
  const std::string own = "." + fs::path(root).filename().string() + ".";
  for (const auto& item : fs::directory_iterator(fs::path(root).parent_path())) {
    const std::string name = item.path().filename().string();
    if (name.rfind(own, 0) == 0) names.push_back(name);
  }
  return names;
}

// What every start of the plug-in does before its core module loads.
RecoveryResult RecoverAsAtStart(const std::string& root) {
  InstallLock lock;
  if (!LockPluginFolder(root, &lock)) return RecoveryResult::Failed;
  return RecoverInterruptedInstall(root);
}

bool CoreLoads(const std::string& root) {
  void* module = dlopen((root + "/" + kCore).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return false;
  dlclose(module);
  return true;
}

enum class Outcome { Old, New, Mixed };

const char* Describe(Outcome outcome) {
  return outcome == Outcome::Old ? "old" : outcome == Outcome::New ? "new" : "mixed";
}

Outcome Compare(const Listing& now, const Listing& before, const Listing& after) {
  return now == before ? Outcome::Old : now == after ? Outcome::New : Outcome::Mixed;
}

// Where the crash tests run: a tmpfs when one can be mounted, else the temporary folder. A
// process that ends loses nothing the page cache holds, so the kill points are the same on both;
// the disk's flushes (3 ms each here, seconds for 20,000 files) would only add time.
struct CrashFolder {
  TestFolder temp;
  SmallFolder memory{size_t{1} << 30};
  std::string File(const std::string& name) const {
    return memory.Mounted() ? memory.Path() + "/" + name : temp.File(name);
  }
};

// The plug-in folder as installed, and an update of it: the core module and a file in a folder
// replaced, files added in an existing folder and in folders the update makes, a file where a
// folder stood, a read-only file the update must leave, and an empty folder.
struct InterruptedInstall : ::testing::Test {
  CrashFolder temp;
  std::string root = temp.File("plugins");
  std::string package = temp.File("3dsmax.plugin");
  ExtractOptions options;
  const Listing before = {
      {kCore, kOldCore},
      {"keep.txt", "untouched"},
      {"locked.dll", "old locked"},
      {"sub/", ""},
      {"sub/a.dll", "old a"},
      {"x/", ""},
      {"x/inner.txt", "old folder"},
  };
  const Listing after = {
      {kCore, kNewCore},
      {"keep.txt", "untouched"},
      {"locked.dll", "old locked"},
      {"sub/", ""},
      {"sub/a.dll", "new a"},
      {"sub/b.dll", "new b"},
      {"new/", ""},
      {"new/dir/", ""},
      {"new/dir/extra.dll", "extra"},
      {"x", "a file where a folder was"},
      {"icons/", ""},
  };

  void SetUp() override {
    std::vector<ZipBuildEntry> entries;
    for (const auto& [name, content] :
         std::vector<std::pair<std::string, std::string>>{{kCore, kNewCore},
                                                          {"sub/a.dll", "new a"},
                                                          {"sub/b.dll", "new b"},
                                                          {"new/dir/extra.dll", "extra"},
                                                          {"x", "a file where a folder was"},
                                                          {"locked.dll", "new locked"},
                                                          {"icons/", ""}}) {
      ZipBuildEntry entry;
      entry.name = name;
      entry.content = content;
      if (name.back() == '/') entry.externalAttributes = UnixAttributes(0040755);
      entries.push_back(entry);
    }
    WriteFile(package, BuildZip(entries));
    ResetPluginFolder();
  }

  void ResetPluginFolder() {
    fs::remove_all(root);
    for (const auto& [path, content] : before) {
      if (path.back() == '/')
        fs::create_directories(root + "/" + path);
      else
        WriteFile(root + "/" + path, content);
    }
    chmod((root + "/locked.dll").c_str(), 0444);
  }

  // The whole update, as ExtractPackage runs it.
  bool Update() {
    ExtractReport report;
    return ExtractPackage(package, root, options, &report);
  }

  // The update whose new core module does not load: committed, then undone.
  bool UpdateThenUndo() {
    InstallLock lock;
    StagedPackage staged;
    InstallJournal journal;
    std::string reason;
    return LockPluginFolder(root, &lock) && StagePackage(package, root, options, &staged, &reason) &&
           CommitStagedPackage(&staged, &journal, &reason) && UndoInstall(&staged, &journal);
  }

  // After the recovery: old or new as a whole, the core loads, nothing beside the folder.
  Outcome Settled(const std::string& where) {
    const Outcome outcome = Compare(ListFolder(root), before, after);
    EXPECT_NE(outcome, Outcome::Mixed) << where;
    EXPECT_TRUE(CoreLoads(root)) << where;
    EXPECT_EQ(Leftovers(root), std::vector<std::string>{}) << where;
    return outcome;
  }
};

TEST_F(InterruptedInstall, EndsOldOrNewWhereverTheProcessEnds) {
  const struct {
    const char* what;
    std::function<bool()> work;
  } flows[] = {
      {"update", [this] { return Update(); }},
      {"update undone", [this] { return UpdateThenUndo(); }},
  };
  for (const auto& flow : flows) {
    const std::vector<std::string> steps = InstallSteps(flow.work);
    ASSERT_GT(steps.size(), 20u) << flow.what;
    ResetPluginFolder();
    for (size_t count = 1; count <= steps.size(); ++count) {
      const CrashRun run = EndAtStep(flow.work, static_cast<int>(count));
      const std::string where =
          std::string(flow.what) + ", ended at step " + std::to_string(count) + " (" + steps[count - 1] + ")";
      ASSERT_TRUE(run.ended) << where;
      // Even before any recovery, the core module's path names a whole module, old or new.
      const std::string core = ReadBytes(root + "/" + kCore);
      EXPECT_TRUE(core == kOldCore || core == kNewCore) << where;
      const RecoveryResult recovered = RecoverAsAtStart(root);
      EXPECT_NE(recovered, RecoveryResult::Failed) << where;
      const Outcome expected = CommittedBefore(steps, count) ? Outcome::New : Outcome::Old;
      EXPECT_EQ(Describe(Settled(where)), Describe(expected)) << where;
      ResetPluginFolder();
    }
    std::printf("%s: %zu steps, each a kill point\n", flow.what, steps.size());
  }
}

// A crash during the recovery itself: the next start ends it the same way.
TEST_F(InterruptedInstall, RecoveryCutShortEndsTheSameWay) {
  const std::function<bool()> update = [this] { return Update(); };
  const std::function<bool()> undone = [this] { return UpdateThenUndo(); };
  const std::function<bool()> recover = [this] { return RecoverAsAtStart(root) != RecoveryResult::Failed; };
  const std::vector<std::string> updateSteps = InstallSteps(update);
  ResetPluginFolder();
  const std::vector<std::string> undoSteps = InstallSteps(undone);
  ResetPluginFolder();
  const struct {
    const char* what;
    std::function<bool()> work;
    int endAt;
    Outcome expected;
  } states[] = {
      {"before the last new file went in", update, StepNumber(updateSteps, "put a new file in place"), Outcome::Old},
      {"committed, cleaning up", update, StepNumber(updateSteps, "remove", "mark the journal committed"), Outcome::New},
      {"undoing, before the last kept object went back", undone, StepNumber(undoSteps, "put a kept object back"),
       Outcome::Old},
  };
  for (const auto& state : states) {
    ASSERT_GT(state.endAt, 0) << state.what;
    ASSERT_TRUE(EndAtStep(state.work, state.endAt).ended) << state.what;
    const std::vector<std::string> recovery = InstallSteps(recover);
    ASSERT_GT(recovery.size(), 3u) << state.what;
    ResetPluginFolder();
    for (size_t count = 1; count <= recovery.size(); ++count) {
      const std::string where = std::string(state.what) + ", recovery ended at step " + std::to_string(count) + " (" +
                                recovery[count - 1] + ")";
      ASSERT_TRUE(EndAtStep(state.work, state.endAt).ended) << where;
      ASSERT_TRUE(EndAtStep(recover, static_cast<int>(count)).ended) << where;
      EXPECT_NE(RecoverAsAtStart(root), RecoveryResult::Failed) << where;
      EXPECT_EQ(Describe(Settled(where)), Describe(state.expected)) << where;
      ResetPluginFolder();
    }
    std::printf("%s: %zu recovery steps, each a kill point\n", state.what, recovery.size());
  }
}

// A journal that cannot be read is no licence to remove anything: it stays, and so does all else.
TEST_F(InterruptedInstall, ADamagedJournalStaysWithEverythingElse) {
  const std::function<bool()> update = [this] { return Update(); };
  const int mixed = StepNumber(InstallSteps(update), "put a new file in place");
  ResetPluginFolder();
  ASSERT_TRUE(EndAtStep(update, mixed).ended);
  const std::string journal = JournalPath(root);
  const std::string text = ReadBytes(journal);
  WriteFile(journal, text.substr(0, text.size() / 2));
  const Listing left = ListFolder(root);
  const std::vector<std::string> leftBeside = Leftovers(root);
  ASSERT_EQ(leftBeside.size(), 3u);
  EXPECT_EQ(RecoverAsAtStart(root), RecoveryResult::Failed);
  EXPECT_EQ(ListFolder(root), left);
  EXPECT_EQ(Leftovers(root), leftBeside);
}

// 20,000 small files in 40 folders replaced, and 100 added in a new folder, by installs killed
// (SIGKILL) at random moments of their commit and clean-up; each run installs over what the last
// one left. The moments are spread over the time one whole install takes, from a fixed seed.
TEST(LargeInterruptedInstall, RandomKillsLeaveItOldOrNew) {
  constexpr int kFiles = 20000, kFolders = 40, kAdded = 100, kRuns = 12;
  CrashFolder temp;
  const std::string root = temp.File("plugins");
  auto fileName = [](int i) { return "d" + std::to_string(i % kFolders) + "/f" + std::to_string(i) + ".dll"; };
  Listing current;
  for (int d = 0; d < kFolders; ++d) {
    fs::create_directories(root + "/d" + std::to_string(d));
    current["d" + std::to_string(d) + "/"] = "";
  }
  for (int i = 0; i < kFiles; ++i) {
    current[fileName(i)] = "0:" + std::to_string(i);
    std::ofstream(root + "/" + fileName(i), std::ios::binary) << current[fileName(i)];
  }
  // Staged as pass 1 leaves them: generation g of every file, and g's own added files.
  auto stage = [&](int generation, StagedPackage* staged, Listing* after) {
    *staged = StagedPackage{};
    staged->root = root;
    staged->stagingFolder = MakeSiblingFolder(root, "staging");
    *after = current;
    const std::string added = "added" + std::to_string(generation);
    for (int d = 0; d < kFolders; ++d) fs::create_directories(staged->stagingFolder + "/d" + std::to_string(d));
    fs::create_directories(staged->stagingFolder + "/" + added);
    (*after)[added + "/"] = "";
    for (int i = 0; i < kFiles + kAdded; ++i) {
      const std::string path = i < kFiles ? fileName(i) : added + "/f" + std::to_string(i) + ".dll";
      const std::string content = std::to_string(generation) + ":" + std::to_string(i);
      std::ofstream(staged->stagingFolder + "/" + path, std::ios::binary) << content;
      staged->items.push_back({path, false});
      (*after)[path] = content;
    }
  };
  auto commit = [&root](StagedPackage* staged) {
    InstallLock lock;
    InstallJournal journal;
    std::string reason;
    return LockPluginFolder(root, &lock) && CommitStagedPackage(staged, &journal, &reason) &&
           FinishInstall(staged, &journal);
  };

  StagedPackage staged;
  Listing after;
  stage(1, &staged, &after);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(commit(&staged));
  const long whole =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(ListFolder(root), after);
  current = after;

  std::mt19937 random(20240611);
  std::uniform_int_distribution<long> moment(0, whole + whole / 5);
  int outcomes[3] = {};
  for (int run = 2; run < 2 + kRuns; ++run) {
    stage(run, &staged, &after);
    const long delay = moment(random);
    KillAfter([&] { return commit(&staged); }, delay);
    EXPECT_NE(RecoverAsAtStart(root), RecoveryResult::Failed) << "run " << run;
    const Listing now = ListFolder(root);
    const Outcome outcome = Compare(now, current, after);
    EXPECT_NE(outcome, Outcome::Mixed) << "run " << run << ", killed after " << delay << " us";
    EXPECT_EQ(Leftovers(root), std::vector<std::string>{}) << "run " << run;
    ++outcomes[static_cast<int>(outcome)];
    current = now;
  }
  std::printf("%d runs killed within %ld us: %d old, %d new, %d mixed\n", kRuns, whole + whole / 5, outcomes[0],
              outcomes[1], outcomes[2]);
}

// The journal's text read back: names with spaces and line breaks, each mark; anything cut short
// before its end line, or naming another's folder or a path that climbs, is no journal.
TEST(InstallJournalText, ReadsBackWhatWasWrittenOnly) {
  StagedPackage staged;
  staged.root = "/p/plug ins";
  staged.stagingFolder = "/p/.plug ins.staging-Ab12Cd";
  InstallJournal journal;
  journal.keptFolder = "/p/.plug ins.kept-Ef34Gh";
  journal.madeFolders = {"new", "new/dir"};
  journal.steps = {{"OrvaneCore2015.so", true}, {"new/dir/line\nbreak", false}, {"a b/c", true}};
  const std::string text = JournalText(staged, journal);

  const struct {
    std::string marks;
    JournalMark mark;
  } marks[] = {
      {"", JournalMark::None},
      {"committed\n", JournalMark::Committed},
      {"committed\nundo\n", JournalMark::Undoing},
      {"committed\nund", JournalMark::Committed},  // a mark cut short was never synced
  };
  for (const auto& m : marks) {
    StagedPackage readStaged;
    InstallJournal read;
    ASSERT_TRUE(ParseJournal(staged.root, text + m.marks, &readStaged, &read)) << m.marks;
    EXPECT_EQ(read.mark, m.mark) << m.marks;
    EXPECT_EQ(readStaged.stagingFolder, staged.stagingFolder);
    EXPECT_EQ(read.keptFolder, journal.keptFolder);
    EXPECT_EQ(read.path, "/p/.plug ins.update-journal");
    EXPECT_EQ(read.madeFolders, journal.madeFolders);
    ASSERT_EQ(read.steps.size(), journal.steps.size());
    for (size_t i = 0; i < read.steps.size(); ++i) {
      EXPECT_EQ(read.steps[i].path, journal.steps[i].path);
      EXPECT_EQ(read.steps[i].hadOld, journal.steps[i].hadOld);
    }
  }
  for (size_t size = 0; size < text.size(); ++size) {
    StagedPackage readStaged;
    InstallJournal read;
    EXPECT_FALSE(ParseJournal(staged.root, text.substr(0, size), &readStaged, &read)) << size;
  }
  auto replaced = [&text](const std::string& from, const std::string& to) {
    std::string changed = text;
    changed.replace(changed.find(from), from.size(), to);
    return changed;
  };
  const struct {
    const char* what;
    std::string text;
  } damaged[] = {
      {"another folder's staging", replaced(".plug ins.staging-Ab12Cd", ".other ns.staging-Ab12Cd")},
      {"a kept folder below another", replaced(".plug ins.kept-Ef34Gh", ".plug ins.kept-Ef/4Gh")},
      {"a path that climbs", replaced("5 a b/c", "5 ../cc")},
      {"an absolute path", replaced("5 a b/c", "5 /a/bc")},
      {"a length past the line", replaced("5 a b/c", "6 a b/c")},
      {"another version", replaced("journal 1", "journal 2")},
  };
  for (const auto& d : damaged) {
    StagedPackage readStaged;
    InstallJournal read;
    EXPECT_FALSE(ParseJournal(staged.root, d.text, &readStaged, &read)) << d.what;
  }
}

}  // namespace
