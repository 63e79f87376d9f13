// Unpacking update packages over a plug-in folder: where entries land, what they become, and
// what is refused. Packages are built by hand (tests/zip_builder.h) where a field must be odd.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <map>

#include "gup/package_extract.h"
#include "tests/test_folder.h"
#include "tests/zip_builder.h"

namespace {

namespace fs = std::filesystem;

// Creates the parent folders first so a path deep in the tree can be written. The unnamed stream
// is closed when the statement ends, so the bytes are on disk when the caller reads them next.
void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every object below a folder: "path" -> content, or "path/" for a folder, "path@" -> link target.
std::map<std::string, std::string> Listing(const std::string& folder) {
  std::map<std::string, std::string> listing;
  // The recursive iterator does not follow directory links unless asked to, so a link to a folder
  // outside is listed as one link and its contents are not walked.
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    const std::string relative = fs::relative(item.path(), folder).string();
    // The link test must come before the folder test because is_directory follows the link; a link
    // to a folder would otherwise be listed as "name/" and the link would go unseen.
    if (item.is_symlink())
      listing[relative + "@"] = fs::read_symlink(item.path()).string();
    else if (item.is_directory())
      listing[relative + "/"] = "";
    else
      listing[relative] = ReadBytes(item.path().string());
  }
  // A std::map keeps the paths sorted, so two listings compare equal whatever order the iterator
  // visited them in.
  return listing;
}

// Folders next to the plug-in folder besides itself: staging and kept folders left behind.
std::vector<std::string> Leftovers(const std::string& parent, const std::string& root) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(parent)) {
    // rfind with position 0 is a starts-with test. With root "plugins", a name such as
    // ".plugins-x" counts, but "plugins" itself does not because it has no leading dot.
    if (item.path().filename().string().rfind("." + fs::path(root).filename().string(), 0) == 0) {
      names.push_back(item.path().filename().string());
    }
  }
  return names;
}

// Member order matters: temp is declared before root and package because their initializers call
// temp.File. Each test therefore gets a fresh folder holding "plugins" with the package file
// beside it.
struct Extraction : ::testing::Test {
  TestFolder temp;
  std::string root = temp.File("plugins");
  std::string package = temp.File("3dsmax.plugin");
  ExtractOptions options;
  ExtractReport report;

  void SetUp() override {
    fs::create_directory(root);
    // Set in SetUp so every test in this fixture protects the name. As SkipsUnsafeEntries shows,
    // only the top-level file is kept; "sub/Pontel.gup" is still written.
    options.protectedNames = {"Pontel.gup"};
  }

  // Each call overwrites the same package file, then unpacks it over root. The result says whether
  // anything was installed, and report holds the reason and the skipped entries.
  bool Extract(const std::vector<ZipBuildEntry>& entries) {
    WriteFile(package, BuildZip(entries));
    return ExtractPackage(package, root, options, &report);
  }

  // temp.File("") is the parent of root, so this checks that no dot-prefixed folder named after
  // root was left beside it.
  void ExpectNoLeftovers() { EXPECT_TRUE(Leftovers(temp.File(""), root).empty()); }
};

ZipBuildEntry Entry(const std::string& name, const std::string& content = "x") {
  ZipBuildEntry entry;
  entry.name = name;
  entry.content = content;
  return entry;
}

ZipBuildEntry DosEntry(const std::string& name, uint32_t attributes, const std::string& content = "x") {
  ZipBuildEntry entry = Entry(name, content);
  // Host 0 makes EntryAttributes read the low byte as DOS attribute bits. Per the table below,
  // 0x21 is read-only plus archive and 0x20 is archive alone.
  entry.hostSystem = 0;
  entry.externalAttributes = attributes;
  return entry;
}

