/*
 * Parses ZIP bytes strictly enough to check what a writer produced. The end record must be the
 * last 22 bytes, and the central directory must end exactly where that record begins. Local
 * entries must lie back to back from offset 0, in central-directory order, up to the central
 * directory. ReadZip stops at the first broken rule, leaving an error text and any entries read so
 * far. EntryContent then decodes one entry by its local method, and ReadTimestampExtra parses one
 * extended-time extra field. All reads go through Cursor, which turns overruns into a false ok
 * rather than an out-of-range access.
 */
#include "zip_reader.h"

#include <zlib.h>

namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr size_t kLocalBytes = 30;
constexpr size_t kCentralBytes = 46;
constexpr size_t kEndBytes = 22;

// Little-endian reads that fail softly past the end of the bytes.
struct Cursor {
  // This is a reference, so the bytes must outlive the cursor.
  const std::string& bytes;
  size_t at;
  // Once false, ok stays false. A failed Read returns 0, a failed Take returns an empty string,
  // and neither moves at, so a caller can read a whole header and check ok once.
  bool ok = true;

  uint32_t Read(int width) {
    if (at + width > bytes.size()) {
      ok = false;
      return 0;
    }
    uint32_t value = 0;
    // Assembles the value little-endian: the bytes 0x50 then 0x4b give 0x4b50.
    for (int i = 0; i < width; ++i) value |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
    at += width;
    return value;
  }
  std::string Take(size_t count) {
    if (at + count > bytes.size()) {
      ok = false;
      return {};
    }
    std::string out = bytes.substr(at, count);
    at += count;
    return out;
  }
};

}  // namespace

ZipArchiveView ReadZip(const std::string& bytes) {
  ZipArchiveView archive;
  if (bytes.size() < kEndBytes) {
    archive.error = "shorter than an end record";
    return archive;
  }
  // Only an end record with no comment can sit exactly 22 bytes before the end. An archive comment
  // would move it and fail the signature check.
  Cursor end{bytes, bytes.size() - kEndBytes};
  if (end.Read(4) != kEndSignature) {
    archive.error = "no end record without comment at the end of the file";
    return archive;
  }
  const uint32_t disk = end.Read(2);
  const uint32_t centralDisk = end.Read(2);
  const uint32_t diskEntries = end.Read(2);
  const uint32_t totalEntries = end.Read(2);
  const uint32_t centralSize = end.Read(4);
  const uint32_t centralOffset = end.Read(4);
  const uint32_t commentLength = end.Read(2);
  if (disk != 0 || centralDisk != 0 || diskEntries != totalEntries || commentLength != 0) {
    archive.error = "end record names other disks or a comment";
    return archive;
  }
  // The sum is taken in 64 bits so that an offset near 4 GiB plus a size cannot wrap around and
  // match by accident.
  if (uint64_t{centralOffset} + centralSize != bytes.size() - kEndBytes) {
    archive.error = "central directory does not end where the end record begins";
    return archive;
  }

  Cursor central{bytes, centralOffset};
  for (uint32_t i = 0; i < totalEntries; ++i) {
    ZipEntryView entry;
    if (central.Read(4) != kCentralSignature) {
      archive.error = "bad central header signature";
      return archive;
    }
    entry.versionMadeBy = static_cast<uint16_t>(central.Read(2));
    ZipHeaderFields& c = entry.central;
    c.versionNeeded = static_cast<uint16_t>(central.Read(2));
    c.flags = static_cast<uint16_t>(central.Read(2));
    c.method = static_cast<uint16_t>(central.Read(2));
    c.dosDateTime = central.Read(4);
    c.crc = central.Read(4);
    c.compressedSize = central.Read(4);
    c.size = central.Read(4);
    const uint32_t nameLength = central.Read(2);
    const uint32_t extraLength = central.Read(2);
    const uint32_t entryCommentLength = central.Read(2);
    const uint32_t startDisk = central.Read(2);
    entry.internalAttributes = static_cast<uint16_t>(central.Read(2));
    entry.externalAttributes = central.Read(4);
    entry.localOffset = central.Read(4);
    c.name = central.Take(nameLength);
    c.extra = central.Take(extraLength);
    entry.comment = central.Take(entryCommentLength);
    // A cut-short header is rejected only after all its fields are read, because Cursor carries on
    // with zeros and empty strings.
    if (!central.ok || startDisk != 0) {
      archive.error = "central header cut short or on another disk";
      return archive;
    }
    archive.entries.push_back(entry);
  }
  // Together with the offset check above, this ties the declared centralSize to the headers
  // actually parsed.
  if (central.at != bytes.size() - kEndBytes) {
    archive.error = "central directory size does not match its headers";
    return archive;
  }

  size_t expectedOffset = 0;
  for (size_t i = 0; i < archive.entries.size(); ++i) {
    ZipEntryView& entry = archive.entries[i];
    // The first entry must start at 0, and each later one where the previous entry's data ended,
    // so no bytes can hide between entries.
    if (entry.localOffset != expectedOffset) {
      archive.error = "gap before local header " + std::to_string(i);
      return archive;
    }
    Cursor local{bytes, entry.localOffset};
    if (local.Read(4) != kLocalSignature) {
      archive.error = "bad local header signature";
      return archive;
    }
    ZipHeaderFields& l = entry.local;
    l.versionNeeded = static_cast<uint16_t>(local.Read(2));
    l.flags = static_cast<uint16_t>(local.Read(2));
    l.method = static_cast<uint16_t>(local.Read(2));
    l.dosDateTime = local.Read(4);
    l.crc = local.Read(4);
    l.compressedSize = local.Read(4);
    l.size = local.Read(4);
    const uint32_t nameLength = local.Read(2);
    const uint32_t extraLength = local.Read(2);
    l.name = local.Take(nameLength);
    l.extra = local.Take(extraLength);
    // The data length comes from the local header's compressed size, not the central one, so
    // headers that disagree read different amounts.
    entry.data = local.Take(l.compressedSize);
    // Example: with an 8-byte name, no extra field and 20 compressed bytes, the local entry must
    // span 30 + 8 + 0 + 20 = 58 bytes.
    if (!local.ok || local.at - entry.localOffset != kLocalBytes + nameLength + extraLength + l.compressedSize) {
      archive.error = "local entry cut short";
      return archive;
    }
    expectedOffset = local.at;
  }
  // Entries already read stay in the view; this error only reports stray bytes before the central
  // directory.
  if (expectedOffset != centralOffset) archive.error = "bytes between the last entry and the central directory";
  return archive;
}

