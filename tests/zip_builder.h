// Builds ZIP archives by hand for tests of readers of untrusted packages: every field can be
// set, including the ones a good writer never gets wrong (CRC-32, sizes, a local header that
// disagrees with the central one, odd host systems and extra fields).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ZipBuildEntry {
  std::string name;
  std::string content;
  uint16_t method = 8;     // 0 stored, 8 deflated; any other: content stored as it is
  uint8_t hostSystem = 3;  // upper byte of "version made by": 0 MS-DOS, 3 Unix
  uint32_t externalAttributes = 0100644u << 16;
  uint16_t flags = 0;
  uint32_t dosDateTime = ((2020 - 1980) << 25) | (1 << 21) | (1 << 16);  // 2020-01-01 00:00:00
  std::string centralExtra;
  std::optional<uint32_t> crc;          // replaces the right CRC-32 in both headers
  std::optional<uint32_t> claimedSize;  // replaces the uncompressed size in both headers
  std::optional<uint16_t> localMethod;  // the local header says another method
};

// Unix mode bits as external attributes.
inline uint32_t UnixAttributes(uint32_t mode) { return mode << 16; }

// A "UT" extra block with the times whose flag bits are set (bit 0 modification, 1 access,
// 2 creation), in that order.
std::string ExtendedTimeBlock(uint8_t flags, const std::vector<int32_t>& times);

std::string BuildZip(const std::vector<ZipBuildEntry>& entries);