// Each name goes through two stages. CleanEntryName drops drive prefixes and leading separators
// and collapses "dir/.." when more follows, so "x/.." is left as it is. SafeRelativePath then
// splits on either separator, drops "." and empty parts, and returns "" for anything that still
// climbs or is empty. Trace: "a/../../b.txt" cleans to "../b.txt", which still climbs, so the path
// is "".
TEST(EntryNames, CleanAsTheHostReadsThem) {
  const struct {
    const wchar_t* stored;
    const wchar_t* cleaned;
    const char* path;  // "" when the entry is skipped
  } cases[] = {
      {L"C:/Windows/x.dll", L"Windows/x.dll", "Windows/x.dll"},
      {L"C:\\Windows\\x.dll", L"Windows\\x.dll", "Windows/x.dll"},
      {L"/etc/x", L"etc/x", "etc/x"},
      {L"\\etc\\x", L"etc\\x", "etc/x"},
      {L"//\\C:/x", L"x", "x"},
      {L"x/y/../z.txt", L"z.txt", "z.txt"},
      {L"x\\y\\..\\z.txt", L"z.txt", "z.txt"},
      {L"x/y\\../z.txt", L"z.txt", "z.txt"},
      {L"x\\y/..\\z.txt", L"z.txt", "z.txt"},
      {L"a/../b/../c.txt", L"c.txt", "c.txt"},
      {L"a\\..\\b\\..\\c.txt", L"c.txt", "c.txt"},
      {L"sub/./dir//file.dll", L"sub/./dir//file.dll", "sub/dir/file.dll"},
      {L"icons/", L"icons/", "icons"},
      // Still climbing after cleaning, or nothing left: never written.
      {L"C:../x", L"../x", ""},
      {L"a/../../b.txt", L"../b.txt", ""},
      {L"a\\..\\..\\b.txt", L"..\\b.txt", ""},
      {L"..", L"..", ""},
      {L"x/..", L"x/..", ""},
      {L"C:", L"", ""},
      {L"/", L"", ""},
      {L"./", L"./", ""},
  };
  for (const auto& c : cases) {
    const std::wstring cleaned = CleanEntryName(c.stored);
    // The wide stored name is narrowed character by character, which suffices for these ASCII
    // names in failure messages.
    EXPECT_EQ(cleaned, c.cleaned) << std::string(c.stored, c.stored + wcslen(c.stored));
    EXPECT_EQ(SafeRelativePath(cleaned), c.path) << c.path;
  }
  // The length boundary: a 259-character name passes and a 260-character name is refused with "".
  EXPECT_EQ(SafeRelativePath(std::wstring(259, L'n')), std::string(259, 'n'));
  EXPECT_EQ(SafeRelativePath(std::wstring(260, L'n')), "");
}

// For hosts 0, 7, 11 and 14, only the low byte counts: 0xFFFFFF21 maps the same as 0x21. For host
// 3, the mode sits in the upper 16 bits: 0644 gives archive, 0444 adds read-only, and a 040755
// directory adds the directory bit. The low byte is then ignored.
TEST(EntryAttributesTable, MapsDosAndUnixHosts) {
  const struct {
    uint32_t external;
    int host;
    uint32_t attributes;
  } cases[] = {
      {0x21, 0, kAttributeReadOnly | kAttributeArchive},
      {0x16, 0, kAttributeHidden | kAttributeSystem | kAttributeDirectory},
      {0x21, 11, kAttributeReadOnly | kAttributeArchive},
      {0x20, 14, kAttributeArchive},
      {0xFFFFFF21, 7, kAttributeReadOnly | kAttributeArchive},
      {0100644u << 16, 3, kAttributeArchive},
      {0100444u << 16, 3, kAttributeReadOnly | kAttributeArchive},
      {0040755u << 16, 3, kAttributeDirectory | kAttributeArchive},
      {0x37, 3, kAttributeReadOnly | kAttributeArchive},  // DOS bits mean nothing from Unix
      {0x00800000, 19, kAttributeArchive},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EntryAttributes(c.external, c.host), c.attributes) << std::hex << c.external << " host " << c.host;
  }
}

