/*
 * Writes ZIP archives field by field. For each entry, a local header and its data go into the
 * archive while a matching central header collects in a second buffer. The end record then follows
 * the central directory. Every multi-byte field is written little-endian by Put. Entry overrides
 * (crc, claimedSize, localMethod, centralExtra) change only the fields they name, so a test can
 * make the two headers disagree.
 */
#include "tests/zip_builder.h"

#include <zlib.h>

namespace {

// Appends the low `bytes` bytes of value, least significant first, and drops any higher bits;
// Put(out, 0x12345, 2) writes 0x45 then 0x23.
void Put(std::string* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Window bits of -15 make zlib write a raw deflate stream with no zlib header or trailer, the form
// a ZIP entry's data takes.
std::string RawDeflate(const std::string& data) {
  z_stream stream{};
  deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound plus slack leaves room for the whole output, so the single Z_FINISH call finishes
  // the stream, and total_out then trims the buffer to what was written.
  std::string out(deflateBound(&stream, data.size()) + 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

// Each time is written as four bytes, and their count is not checked against the flag bits.
// Example: flags 1 with one time gives five data bytes and a nine-byte block.
std::string ExtendedTimeBlock(uint8_t flags, const std::vector<int32_t>& times) {
  std::string data(1, static_cast<char>(flags));
  for (int32_t time : times) Put(&data, static_cast<uint32_t>(time), 4);
  std::string block;
  Put(&block, 0x5455, 2);
  Put(&block, data.size(), 2);
  return block + data;
}

std::string BuildZip(const std::vector<ZipBuildEntry>& entries) {
  std::string archive, central;
  for (const ZipBuildEntry& entry : entries) {
    // Only method 8 compresses. Unless overridden, the CRC is always that of the uncompressed
    // content, and size is the content's true length.
    const std::string stored = entry.method == 8 ? RawDeflate(entry.content) : entry.content;
    const uint32_t crc = entry.crc.value_or(static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(entry.content.data()), static_cast<uInt>(entry.content.size()))));
    const uint32_t size = entry.claimedSize.value_or(static_cast<uint32_t>(entry.content.size()));
    // The offset of this local header, recorded in the central header so a reader can find the
    // entry.
    const uint32_t offset = static_cast<uint32_t>(archive.size());

    Put(&archive, 0x04034B50, 4);
    Put(&archive, 20, 2);
    Put(&archive, entry.flags, 2);
    Put(&archive, entry.localMethod.value_or(entry.method), 2);
    Put(&archive, entry.dosDateTime, 4);
    Put(&archive, crc, 4);
    Put(&archive, stored.size(), 4);
    Put(&archive, size, 4);
    Put(&archive, entry.name.size(), 2);
    // Local headers carry no extra field; centralExtra goes into the central header only.
    Put(&archive, 0, 2);
    archive += entry.name + stored;

    Put(&central, 0x02014B50, 4);
    // The "version made by" field has hostSystem in the high byte and 20 in the low byte.
    Put(&central, (uint32_t{entry.hostSystem} << 8) | 20, 2);
    Put(&central, 20, 2);
    Put(&central, entry.flags, 2);
    Put(&central, entry.method, 2);
    Put(&central, entry.dosDateTime, 4);
    Put(&central, crc, 4);
    Put(&central, stored.size(), 4);
    Put(&central, size, 4);
    Put(&central, entry.name.size(), 2);
    Put(&central, entry.centralExtra.size(), 2);
    Put(&central, 0, 2);  // comment
    Put(&central, 0, 2);  // disk
    Put(&central, 0, 2);  // internal attributes
    Put(&central, entry.externalAttributes, 4);
    Put(&central, offset, 4);
    central += entry.name + entry.centralExtra;
  }
  // The central directory starts where the last entry's data ends. The end record follows it
  // directly, naming one disk and a zero-length comment.
  const uint32_t centralOffset = static_cast<uint32_t>(archive.size());
  archive += central;
  Put(&archive, 0x06054B50, 4);
  Put(&archive, 0, 4);
  Put(&archive, entries.size(), 2);
  Put(&archive, entries.size(), 2);
  Put(&archive, central.size(), 4);
  Put(&archive, centralOffset, 4);
  Put(&archive, 0, 2);
  return archive;
}
