// A small ZIP reader for tests, independent of the writer's library: it parses the bytes as
// APPNOTE lays them out and inflates with zlib. It reads only archives without ZIP64 records,
// split volumes or encryption, which is all the package writer may produce.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ZipHeaderFields {
  uint16_t versionNeeded = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t dosDateTime = 0;  // date in the high 16 bits, time in the low
  uint32_t crc = 0;
  uint32_t compressedSize = 0;
  uint32_t size = 0;
  std::string name;
  std::string extra;
};

struct ZipEntryView {
  ZipHeaderFields local;
  ZipHeaderFields central;
  uint16_t versionMadeBy = 0;
  uint16_t internalAttributes = 0;
  uint32_t externalAttributes = 0;
  uint32_t localOffset = 0;
  std::string comment;
  std::string data;  // the bytes between the local header and the next record, as stored
};

struct ZipArchiveView {
  std::string error;  // empty when the archive is well formed (see ReadZip)
  std::vector<ZipEntryView> entries;
  std::string comment;
};

// Parses a whole archive. Besides the record layouts it checks that the end record ends the
// file and has no comment, that the central directory directly precedes it, and that the local
// entries follow one another from byte 0 up to the central directory without gaps, so neither a
// data descriptor nor a ZIP64 record can hide between them.
ZipArchiveView ReadZip(const std::string& bytes);

// The entry's content: a stored entry's data, or its data inflated as raw DEFLATE. Sets ok to
// false when the method is unknown or the data is no complete DEFLATE stream of exactly its size.
std::string EntryContent(const ZipEntryView& entry, bool& ok);

// The fields of one "UT" extended timestamp extra record, when the extra data holds exactly one.
struct UnixTimestamps {
  bool present = false;
  uint8_t flags = 0;
  std::vector<uint32_t> times;
};
UnixTimestamps ReadTimestampExtra(const std::string& extra);