TEST(EntryTimes, DosFieldsAreLocalAndUtBlocksOverride) {
  const char* zone = std::getenv("TZ");
  // The value is copied before setenv because setenv may overwrite the string that getenv
  // returned.
  const std::string saved = zone != nullptr ? zone : "";
  setenv("TZ", "UTC", 1);
  // tzset makes the C library reread TZ; without it the earlier zone could still be used.
  tzset();
  // Fields from the top down: years after 1980 at bit 25, month at 21, day at 16, hour at 11,
  // minute at 5, and seconds halved at 0. The 5 therefore stands for 10 seconds.
  const uint32_t dos2020 = ((2020 - 1980) << 25) | (1 << 21) | (1 << 16) | (12 << 11) | (30 << 5) | 5;  // 12:30:10
  EXPECT_EQ(DosDateTimeToFileTime(dos2020), UnixTimeToFileTime(1577881810));
  setenv("TZ", "CET-1", 1);
  tzset();
  // The DOS fields are read as local time. In a zone one hour east of UTC, the same clock reading
  // is 3600 seconds earlier in Unix time.
  EXPECT_EQ(DosDateTimeToFileTime(dos2020), UnixTimeToFileTime(1577881810 - 3600));
  if (zone != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  // The other checks compare through UnixTimeToFileTime, so they would still pass if its offset
  // were wrong; this fixed value pins that offset.
  EXPECT_EQ(UnixTimeToFileTime(0), 116444736000000000ull);

  // The flag byte picks which times follow, in the order write, access, creation: 7 sets all
  // three, 1 sets write only, and 6 sets access and creation. With a 4-byte header, a flag byte
  // and 4-byte times, the first time ends at byte 9 and the second at byte 13. Cutting at 11 keeps
  // only write, and cutting at 7 keeps neither.
  const struct {
    std::string extra;
    uint64_t write, access, creation;
  } cases[] = {
      {ExtendedTimeBlock(7, {1000, 2000, 3000}), 1000, 2000, 3000},
      {ExtendedTimeBlock(1, {1000}), 1000, 1, 1},
      {ExtendedTimeBlock(6, {2000, 3000}), 1, 2000, 3000},
      // A block before it is stepped over; the first UT block wins.
      {std::string("\x01\x00\x02\x00zz", 6) + ExtendedTimeBlock(1, {1000}) + ExtendedTimeBlock(1, {9}), 1000, 1, 1},
      // Times that do not lie wholly inside the block are not read.
      {ExtendedTimeBlock(3, {1000, 2000}).substr(0, 11), 1000, 1, 1},
      {ExtendedTimeBlock(3, {1000, 2000}).substr(0, 7), 1, 1, 1},
      {std::string("\x55\x54\x00\x00", 4), 1, 1, 1},
      {"", 1, 1, 1},
  };
  for (const auto& c : cases) {
    PackageEntryInfo entry;
    // Each time starts at Unix time 1, so a time the block does not set is seen to remain 1.
    entry.lastWriteTime = entry.lastAccessTime = entry.creationTime = UnixTimeToFileTime(1);
    ApplyExtendedTimes(reinterpret_cast<const unsigned char*>(c.extra.data()), c.extra.size(), &entry);
    EXPECT_EQ(entry.lastWriteTime, UnixTimeToFileTime(c.write));
    EXPECT_EQ(entry.lastAccessTime, UnixTimeToFileTime(c.access));
    EXPECT_EQ(entry.creationTime, UnixTimeToFileTime(c.creation));
  }
}

// Where each entry lands below the plug-in folder, and what else the folder holds afterwards.
TEST_F(Extraction, PlacesEntriesUnderTheirCleanedNames) {
  ZipBuildEntry stored = Entry("stored.bin", std::string(5000, 'a') + "tail");
  // Method 0 stores the bytes as they are. deflated.bin holds the same content, so the stored and
  // the deflated paths must produce identical files.
  stored.method = 0;
  ZipBuildEntry icons = Entry("icons/", "");
  icons.externalAttributes = UnixAttributes(0040755);
  // Parent folders such as "sub/dir/" appear without entries of their own. The second "dup.txt"
  // replaces the first and is not reported as skipped.
  ASSERT_TRUE(Extract({Entry("C:/Windows/x.dll", "1"), Entry("\\etc\\x", "2"), Entry("x/y/../z.txt", "3"),
                       Entry("a\\..\\b\\..\\c.txt", "4"), Entry("sub/dir/file.dll", "5"), icons, stored,
                       Entry("deflated.bin", std::string(5000, 'a') + "tail"), Entry("dup.txt", "first"),
                       Entry("dup.txt", "second")}))
      << report.reason;
  const std::map<std::string, std::string> expected = {
      {"Windows/", ""},
      {"Windows/x.dll", "1"},
      {"etc/", ""},
      {"etc/x", "2"},
      {"z.txt", "3"},
      {"c.txt", "4"},
      {"sub/", ""},
      {"sub/dir/", ""},
      {"sub/dir/file.dll", "5"},
      {"icons/", ""},
      {"stored.bin", std::string(5000, 'a') + "tail"},
      {"deflated.bin", std::string(5000, 'a') + "tail"},
      {"dup.txt", "second"},
  };
  EXPECT_EQ(Listing(root), expected);
  EXPECT_TRUE(report.skipped.empty());
  ExpectNoLeftovers();
}

TEST_F(Extraction, SetsPermissionsAndTimes) {
  ZipBuildEntry unixWritable = Entry("unix-rw.dll");
  ZipBuildEntry unixReadOnly = Entry("unix-ro.dll");
  unixReadOnly.externalAttributes = UnixAttributes(0100444);
  ZipBuildEntry executable = Entry("tool");
  executable.externalAttributes = UnixAttributes(0100755);
  ZipBuildEntry timed = Entry("timed.txt");
  // The block goes in the central directory's extra field. Only write and access times are checked
  // because stat has no creation time.
  timed.centralExtra = ExtendedTimeBlock(7, {1600000000, 1500000000, 1400000000});
  ASSERT_TRUE(
      Extract({unixWritable, unixReadOnly, executable, DosEntry("dos-ro.dll", 0x21), DosEntry("dos.dll", 0x20), timed}))
      << report.reason;
  const struct {
    const char* name;
    mode_t mode;
  } modes[] = {{"unix-rw.dll", 0644}, {"unix-ro.dll", 0444}, {"tool", 0755}, {"dos-ro.dll", 0444}, {"dos.dll", 0644}};
  for (const auto& m : modes) {
    struct stat info;
    ASSERT_EQ(stat((root + "/" + m.name).c_str(), &info), 0) << m.name;
    EXPECT_EQ(info.st_mode & 0777, m.mode) << m.name;
  }
  struct stat info;
  ASSERT_EQ(stat((root + "/timed.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1600000000);
  EXPECT_EQ(info.st_atim.tv_sec, 1500000000);
}

// A read-only installed file cannot be replaced (as on the host): the next update skips it.
TEST_F(Extraction, LeavesAReadOnlyInstalledFile) {
  ASSERT_TRUE(Extract({DosEntry("locked.dll", 0x21, "old"), Entry("free.dll", "old")}));
  // The second run still succeeds overall: the writable file is replaced, while the read-only one
  // keeps its old bytes and is the single skip.
  ASSERT_TRUE(Extract({Entry("locked.dll", "new"), Entry("free.dll", "new")}));
  EXPECT_EQ(ReadBytes(root + "/locked.dll"), "old");
  EXPECT_EQ(ReadBytes(root + "/free.dll"), "new");
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.skipped[0].name, "locked.dll");
}

// Names that leave the folder, links and the host plug-in itself are skipped one by one; the
// rest of the package is installed.
TEST_F(Extraction, SkipsUnsafeEntries) {
  const std::string outside = temp.File("outside");
  fs::create_directory(outside);
  WriteFile(temp.File("secret.txt"), "secret");
  // Links inside root: one to a folder outside and one to a file outside. An entry written through
  // either would escape the plug-in folder.
  fs::create_symlink(outside, root + "/linked");
  fs::create_symlink(temp.File("secret.txt"), root + "/evil.dll");
  WriteFile(root + "/Pontel.gup", "loaded plug-in");
  ZipBuildEntry link = Entry("made-link", temp.File("secret.txt"));
  // Mode 0120777 marks the entry as a symbolic link whose content is the target path.
  link.externalAttributes = UnixAttributes(0120777);
  ASSERT_TRUE(Extract({Entry("C:../x", "1"), Entry("a/../../b.txt", "2"), Entry("../up.txt", "3"),
                       Entry("linked/x.txt", "4"), Entry("evil.dll", "5"), link, Entry("Pontel.gup", "new"),
                       Entry("sub/Pontel.gup", "6"), Entry("good.dll", "7"), Entry(std::string(300, 'n'), "8")}))
      << report.reason;
  // The eight skips: three climbing names, the entry below the folder link, the entry over the
  // file link, the link entry, the protected name at the top level, and the 300-character name.
  // Only "sub/Pontel.gup" and "good.dll" are written.
  EXPECT_EQ(report.skipped.size(), 8u);
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(ReadBytes(temp.File("secret.txt")), "secret");
  EXPECT_FALSE(fs::exists(temp.File("x")));
  EXPECT_FALSE(fs::exists(temp.File("b.txt")));
  EXPECT_FALSE(fs::exists(temp.File("up.txt")));
  EXPECT_EQ(ReadBytes(root + "/Pontel.gup"), "loaded plug-in");
  EXPECT_EQ(ReadBytes(root + "/sub/Pontel.gup"), "6");
  EXPECT_EQ(ReadBytes(root + "/good.dll"), "7");
  EXPECT_TRUE(fs::is_symlink(root + "/evil.dll"));
  EXPECT_FALSE(fs::exists(root + "/made-link"));
  ExpectNoLeftovers();
}

// A package that cannot be unpacked whole changes nothing: not one entry is installed.
TEST_F(Extraction, RefusesDamagedOrUnreadablePackagesWhole) {
  ZipBuildEntry badCrc = Entry("core.dll", "new core");
  badCrc.crc = 0x12345678;
  ZipBuildEntry shortData = Entry("core.dll", "new core");
  shortData.claimedSize = 100;
  ZipBuildEntry longData = Entry("core.dll", "new core");
  longData.claimedSize = 3;
  ZipBuildEntry encrypted = Entry("core.dll", "new core");
  encrypted.flags = 1;
  ZipBuildEntry method12 = Entry("core.dll", "BZh9...");
  method12.method = 12;
  ZipBuildEntry localDisagrees = Entry("core.dll", "new core");
  localDisagrees.localMethod = 0;
  ZipBuildEntry bomb = Entry("zeros.bin", std::string(2000000, '\0'));
  const struct {
    const char* what;
    ZipBuildEntry entry;
    std::string reasonPart;
  } cases[] = {
      {"CRC-32", badCrc, "damaged"},          {"short data", shortData, "damaged"},
      {"long data", longData, "damaged"},     {"encrypted", encrypted, "encrypted"},
      {"method 12", method12, "method 12"},   {"local header", localDisagrees, "local header"},
      {"1000 to 1", bomb, "claims too much"},
  };
  for (const auto& c : cases) {
    // core.dll is rewritten before each case so that each case starts from the old installed file.
    WriteFile(root + "/core.dll", "old core");
    // The bad entry sits between two good ones: neither "first.dll" nor "last.dll" may appear,
    // which shows that nothing is written before the whole package is checked.
    EXPECT_FALSE(Extract({Entry("first.dll", "new"), c.entry, Entry("last.dll", "new")})) << c.what;
    EXPECT_NE(report.reason.find(c.reasonPart), std::string::npos) << c.what << ": " << report.reason;
    const std::map<std::string, std::string> unchanged = {{"core.dll", "old core"}};
    EXPECT_EQ(Listing(root), unchanged) << c.what;
    ExpectNoLeftovers();
  }
}

// Each case lowers one limit below this package: 100 bytes for the package size, 3000 against 3001
// unpacked bytes, a ratio of 10 against 3000 repeated bytes, and one entry against two.
TEST_F(Extraction, RefusesPackagesPastTheLimitsBeforeWriting) {
  const std::vector<ZipBuildEntry> entries = {Entry("a.dll", std::string(3000, 'a')), Entry("b.dll", "b")};
  const struct {
    const char* what;
    PackageLimits limits;
  } cases[] = {
      {"package size", {100, uint64_t{4} << 30, 1000, 65535}},
      {"unpacked sum", {uint64_t{1} << 30, 3000, 1000, 65535}},
      {"ratio", {uint64_t{1} << 30, uint64_t{4} << 30, 10, 65535}},
      {"entries", {uint64_t{1} << 30, uint64_t{4} << 30, 1000, 1}},
  };
  for (const auto& c : cases) {
    options.limits = c.limits;
    EXPECT_FALSE(Extract(entries)) << c.what;
    EXPECT_FALSE(report.reason.empty()) << c.what;
    EXPECT_TRUE(fs::is_empty(root)) << c.what;
    ExpectNoLeftovers();
  }
  // With the default limits the same package installs, so the refusals above came from the limits
  // alone.
  options.limits = PackageLimits{};
  EXPECT_TRUE(Extract(entries)) << report.reason;
}

TEST_F(Extraction, RefusesWhatIsNoArchive) {
  // Empty, text and long single-byte files all fail to be read as archives, and root stays empty.
  for (const std::string& bytes : {std::string(), std::string("<html>404 Not Found</html>"), std::string(70000, 'P')}) {
    WriteFile(package, bytes);
    EXPECT_FALSE(ExtractPackage(package, root, options, &report));
    EXPECT_TRUE(fs::is_empty(root));
  }
  EXPECT_FALSE(ExtractPackage(temp.File("missing.plugin"), root, options, &report));
  ExpectNoLeftovers();
}

// Every truncation of a good package is refused or installed whole, never half.
TEST_F(Extraction, SurvivesEveryTruncation) {
  const std::string whole = BuildZip({Entry("a/one.dll", "first file"), Entry("two.dll", std::string(300, 'b'))});
  // Every proper prefix is tried, from zero bytes up to one short of whole. The folder is
  // recreated each round so that an earlier partial install cannot hide a later one.
  for (size_t size = 0; size < whole.size(); ++size) {
    fs::remove_all(root);
    fs::create_directory(root);
    WriteFile(package, whole.substr(0, size));
    if (ExtractPackage(package, root, options, &report)) {
      EXPECT_EQ(ReadBytes(root + "/two.dll"), std::string(300, 'b')) << size;
    } else {
      EXPECT_TRUE(fs::is_empty(root)) << size;
    }
  }
  ExpectNoLeftovers();
}

// The way back: committed files replaced by their kept originals, added files and folders gone.
TEST_F(Extraction, UndoPutsTheKeptFilesBack) {
  WriteFile(root + "/core.dll", "old core");
  WriteFile(root + "/keep.txt", "untouched");
  WriteFile(package, BuildZip({Entry("core.dll", "new core"), Entry("new/dir/extra.dll", "extra")}));
  StagedPackage staged;
  std::string reason;
  // Staging unpacks beside root; the next line checks that the installed file is still the old
  // one.
  ASSERT_TRUE(StagePackage(package, root, options, &staged, &reason)) << reason;
  EXPECT_EQ(ReadBytes(root + "/core.dll"), "old core");  // staging writes nothing in place
  InstallJournal journal;
  // The commit moves staged files into place and records in the journal what it replaced and
  // added.
  ASSERT_TRUE(CommitStagedPackage(&staged, &journal, &reason)) << reason;
  EXPECT_EQ(ReadBytes(root + "/core.dll"), "new core");
  EXPECT_EQ(ReadBytes(root + "/new/dir/extra.dll"), "extra");
  // The undo relies on the journal from the commit. FinishInstall then clears what staging and the
  // journal kept, which the leftover check at the end confirms.
  EXPECT_TRUE(UndoInstall(&staged, &journal));
  FinishInstall(&staged, &journal);
  const std::map<std::string, std::string> original = {{"core.dll", "old core"}, {"keep.txt", "untouched"}};
  EXPECT_EQ(Listing(root), original);
  ExpectNoLeftovers();
}

}  // namespace

namespace {

// The release package the build makes (update_package) unpacks to the plug-in folder's files;
// its Pontel.gup is the one entry an installed plug-in keeps.
TEST_F(Extraction, ReleasePackageHoldsThePluginFolder) {
  WriteFile(root + "/Pontel.gup", "loaded plug-in");
  // The package path and the plug-in folder are passed in at build time. Each listed library must
  // match its copy in that folder byte for byte.
  ASSERT_TRUE(ExtractPackage(ORVANE_UPDATE_PACKAGE, root, options, &report)) << report.reason;
  for (const char* file : {"OrvaneCore2015.so", "OrvaneCore2016.so", "OrvaneCore2017.so"}) {
    EXPECT_EQ(ReadBytes(root + "/" + file), ReadBytes(std::string(ORVANE_PLUGIN_DIR) + "/" + file)) << file;
  }
  EXPECT_EQ(ReadBytes(root + "/Pontel.gup"), "loaded plug-in");
  // The protected file is the only skip, and it keeps its "loaded plug-in" bytes.
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.skipped[0].name, "Pontel.gup");
  ExpectNoLeftovers();
}

}  // namespace
