// The viewer's reader of stored scene packages: entries found by their exact name only, damaged
// data refused, and no input that crashes it or makes it unpack without bound.
#include "package/package_entries.h"

#include <gtest/gtest.h>

#include <random>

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
  const PackageSource source = MemoryPackageSource(package);
  PackageIndex index;
  std::string indexReason;
  ASSERT_TRUE(IndexPackage(source, &index, &indexReason)) << indexReason;
  for (const Case& c : cases) {
    std::string bytes, reason, indexed, indexedReason;
    EXPECT_EQ(ReadPackageEntry(package, c.name, &bytes, &reason), c.found) << c.name;
    EXPECT_EQ(bytes, c.content) << c.name;
    EXPECT_EQ(ReadIndexedEntry(source, index, c.name, &indexed, &indexedReason), c.found) << c.name;
    EXPECT_EQ(indexed, c.content) << c.name;
    if (!c.found) {
      EXPECT_NE(reason.find("no entry"), std::string::npos) << c.name << ": " << reason;
      EXPECT_EQ(indexedReason, reason) << c.name;
    }
  }
}

// A source that counts what is read of it.
struct CountingSource {
  std::string bytes;
  uint64_t read = 0;
  PackageSource source() {
    PackageSource counted = MemoryPackageSource(bytes);
    auto whole = counted.read;
    counted.read = [this, whole](uint64_t offset, size_t length, char* out) {
      read += length;
      return whole(offset, length, out);
    };
    return counted;
  }
};

// The service reads a stored package in ranges: an entry must cost its own bytes and the
// archive's end, not the whole archive (a package's mesh is often hundreds of MiB).
TEST(PackageEntries, AnIndexedEntryReadsLittleMoreThanItself) {
  std::string mesh(4u << 20, '\0');
  std::mt19937 random(3);
  for (char& byte : mesh) byte = static_cast<char>(random());
  CountingSource archive;
  archive.bytes = BuildZip({Entry("mesh.bin", mesh, 0), Entry("main.m3d", "{\"meshes\":{}}")});
  const PackageSource source = archive.source();
  PackageIndex index;
  std::string reason, bytes;
  ASSERT_TRUE(IndexPackage(source, &index, &reason)) << reason;
  EXPECT_LT(archive.read, 256u * 1024) << "indexing";
  struct Case {
    const char* name;
    uint64_t size;
  };
  for (const Case& c : {Case{"main.m3d", 13}, Case{"mesh.bin", mesh.size()}}) {
    archive.read = 0;
    ASSERT_TRUE(ReadIndexedEntry(source, index, c.name, &bytes, &reason)) << reason;
    EXPECT_EQ(bytes.size(), c.size) << c.name;
    EXPECT_LT(archive.read, c.size + 256u * 1024) << c.name;
  }
  EXPECT_TRUE(bytes == mesh);
}

// An index outliving its archive (the stored file was replaced) never yields another entry's
// bytes under the name asked for.
TEST(PackageEntries, AnIndexOfOtherBytesReadsNoWrongEntry) {
  const std::string before = GoodPackage();
  const std::string after = BuildZip({Entry("main.m3d", "{\"meshes\":{}}"), Entry("mesh.bin", std::string(300, '\x02')),
                                      Entry("texture_0000.jpg", "not really a jpeg", 0)});
  PackageIndex index;
  std::string reason, bytes;
  ASSERT_TRUE(IndexPackage(MemoryPackageSource(before), &index, &reason)) << reason;
  for (const char* name : {"mesh.bin", "main.m3d"}) {
    EXPECT_FALSE(ReadIndexedEntry(MemoryPackageSource(after), index, name, &bytes, &reason)) << name;
    EXPECT_EQ(bytes, "") << name;
    EXPECT_NE(reason.find("damaged"), std::string::npos) << name << ": " << reason;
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
  PackageIndex goodIndex;
  std::string indexReason;
  ASSERT_TRUE(IndexPackage(MemoryPackageSource(package), &goodIndex, &indexReason)) << indexReason;
  for (size_t length = 0; length < package.size(); ++length) {
    const std::string cut = package.substr(0, length);
    std::vector<PackageEntry> entries;
    std::string reason, bytes;
    ListPackageEntries(cut, &entries, &reason);
    if (ReadPackageEntry(cut, "main.m3d", &bytes, &reason)) {
      EXPECT_EQ(bytes, "{\"meshes\":{}}") << length;
    }
    // An index of the whole package over the cut bytes, as when a stored file shrank.
    if (ReadIndexedEntry(MemoryPackageSource(cut), goodIndex, "main.m3d", &bytes, &reason)) {
      EXPECT_EQ(bytes, "{\"meshes\":{}}") << length;
    }
  }
}

}  // namespace