// The local header's method decides here, as it does for the data length. ok starts false, so
// every early return reports failure.
std::string EntryContent(const ZipEntryView& entry, bool& ok) {
  ok = false;
  // Stored data is returned as it is, with no size or CRC comparison.
  if (entry.local.method == 0) {
    ok = true;
    return entry.data;
  }
  if (entry.local.method != Z_DEFLATED) return {};
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return {};
  // The output is sized by the local uncompressed size. ok needs the stream to end, all input to
  // be used and the buffer to be filled exactly, so a claimed size that is too large or too small
  // fails. The buffer is returned even when ok is false.
  std::string out(entry.local.size, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entry.data.data()));
  stream.avail_in = static_cast<uInt>(entry.data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  ok = result == Z_STREAM_END && stream.avail_in == 0 && stream.avail_out == 0;
  inflateEnd(&stream);
  return out;
}

// Accepts only an extra field that is exactly one "UT" block: the tag, then a length of at least 1
// with (length - 1) a multiple of 4, then nothing after it. Example: a nine-byte block has length
// 5 and gives one time. The number of times follows the length, not the flag bits, and in any
// other case present stays false.
UnixTimestamps ReadTimestampExtra(const std::string& extra) {
  UnixTimestamps stamps;
  Cursor cursor{extra, 0};
  const uint32_t tag = cursor.Read(2);
  const uint32_t length = cursor.Read(2);
  if (!cursor.ok || tag != 0x5455 || length < 1 || (length - 1) % 4 != 0 || 4 + length != extra.size()) return stamps;
  stamps.present = true;
  stamps.flags = static_cast<uint8_t>(cursor.Read(1));
  for (uint32_t i = 0; i < (length - 1) / 4; ++i) stamps.times.push_back(cursor.Read(4));
  return stamps;
}
