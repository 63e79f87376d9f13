// The viewer's reader of stored scene packages: entries found by their exact name only, damaged
// data refused, and no input that crashes it or makes it unpack without bound.
#include "package/package_entries.h"

#include <gtest/gtest.h>

#include "tests/zip_builder.h"

namespace {

ZipBuildEntry Entry(const std::string& name, const std::string& content, uint16_t method = 8) {
  ZipBuildEntry entry;
  entry.name = name;
  entry.content = content;
  entry.method = method;
  return entry;
}

std::string GoodPackage() {
  return BuildZip({Entry("mesh.bin", std::string(300, '\x01')), Entry("main.m3d", "{\"meshes\":{}}"),
                   Entry("texture_0000.jpg", "not really a jpeg", 0)});
}

TEST(PackageEntries, ListsTheEntriesInDirectoryOrderWithTheirSizes) {
  std::vector<PackageEntry> entries;
  std::string reason;
  ASSERT_TRUE(ListPackageEntries(GoodPackage(), &entries, &reason)) << reason;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "mesh.bin");
  EXPECT_EQ(entries[0].size, 300u);
  EXPECT_EQ(entries[1].name, "main.m3d");
  EXPECT_EQ(entries[2].name, "texture_0000.jpg");
}

TEST(PackageEntries, ReadsAnEntryOnlyByItsExactName) {
  struct Case {
    const char* name;
    bool found;
    const char* content;
  };
  const Case cases[] = {
      {"main.m3d", true, "{\"meshes\":{}}"},
      {"texture_0000.jpg", true, "not really a jpeg"},
      {"MAIN.M3D", false, ""},
      {"./main.m3d", false, ""},
      {"../main.m3d", false, ""},
      {"/main.m3d", false, ""},
      {"main.m3d/", false, ""},
      {"", false, ""},
  };
  const std::string package = GoodPackage();
  for (const Case& c : cases) {
    std::string bytes, reason;
    EXPECT_EQ(ReadPackageEntry(package, c.name, &bytes, &reason), c.found) << c.name;
    EXPECT_EQ(bytes, c.content) << c.name;
    if (!c.found) {
      EXPECT_NE(reason.find("no entry"), std::string::npos) << c.name << ": " << reason;
    }
  }
}

TEST(PackageEntries, RefusesDamagedEntryData) {
  struct Case {
    const char* what;
    ZipBuildEntry entry;
  };
  ZipBuildEntry badCrc = Entry("mesh.bin", std::string(1000, 'a'));
  badCrc.crc = 0x12345678;
  ZipBuildEntry shortClaim = Entry("mesh.bin", std::string(1000, 'a'));
  shortClaim.claimedSize = 10;
  ZipBuildEntry longClaim = Entry("mesh.bin", std::string(1000, 'a'));
  longClaim.claimedSize = 5000;
  ZipBuildEntry unknownMethod = Entry("mesh.bin", std::string(1000, 'a'), 12);
  ZipBuildEntry encrypted = Entry("mesh.bin", std::string(1000, 'a'));
  encrypted.flags = 1;
  ZipBuildEntry bomb = Entry("mesh.bin", std::string(1000, 'a'));
  bomb.claimedSize = 3u << 30;
  const Case cases[] = {
      {"CRC-32", badCrc},
      {"size claimed too small", shortClaim},
      {"size claimed too large", longClaim},
      {"method", unknownMethod},
      {"encryption", encrypted},
      {"more than the bound", bomb},
  };
  for (const Case& c : cases) {
    std::string bytes, reason;
    EXPECT_FALSE(ReadPackageEntry(BuildZip({c.entry}), "mesh.bin", &bytes, &reason)) << c.what;
    EXPECT_TRUE(bytes.empty()) << c.what;
    EXPECT_FALSE(reason.empty()) << c.what;
  }
}

TEST(PackageEntries, RefusesWhatIsNoArchive) {
  for (const std::string& bytes : {std::string(), std::string("<html>not a package</html>"), std::string(4096, '\0')}) {
    std::vector<PackageEntry> entries;
    std::string reason, content;
    EXPECT_FALSE(ListPackageEntries(bytes, &entries, &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(ReadPackageEntry(bytes, "main.m3d", &content, &reason));
  }
}

// Every truncation of a good package: an answer either way, never a crash or a read past the
// bytes (the sanitizer build watches), and never the entry's data unless it is whole.
TEST(PackageEntries, EveryTruncationIsReadSafely) {
  const std::string package = GoodPackage();
  for (size_t length = 0; length < package.size(); ++length) {
    const std::string cut = package.substr(0, length);
    std::vector<PackageEntry> entries;
    std::string reason, bytes;
    ListPackageEntries(cut, &entries, &reason);
    if (ReadPackageEntry(cut, "main.m3d", &bytes, &reason)) {
      EXPECT_EQ(bytes, "{\"meshes\":{}}") << length;
    }
  }
}

}  // namespace
