/*
 * Tests for the writer of scene packages, which packs files into a ZIP archive: each test writes
 * source files with known times, calls WritePackageArchive or an exporter, then reads the archive
 * back with the ZIP reader and checks every entry's headers, timestamps and content. CheckEntry
 * holds the fields every entry must carry, so each test adds only what its case changes. Some
 * tests also hand the archive to the unzip tool and to a Python script through RunProgram, as
 * readers independent of this code. Later tests cover streams that DeflateWhileWriting compresses
 * while a file is written, and whether the packer copies such a stream into the entry or passes it
 * over.
 */
#include "package/scene_package.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <ctime>
#include <fstream>
#include <iterator>

#include "base/text.h"
#include "core/orvane_core.h"
#include "package/deflate_while_writing.h"
#include "examples/example_scene.h"
#include "host/scene/scene_builder.h"
#include "test_folder.h"
#include "zip_reader.h"

// Passed to posix_spawnp so that the spawned unzip and python3 see the test's own environment,
// including PATH.
extern char** environ;

namespace {

// ZIP compression method 8 is Deflate; stored entries use method 0.
constexpr uint32_t kDeflated = 8;
constexpr uint32_t kWritableFile = 0x81800020;  // mode 0100600, DOS archive bit
constexpr uint32_t kReadOnlyFile = 0x81000021;  // mode 0100400, DOS archive and read-only bits

// 2021-03-04 05:06:07 UTC, an odd second.
time_t OddSecondTime() {
  // Zero-initialised so the fields not set below are zero; timegm reads the fields as UTC, so the
  // result does not depend on the machine's time zone.
  struct tm utc {};
  utc.tm_year = 121;
  // tm_mon counts from zero, so 2 is the third month.
  utc.tm_mon = 2;
  utc.tm_mday = 4;
  utc.tm_hour = 5;
  utc.tm_min = 6;
  // Seven seconds is odd on purpose: DOS time keeps only even seconds, so the entry must show 6
  // there and 7 in the exact timestamp.
  utc.tm_sec = 7;
  return timegm(&utc);
}

// Writes a source file with a known modification time (access time one day later).
void WriteSource(const std::string& path, const std::string& bytes, time_t modified = OddSecondTime()) {
  std::ofstream(path, std::ios::binary) << bytes;
  // utimensat takes access time first and modification time second; nanoseconds are zero, so whole
  // seconds compare exactly.
  const struct timespec times[2] = {{modified + 86400, 0}, {modified, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Data that compresses like "mesh.bin": floats of a smooth surface and small integer indices.
std::string MeshLikeBytes(size_t size) {
  std::string bytes;
  // Each round appends 14 bytes (three floats and one 16-bit index), so the loop can pass size by
  // up to 13 bytes before the resize trims it.
  bytes.reserve(size + 16);
  // For size 0 the loop never runs and the result is empty; for size 1 one round appends 14 bytes
  // and the resize keeps 1.
  for (uint32_t i = 0; bytes.size() < size; ++i) {
    // Slowly changing sines and a slowly rising third coordinate give neighbouring values that
    // share most bytes, so Deflate shrinks them the way it would shrink real mesh data.
    const float position[3] = {std::sin(i * 0.001f) * 50.0f, std::cos(i * 0.0013f) * 50.0f, i * 0.01f};
    bytes.append(reinterpret_cast<const char*>(position), sizeof(position));
    // The modulo keeps every index small, so the index bytes repeat often as well.
    const uint16_t index = static_cast<uint16_t>(i % 4099);
    bytes.append(reinterpret_cast<const char*>(&index), sizeof(index));
  }
  bytes.resize(size);
  return bytes;
}

std::wstring Wide(const std::string& path) { return Utf8ToWide(path); }

// Uses EXPECT rather than ASSERT, so a reader error is reported and the view is still returned for
// the caller's own checks.
ZipArchiveView ReadArchive(const std::string& path) {
  ZipArchiveView archive = ReadZip(ReadBytes(path));
  EXPECT_EQ(archive.error, "");
  return archive;
}

std::vector<std::string> EntryNames(const ZipArchiveView& archive) {
  std::vector<std::string> names;
  for (const ZipEntryView& entry : archive.entries) names.push_back(entry.central.name);
  return names;
}

// The fields every entry carries, whatever its name and source; and its content.
void CheckEntry(const ZipEntryView& entry, const std::string& expectedContent) {
  SCOPED_TRACE(entry.central.name);
  const ZipHeaderFields& local = entry.local;
  const ZipHeaderFields& central = entry.central;
  // Every entry is written with the same version needed and version made by, whatever its method.
  EXPECT_EQ(local.versionNeeded, 20);
  EXPECT_EQ(central.versionNeeded, 20);
  EXPECT_EQ(entry.versionMadeBy, 0x0B17);
  // Bit 3 (data descriptor) and bit 11 (UTF-8 names) are never set.
  EXPECT_EQ(local.flags, local.method == kDeflated ? 2 : 0);
  EXPECT_EQ(central.flags, local.flags);
  EXPECT_EQ(central.method, local.method);
  EXPECT_EQ(central.name, local.name);
  EXPECT_EQ(central.dosDateTime, local.dosDateTime);
  // CRC and sizes were completed in the local header itself.
  EXPECT_EQ(local.crc, central.crc);
  EXPECT_EQ(local.compressedSize, central.compressedSize);
  EXPECT_EQ(local.size, central.size);
  EXPECT_EQ(entry.comment, "");

  // The extended timestamp field must be present in both headers, with flags 7 in each, while the
  // local copy holds three times and the central copy only the first.
  const UnixTimestamps localTimes = ReadTimestampExtra(local.extra);
  const UnixTimestamps centralTimes = ReadTimestampExtra(central.extra);
  ASSERT_TRUE(localTimes.present);
  ASSERT_TRUE(centralTimes.present);
  EXPECT_EQ(localTimes.flags, 7);
  EXPECT_EQ(centralTimes.flags, 7);
  ASSERT_EQ(localTimes.times.size(), 3u);
  ASSERT_EQ(centralTimes.times.size(), 1u);
  // The central header's single time must be the same modification time that the local header
  // gives first.
  EXPECT_EQ(centralTimes.times[0], localTimes.times[0]);

  bool ok = false;
  // EntryContent sets ok to false when it cannot inflate or read the entry's data.
  const std::string content = EntryContent(entry, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(content.size(), expectedContent.size());
  // Compared as a bool, so a mismatch in a large entry such as a mesh fails without printing both
  // buffers.
  EXPECT_TRUE(content == expectedContent);
  EXPECT_EQ(local.size, expectedContent.size());
  // The CRC is checked against zlib's crc32 of the expected bytes, not only against the reader's
  // own decoding.
  EXPECT_EQ(local.crc, crc32(0, reinterpret_cast<const Bytef*>(expectedContent.data()),
                             static_cast<uInt>(expectedContent.size())));
}

// Runs a program found through PATH and waits for it; returns its exit code, or -1 if it could not
// be started, if waiting failed, or if it ended by a signal.
int RunProgram(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  // waitpid returns the child's id on success; any other value means the status is not the
  // child's.
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PackageArchive, HoldsTheEntriesInOrderWithTheFixedFields) {
  TestFolder folder;
  const std::string mesh = MeshLikeBytes(100000);
  const std::string document = "{\n   \"meshes\" : {}\n}\n";
  WriteSource(folder.File("mesh.bin"), mesh);
  WriteSource(folder.File("main.m3d"), document);
  WriteSource(folder.File("texture_0000.jpg"), "jpeg bytes");
  WriteSource(folder.File("texture_0001.png"), "png bytes");
  const std::vector<PackageEntry> entries = {
      PackageEntryForFile(Wide(folder.File("mesh.bin"))),
      PackageEntryForFile(Wide(folder.File("main.m3d"))),
      {L"texture_0000.jpg", Wide(folder.File("texture_0000.jpg"))},
      {L"texture_0001.png", Wide(folder.File("texture_0001.png"))},
  };
  // The result counts the entries written; here all four sources exist, so 4.
  ASSERT_EQ(WritePackageArchive(Wide(folder.File("scene.m3d")), entries), 4);

  const ZipArchiveView archive = ReadArchive(folder.File("scene.m3d"));
  EXPECT_EQ(EntryNames(archive),
            (std::vector<std::string>{"mesh.bin", "main.m3d", "texture_0000.jpg", "texture_0001.png"}));
  ASSERT_EQ(archive.entries.size(), 4u);
  const std::string contents[] = {mesh, document, "jpeg bytes", "png bytes"};
  for (size_t i = 0; i < 4; ++i) {
    CheckEntry(archive.entries[i], contents[i]);
    EXPECT_EQ(archive.entries[i].local.method, kDeflated);
    // Each source was written by the test with mode 0600, which gives the writable value with its
    // archive bit.
    EXPECT_EQ(archive.entries[i].externalAttributes, kWritableFile);
  }
  // With 100000 mesh-like bytes the deflated data must come out smaller than the source.
  EXPECT_LT(archive.entries[0].local.compressedSize, mesh.size());
}

TEST(PackageArchive, MethodFollowsTheSuffixFromTheLastDot) {
  struct Case {
    const char* name;
    bool stored;
  };
  const Case cases[] = {
      {"a.zip", true},          {"a.ZiP", true},      {"b.Z", true},     {"b.z", true},
      {"c.zoo", true},          {"d.arc", true},      {"e.lzh", true},   {"f.arj", true},
      {"g.gz", true},           {"h.tgz", true},      {"i.TGZ", true},   {".gz", true},
      {"backup.tar.gz", true},  {"a.zip.png", false}, {"a.zipx", false}, {"zip", false},
      {"dir.zip/a.png", false}, {"a.jpg", false},     {"a.tar", false},  {"a.", false},
  };
  TestFolder folder;
  WriteSource(folder.File("source"), "the same bytes under every name, the same bytes");
  std::vector<PackageEntry> entries;
  for (const Case& c : cases) entries.push_back({Utf8ToWide(c.name), Wide(folder.File("source"))});
  // One source under twenty names: only the entry name decides the method, never the content.
  ASSERT_EQ(WritePackageArchive(Wide(folder.File("p.m3d")), entries), static_cast<int>(std::size(cases)));

  const ZipArchiveView archive = ReadArchive(folder.File("p.m3d"));
  ASSERT_EQ(archive.entries.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(archive.entries[i].central.name, cases[i].name);
    EXPECT_EQ(archive.entries[i].local.method, cases[i].stored ? 0 : kDeflated);
    // Stored and deflated entries alike must read back as the same source bytes.
    CheckEntry(archive.entries[i], ReadBytes(folder.File("source")));
  }
}

TEST(PackageArchive, BackslashesBecomeSlashesAndNamesStayWithoutTheUtf8Flag) {
  TestFolder folder;
  WriteSource(folder.File("t"), "texture");
  const std::vector<PackageEntry> entries = {{L"maps\\wood.jpg", Wide(folder.File("t"))},
                                             {L"maps\\bois_\u00e9t\u00e9.png", Wide(folder.File("t"))}};
  ASSERT_EQ(WritePackageArchive(Wide(folder.File("p.m3d")), entries), 2);

  const ZipArchiveView archive = ReadArchive(folder.File("p.m3d"));
  // No folder entry for "maps/".
  EXPECT_EQ(EntryNames(archive), (std::vector<std::string>{"maps/wood.jpg", "maps/bois_\xC3\xA9t\xC3\xA9.png"}));
  // Both entries share one source file, so each must read back as "texture".
  for (const ZipEntryView& entry : archive.entries) CheckEntry(entry, "texture");
}

TEST(PackageArchive, OddSecondGivesTheEvenSecondBelowInDosTimeAndTheExactOneInTheTimestamp) {
  TestFolder folder;
  const time_t modified = OddSecondTime();
  WriteSource(folder.File("mesh.bin"), "mesh", modified);
  struct stat info {};
  // The change time is read here, after WriteSource set the times, for use as the fallback
  // creation time below.
  ASSERT_EQ(stat(folder.File("mesh.bin").c_str(), &info), 0);
  ASSERT_EQ(WritePackageArchive(Wide(folder.File("p.m3d")), {PackageEntryForFile(Wide(folder.File("mesh.bin")))}), 1);

  const ZipArchiveView archive = ReadArchive(folder.File("p.m3d"));
  ASSERT_EQ(archive.entries.size(), 1u);
  const ZipEntryView& entry = archive.entries[0];
  // 2021-03-04: (41 << 9) | (3 << 5) | 4; 05:06:06: (5 << 11) | (6 << 5) | 3.
  EXPECT_EQ(entry.local.dosDateTime, (uint32_t{41 << 9 | 3 << 5 | 4} << 16) | (5 << 11 | 6 << 5 | 3));
  const UnixTimestamps times = ReadTimestampExtra(entry.local.extra);
  ASSERT_EQ(times.times.size(), 3u);
  // The local timestamps come in the order modification, access, creation; access is one day after
  // modification, as WriteSource set it.
  EXPECT_EQ(times.times[0], static_cast<uint32_t>(modified));
  EXPECT_EQ(times.times[1], static_cast<uint32_t>(modified + 86400));
  // The creation time: the birth time where the file system keeps one (it is not the change
  // time, which moved when the test set the other two), else the change time.
  struct statx born {};
  ASSERT_EQ(statx(AT_FDCWD, folder.File("mesh.bin").c_str(), 0, STATX_BTIME, &born), 0);
  // When the file system reports no birth time, statx leaves STATX_BTIME clear in stx_mask and the
  // test expects the change time instead.
  const time_t created = (born.stx_mask & STATX_BTIME) != 0 ? born.stx_btime.tv_sec : info.st_ctime;
  EXPECT_EQ(times.times[2], static_cast<uint32_t>(created));
  // The central header keeps only the modification time.
  EXPECT_EQ(ReadTimestampExtra(entry.central.extra).times, std::vector<uint32_t>{static_cast<uint32_t>(modified)});
}

TEST(PackageArchive, ReadOnlySourceIsMarkedReadOnly) {
  TestFolder folder;
  WriteSource(folder.File("locked.jpg"), "locked");
  // Mode 0444 leaves no write bit, which the archive must show as the read-only value.
  ASSERT_EQ(chmod(folder.File("locked.jpg").c_str(), 0444), 0);
  ASSERT_EQ(WritePackageArchive(Wide(folder.File("p.m3d")), {{L"locked.jpg", Wide(folder.File("locked.jpg"))}}), 1);

  const ZipArchiveView archive = ReadArchive(folder.File("p.m3d"));
  ASSERT_EQ(archive.entries.size(), 1u);
  EXPECT_EQ(archive.entries[0].externalAttributes, kReadOnlyFile);
  CheckEntry(archive.entries[0], "locked");
}

TEST(PackageArchive, EntriesThatCannotBePackedAreLeftOutAndTheRestWritten) {
  TestFolder folder;
  WriteSource(folder.File("mesh.bin"), "mesh");
  WriteSource(folder.File("texture_0001.jpg"), "second texture");
  // A directory named like a texture cannot be packed as a file.
  std::filesystem::create_directory(folder.File("folder.jpg"));
  const std::vector<PackageEntry> entries = {
      PackageEntryForFile(Wide(folder.File("mesh.bin"))),
      {L"texture_0000.jpg", Wide(folder.File("never_written.jpg"))},
      {L"folder.jpg", Wide(folder.File("folder.jpg"))},
      {L"", Wide(folder.File("mesh.bin"))},
      {L"texture_0001.jpg", Wide(folder.File("texture_0001.jpg"))},
  };
  // Of the five entries, the missing source, the directory and the empty name are left out; the
  // two left are still written, so the count is 2 and not a failure.
  ASSERT_EQ(WritePackageArchive(Wide(folder.File("p.m3d")), entries), 2);

  const ZipArchiveView archive = ReadArchive(folder.File("p.m3d"));
  // The entries that remain keep their relative order.
  EXPECT_EQ(EntryNames(archive), (std::vector<std::string>{"mesh.bin", "texture_0001.jpg"}));
  ASSERT_EQ(archive.entries.size(), 2u);
  CheckEntry(archive.entries[0], "mesh");
  CheckEntry(archive.entries[1], "second texture");
}

TEST(PackageArchive, TwoEntriesOfTheSameNameAreBothKept) {
  TestFolder folder;
  WriteSource(folder.File("a.jpg"), "first");
  WriteSource(folder.File("b.jpg"), "second");
  const std::vector<PackageEntry> entries = {{L"texture.jpg", Wide(folder.File("a.jpg"))},
                                             {L"texture.jpg", Wide(folder.File("b.jpg"))}};
  // Both entries are written under one name, with nothing merged or dropped.
  ASSERT_EQ(WritePackageArchive(Wide(folder.File("p.m3d")), entries), 2);

  const ZipArchiveView archive = ReadArchive(folder.File("p.m3d"));
  ASSERT_EQ(archive.entries.size(), 2u);
  // The order of the entries tells the two apart, since their names are the same.
  CheckEntry(archive.entries[0], "first");
  CheckEntry(archive.entries[1], "second");
}

TEST(PackageArchive, SecondWriteReplacesTheArchive) {
  TestFolder folder;
  WriteSource(folder.File("mesh.bin"), MeshLikeBytes(50000));
  WriteSource(folder.File("main.m3d"), "{}\n");
  const std::wstring archivePath = Wide(folder.File("p.m3d"));
  ASSERT_EQ(WritePackageArchive(archivePath, {PackageEntryForFile(Wide(folder.File("mesh.bin"))),
                                              PackageEntryForFile(Wide(folder.File("main.m3d")))}),
            2);
  // The second write has one small entry, so its archive is shorter than the first.
  ASSERT_EQ(WritePackageArchive(archivePath, {PackageEntryForFile(Wide(folder.File("main.m3d")))}), 1);

  // The reader also finds no stray bytes of the first, larger archive.
  const ZipArchiveView archive = ReadArchive(folder.File("p.m3d"));
  // Only the second archive's single entry is found.
  EXPECT_EQ(EntryNames(archive), std::vector<std::string>{"main.m3d"});
}

TEST(PackageArchive, ArchiveThatCannotBeCreatedReportsFailure) {
  TestFolder folder;
  WriteSource(folder.File("mesh.bin"), "mesh");
  EXPECT_EQ(
      WritePackageArchive(Wide(folder.File("missing/p.m3d")), {PackageEntryForFile(Wide(folder.File("mesh.bin")))}),
      -1);
  // The failure leaves no partial archive at the path.
  EXPECT_FALSE(folder.Exists("missing/p.m3d"));
}

// Entries are cut into pieces compressed apart and joined: sizes around the piece size catch an
// off-by-one in the cutting, and one thread or two must give the same bytes.
TEST(PackageArchive, OnePieceAndManyPiecesGiveTheSameContent) {
  // 64 << 10 is 65536 bytes.
  const size_t kPiece = size_t{64} << 10;
  // Sizes 0 and 1 give no full piece, kPiece - 1, kPiece and kPiece + 1 sit on the edge of one
  // piece, and the two larger sizes need 4 and 41 pieces.
  const size_t sizes[] = {0, 1, kPiece - 1, kPiece, kPiece + 1, 3 * kPiece + 12345, 40 * kPiece + 7};
  TestFolder folder;
  std::vector<PackageEntry> entries;
  std::vector<std::string> contents;
  for (size_t size : sizes) {
    const std::string name = "mesh_" + std::to_string(size) + ".bin";
    contents.push_back(MeshLikeBytes(size));
    WriteSource(folder.File(name), contents.back());
    entries.push_back({Utf8ToWide(name), Wide(folder.File(name))});
    // A stored entry of the same bytes is copied piece by piece.
    entries.push_back({Utf8ToWide(name + ".gz"), Wide(folder.File(name))});
    contents.push_back(contents.back());
  }
  struct Case {
    const char* file;
    size_t pieceBytes;
    unsigned threads;
  };
  // With 64 pieces of 64 KiB each, the largest source (40 pieces plus 7 bytes) fits in one piece,
  // so "whole.m3d" compresses every entry in one piece.
  const Case cases[] = {{"whole.m3d", 64 * kPiece, 2}, {"pieces.m3d", kPiece, 2}, {"pieces_one_thread.m3d", kPiece, 1}};
  std::vector<ZipArchiveView> archives;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    PackageOptions options;
    options.pieceBytes = c.pieceBytes;
    options.threads = c.threads;
    // Every entry has an existing source, so the count must equal the number of entries.
    ASSERT_EQ(WritePackageArchive(Wide(folder.File(c.file)), entries, options), static_cast<int>(entries.size()));
    archives.push_back(ReadArchive(folder.File(c.file)));
    ASSERT_EQ(archives.back().entries.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) CheckEntry(archives.back().entries[i], contents[i]);
  }
  // The largest deflated file was compressed whole once and in pieces once: same content, other
  // bytes, and the pieces cost little (each starts without the history before it).
  const size_t largest = entries.size() - 2;
  const size_t whole = archives[0].entries[largest].data.size();
  const size_t pieced = archives[1].entries[largest].data.size();
  EXPECT_NE(archives[0].entries[largest].data, archives[1].entries[largest].data);
  // Pieces compressed apart lose the history of the pieces before them, so they can never be
  // smaller than one whole stream.
  EXPECT_LE(whole, pieced);
  // whole / 20 is 5 percent: with 41 pieces the pieced data may cost at most that much more.
  EXPECT_LT(pieced, whole + whole / 20);
  // Two threads and one thread must give byte-identical entry data, so the order in which pieces
  // finish does not change the output.
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(archives[1].entries[i].data, archives[2].entries[i].data);
}

// Writes `bytes` to path in uneven flushed steps, handing each step to a stream of pieceBytes
// pieces as the buffer writer does; then finishes the stream.
std::optional<PredeflatedData> WriteWhileDeflating(const std::string& path, const std::string& bytes,
                                                  size_t pieceBytes) {
  // The stream goes to path + ".deflated", beside the file being written.
  DeflateWhileWriting deflate(pieceBytes);
  FILE* file = std::fopen(path.c_str(), "wb");
  // Returns no stream if the file cannot be opened or Begin refuses; the opened file is closed
  // first so it does not leak.
  if (file == nullptr || !deflate.Begin(Wide(path), Wide(path + ".deflated"))) {
    if (file != nullptr) std::fclose(file);
    return std::nullopt;
  }
  for (size_t at = 0; at < bytes.size();) {
    // 10007 bytes per step is uneven against any power-of-two piece size, so piece edges fall
    // inside steps, not between them.
    const size_t step = std::min<size_t>(bytes.size() - at, 10007);
    std::fwrite(bytes.data() + at, 1, step, file);
    // Flushed before Grown so that the bytes it reports are already in the file when the deflater
    // reads them.
    std::fflush(file);
    at += step;
    deflate.Grown(at);
  }
  std::fclose(file);
  // Finish gets the final size; it yields no stream when the pieces it read do not make up that
  // size.
  return deflate.Finish(bytes.size());
}

// Packs source alone into archive, offering it the stream, in pieces of pieceBytes; the archive
// as read back.
ZipArchiveView PackWithStream(const std::string& source, const std::optional<PredeflatedData>& stream,
                              size_t pieceBytes, const std::string& archive) {
  PackageEntry entry = PackageEntryForFile(Wide(source));
  // The stream is offered through the entry; the packer decides whether to use it.
  entry.predeflated = stream;
  PackageOptions options;
  options.pieceBytes = pieceBytes;
  // One entry whose source exists, so the count is 1 whether or not the stream is used.
  EXPECT_EQ(WritePackageArchive(Wide(archive), {entry}, options), 1);
  return ReadArchive(archive);
}

// A file compressed while it was written packs to the same content as one compressed when packed,
// and its entry's data is the stream itself: nothing is compressed twice.
TEST(PackageArchive, StreamMadeWhileWritingIsCopiedIntoTheEntry) {
  const size_t kPiece = size_t{64} << 10;
  TestFolder folder;
  // Sizes from empty to several pieces, including one on each side of a piece edge.
  for (size_t size : {size_t{0}, size_t{1}, kPiece - 1, kPiece, 3 * kPiece + 12345}) {
    SCOPED_TRACE(size);
    const std::string bytes = MeshLikeBytes(size);
    const std::string source = folder.File("mesh.bin");
    const std::optional<PredeflatedData> stream = WriteWhileDeflating(source, bytes, kPiece);
    ASSERT_TRUE(stream.has_value());
    // The stream records how many source bytes it covers, which must match the bytes written.
    EXPECT_EQ(stream->sourceBytes, size);
    WriteSource(source, bytes);  // the entry's times come from the file, as for any other
    const std::string archive = folder.File("p.m3d");
    const ZipArchiveView view = PackWithStream(source, stream, kPiece, archive);
    ASSERT_EQ(view.entries.size(), 1u);
    EXPECT_EQ(view.entries[0].local.method, kDeflated);
    CheckEntry(view.entries[0], bytes);
    // The entry's data equals the stream file's bytes, so the packer copied the stream instead of
    // compressing the file again.
    EXPECT_TRUE(view.entries[0].data == ReadBytes(folder.File("mesh.bin.deflated")));
    // unzip -tqq tests every entry quietly and exits 0 only if each one reads back with a matching
    // CRC.
    EXPECT_EQ(RunProgram({"unzip", "-tqq", archive}), 0);
  }
}

// A stream that no longer stands for its file is not used: the file is packed as it is now.
TEST(PackageArchive, StreamThatNoLongerFitsItsFileIsPassedOver) {
  const size_t kPiece = size_t{64} << 10;
  const std::string bytes = MeshLikeBytes(2 * kPiece + 99);
  const struct {
    const char* name;
    std::function<void(const std::string& source, const std::string& stream)> change;
    std::string expected;
  } cases[] = {
      {"file grown since", [&](const std::string& source, const std::string&) { WriteSource(source, bytes + "more"); },
       bytes + "more"},
      {"stream gone", [](const std::string&, const std::string& stream) { std::remove(stream.c_str()); }, bytes},
      {"stream emptied", [](const std::string&, const std::string& stream) { WriteSource(stream, ""); }, bytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so no case sees another's stream file.
    TestFolder folder;
    const std::string source = folder.File("mesh.bin");
    const std::optional<PredeflatedData> stream = WriteWhileDeflating(source, bytes, kPiece);
    ASSERT_TRUE(stream.has_value());
    c.change(source, source + ".deflated");
    const ZipArchiveView view = PackWithStream(source, stream, kPiece, folder.File("p.m3d"));
    ASSERT_EQ(view.entries.size(), 1u);
    // When the file grew, the entry holds the longer bytes; otherwise the original bytes, now
    // compressed by the packer itself.
    CheckEntry(view.entries[0], c.expected);
  }
}

// A stream that could not be made leaves nothing behind, and the export packs the file itself.
TEST(PackageArchive, StreamThatCannotBeMadeIsNoStream) {
  TestFolder folder;
  {
    DeflateWhileWriting deflate;
    // Begin refuses a source that does not exist, and Finish after that refused Begin gives no
    // stream.
    EXPECT_FALSE(deflate.Begin(Wide(folder.File("missing.bin")), Wide(folder.File("missing.bin.deflated"))));
    EXPECT_FALSE(deflate.Finish(0).has_value());
  }
  {
    // The file shrank under the threads: the pieces read short.
    DeflateWhileWriting deflate(1000);
    WriteSource(folder.File("short.bin"), MeshLikeBytes(5000));
    ASSERT_TRUE(deflate.Begin(Wide(folder.File("short.bin")), Wide(folder.File("short.bin.deflated"))));
    // After Begin the file is rewritten to 1500 bytes, while Grown and Finish still claim 5000, so
    // the pieces of 1000 bytes after the first one and a half cannot be read in full.
    WriteSource(folder.File("short.bin"), MeshLikeBytes(1500));
    deflate.Grown(5000);
    EXPECT_FALSE(deflate.Finish(5000).has_value());
  }
  // Neither refused stream leaves a ".deflated" file behind.
  EXPECT_FALSE(std::filesystem::exists(folder.File("missing.bin.deflated")));
  EXPECT_FALSE(std::filesystem::exists(folder.File("short.bin.deflated")));
}

// Progress counts the source bytes as they are written, up to the total of the files that exist.
TEST(PackageArchive, ProgressFollowsTheBytesWritten) {
  TestFolder folder;
  WriteSource(folder.File("mesh.bin"), MeshLikeBytes(300000));
  WriteSource(folder.File("main.m3d"), "{}\n");
  // The middle entry's source does not exist, so it adds nothing to the total and is left out of
  // the count.
  const std::vector<PackageEntry> entries = {PackageEntryForFile(Wide(folder.File("mesh.bin"))),
                                             {L"gone.jpg", Wide(folder.File("gone.jpg"))},
                                             PackageEntryForFile(Wide(folder.File("main.m3d")))};
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  PackageOptions options;
  options.pieceBytes = 100000;
  // Records each call so that the full sequence can be compared at once.
  options.progress = [&](uint64_t done, uint64_t total) { calls.emplace_back(done, total); };
  ASSERT_EQ(WritePackageArchive(Wide(folder.File("p.m3d")), entries, options), 2);

  // Worked example: the total is 300000 + 3 = 300003 bytes; the mesh in pieces of 100000 reports
  // three times, then main.m3d's 3 bytes bring it to 300003.
  const std::vector<std::pair<uint64_t, uint64_t>> expected = {
      {100000, 300003}, {200000, 300003}, {300000, 300003}, {300003, 300003}};
  EXPECT_EQ(calls, expected);
}

// Independent readers agree: Info-ZIP's unzip tests every CRC, Python's zipfile compares names,
// methods, versions and contents with the sources; with many pieces per entry and with one.
TEST(PackageArchive, UnzipAndPythonReadPiecedAndWholeEntries) {
  TestFolder folder;
  // Two deflated files, a mesh of 3 MiB and a smaller one, a short document, and a ".ZiP" entry
  // stored by its suffix whatever its case.
  const std::vector<std::pair<std::string, std::string>> files = {{"mesh.bin", MeshLikeBytes(3 << 20)},
                                                                  {"main.m3d", "{\n   \"textures\" : {}\n}\n"},
                                                                  {"texture_0000.jpg", MeshLikeBytes(5000)},
                                                                  {"bundle.ZiP", "PK stored as it is"}};
  std::vector<PackageEntry> entries;
  std::vector<std::string> pairs;
  for (const auto& [name, bytes] : files) {
    WriteSource(folder.File(name), bytes);
    entries.push_back({Utf8ToWide(name), Wide(folder.File(name))});
    pairs.push_back(name + "=" + folder.File(name));
  }
  // The same texture under a backslash name, which readers must see as "maps/texture_0000.jpg".
  entries.push_back({L"maps\\texture_0000.jpg", Wide(folder.File("texture_0000.jpg"))});
  pairs.push_back("maps/texture_0000.jpg=" + folder.File("texture_0000.jpg"));

  // 256 KiB pieces cut the 3 MiB mesh into 12; 64 MiB pieces leave every entry in one piece.
  for (size_t pieceBytes : {size_t{256} << 10, size_t{64} << 20}) {
    SCOPED_TRACE(pieceBytes);
    PackageOptions options;
    options.pieceBytes = pieceBytes;
    const std::string archive = folder.File("package.m3d");
    ASSERT_EQ(WritePackageArchive(Wide(archive), entries, options), static_cast<int>(entries.size()));
    EXPECT_EQ(RunProgram({"unzip", "-tqq", archive}), 0);
    // The script receives the archive and then each "name=path" pair, and exits 0 only if every
    // check passes.
    std::vector<std::string> check = {"python3", ORVANE_TEST_SCRIPT_DIR "/zip_crosscheck.py", archive};
    check.insert(check.end(), pairs.begin(), pairs.end());
    EXPECT_EQ(RunProgram(check), 0);
  }
}

// The host of one test, installed as the process's host interface.
struct HostFixture {
  // Set as the process's interface for the fixture's lifetime; the destructor clears it so no
  // later code sees a pointer to a destroyed host.
  Interface host;
  HostFixture() { SetCOREInterface(&host); }
  ~HostFixture() { SetCOREInterface(nullptr); }
};

TEST(PackageArchive, ExportPacksTheBufferAndTheDocument) {
  TestFolder folder;
  HostFixture fixture;
  BuildExampleScene(fixture.host);
  OrvaneCore core(false);
  // The exported archive and the files it packs are read back below from the test folder.
  core.ExportSceneAndTell(L"token", L"Example Studio.m3d", false);

  const ZipArchiveView archive = ReadArchive(folder.File("Example Studio.m3d"));
  const std::vector<std::string> names = {"mesh.bin",         "main.m3d",         "texture_0000.jpg",
                                          "texture_0001.jpg", "texture_0002.png", "texture_0003.png"};
  // The buffer and the document come first, then the textures in order.
  EXPECT_EQ(EntryNames(archive), names);
  ASSERT_EQ(archive.entries.size(), names.size());
  // The entry content must equal the files the export wrote beside the archive.
  CheckEntry(archive.entries[0], ReadBytes(folder.File("mesh.bin")));
  CheckEntry(archive.entries[1], ReadBytes(folder.File("main.m3d")));
  // "mesh.bin" was compressed while the walk wrote it; that stream is not left behind.
  EXPECT_FALSE(std::filesystem::exists(folder.File("mesh.bin.deflated")));
}

TEST(PackageArchive, ExporterPacksTexturesByUriFromTheirPackagePaths) {
  TestFolder folder;
  WriteSource(folder.File("mesh.bin"), "mesh");
  WriteSource(folder.File("main.m3d"), "{}\n");
  WriteSource(folder.File("wood.jpg"), "host bitmap used unchanged");
  WriteSource(folder.File("texture_0002.png"), "re-encoded");
  SceneRecords records;
  records.textures = {
      {L"texture_0000", L"texture_0000.jpg", L"/maps/wood.jpg", Wide(folder.File("wood.jpg"))},
      {L"texture_0001", L"texture_0001.jpg", L"/maps/gone.jpg", Wide(folder.File("texture_0001.jpg"))},
      {L"texture_0002", L"texture_0002.png", Wide(folder.File("texture_0002.png")),
       Wide(folder.File("texture_0002.png"))},
  };
  // The exporter still reports success when one texture's file is missing.
  EXPECT_TRUE(WriteScenePackage(records, Wide(folder.File("s.m3d")), Wide(folder.File("mesh.bin")),
                                Wide(folder.File("main.m3d"))));

  const ZipArchiveView archive = ReadArchive(folder.File("s.m3d"));
  // The texture whose file was never written is missing; the others keep their order.
  EXPECT_EQ(EntryNames(archive),
            (std::vector<std::string>{"mesh.bin", "main.m3d", "texture_0000.jpg", "texture_0002.png"}));
  // Entry names come from each record's second field, not from its third.
  ASSERT_EQ(archive.entries.size(), 4u);
  // The third entry's content is the file named by the record's fourth field, "wood.jpg", packed
  // under the name "texture_0000.jpg".
  CheckEntry(archive.entries[2], "host bitmap used unchanged");
  CheckEntry(archive.entries[3], "re-encoded");
}

}  // namespace
