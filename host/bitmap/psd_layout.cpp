#include "host/bitmap/psd_layout.h"

#include <sys/types.h>

#include <cstdint>
#include <cstring>

namespace {

// Big-endian values read in order from a file of known size; any read or move past the end (or
// past a limit the caller sets) fails, and every later call fails too.
struct Cursor {
  FILE* file;
  uint64_t size;
  uint64_t position = 0;
  bool ok = true;

  uint64_t Number(int bytes) {
    unsigned char b[8];
    if (!ok || bytes > 8 || uint64_t(bytes) > size - position ||
        std::fread(b, 1, size_t(bytes), file) != size_t(bytes)) {
      ok = false;
      return 0;
    }
    position += uint64_t(bytes);
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | b[i];
    return value;
  }

  bool Signature(const char* expected) {
    char b[4];
    if (!ok || 4 > size - position || std::fread(b, 1, 4, file) != 4) return ok = false;
    position += 4;
    return std::memcmp(b, expected, 4) == 0;
  }

  // The end of a part of length bytes that starts here, which must lie within limit.
  uint64_t End(uint64_t length, uint64_t limit) {
    if (!ok || limit > size || position > limit || length > limit - position) {
      ok = false;
      return position;
    }
    return position + length;
  }

  bool Skip(uint64_t length, uint64_t limit) { return MoveTo(End(length, limit)); }

  bool MoveTo(uint64_t offset) {
    if (!ok || offset > size || fseeko(file, off_t(offset), SEEK_SET) != 0) return ok = false;
    position = offset;
    return true;
  }
};

// Colour channels of each colour mode (bitmap, grey, indexed, RGB, CMYK, multichannel, duotone,
// Lab); 0 for a mode the format does not have.
int ColourChannels(uint64_t mode) {
  switch (mode) {
    case 0:
    case 1:
    case 2:
    case 7:
    case 8:
      return 1;
    case 3:
    case 9:
      return 3;
    case 4:
      return 4;
    default:
      return 0;
  }
}

// Image resources: signature, identifier, a name padded to an even size, data padded likewise.
bool ResourcesFit(Cursor& in, uint64_t end) {
  while (in.ok && in.position < end) {
    in.Skip(6, end);
    const uint64_t nameLength = in.Number(1);
    in.Skip(nameLength + (nameLength % 2 == 0 ? 1 : 0), end);
    const uint64_t dataLength = in.Number(4);
    in.Skip(dataLength + dataLength % 2, end);
  }
  return in.ok;
}

// Tagged blocks ("additional layer information") up to end: signature, key, length, data. A
// block of another signature ends the walk (padding, or a kind the reader skips as well). A PSB
// gives some keys 8-byte lengths and others 4: its blocks are only kept within end.
bool TaggedBlocksFit(Cursor& in, uint64_t end, int lengthBytes) {
  if (lengthBytes == 8) return in.MoveTo(end);
  while (in.ok && end - in.position >= 12) {
    const uint64_t start = in.position;
    if (!in.Signature("8BIM")) {
      in.MoveTo(start);
      if (!in.Signature("8B64")) return in.MoveTo(end);
    }
    in.Skip(4, end);
    const uint64_t length = in.Number(lengthBytes);
    in.Skip(length + length % 2, end);
  }
  return in.ok && in.MoveTo(end);
}

// One layer record: its rectangle, channels, blend mode and extra data (mask, blending ranges,
// name, tagged blocks). Adds its channels' data lengths to channelData.
bool LayerRecordFits(Cursor& in, uint64_t end, int lengthBytes, uint64_t& channelData) {
  in.Skip(16, end);
  const uint64_t channels = in.Number(2);
  if (channels > 56) return false;
  for (uint64_t c = 0; c < channels && in.ok; ++c) {
    in.Skip(2, end);
    const uint64_t length = in.Number(lengthBytes);
    if (length > end) return false;
    channelData += length;
  }
  if (!in.Signature("8BIM")) return false;
  in.Skip(8, end);
  const uint64_t extraEnd = in.End(in.Number(4), end);
  in.Skip(in.Number(4), extraEnd);  // mask
  in.Skip(in.Number(4), extraEnd);  // blending ranges
  const uint64_t nameLength = in.Number(1);
  in.Skip((nameLength + 1 + 3) / 4 * 4 - 1, extraEnd);
  return TaggedBlocksFit(in, extraEnd, 4);
}

bool LayersAndMasksFit(Cursor& in, int lengthBytes) {
  const uint64_t end = in.End(in.Number(lengthBytes), in.size);
  if (!in.ok || end == in.position) return in.ok;
  const uint64_t layersEnd = in.End(in.Number(lengthBytes), end);
  if (in.ok && layersEnd > in.position) {
    const int16_t count = static_cast<int16_t>(in.Number(2));
    const int layers = count < 0 ? -count : count;
    uint64_t channelData = 0;
    for (int i = 0; i < layers && in.ok; ++i) {
      if (!LayerRecordFits(in, layersEnd, lengthBytes, channelData)) return false;
    }
    in.Skip(channelData, layersEnd);
    in.MoveTo(layersEnd);
  }
  if (in.ok && end - in.position >= 4) in.Skip(in.Number(4), end);  // global layer mask
  return TaggedBlocksFit(in, end, lengthBytes);
}

// The composite: raw planes, or run-length rows with a table of their sizes.
bool ImageDataFits(Cursor& in, uint64_t channels, uint64_t height, uint64_t width, uint64_t depth, int version) {
  const uint64_t compression = in.Number(2);
  const uint64_t rows = channels * height;
  if (compression == 0) {
    const uint64_t rowBytes = (width * depth + 7) / 8;
    return in.ok && rowBytes <= (in.size - in.position) / rows;
  }
  if (compression != 1) return false;
  const int countBytes = version == 2 ? 4 : 2;
  if (!in.ok || rows > (in.size - in.position) / uint64_t(countBytes)) return false;
  uint64_t total = 0;
  for (uint64_t row = 0; row < rows && in.ok; ++row) total += in.Number(countBytes);
  return in.ok && total <= in.size - in.position;
}

bool Fits(Cursor& in) {
  if (!in.Signature("8BPS")) return false;
  const uint64_t version = in.Number(2);
  in.Skip(6, in.size);
  const uint64_t channels = in.Number(2);
  const uint64_t height = in.Number(4);
  const uint64_t width = in.Number(4);
  const uint64_t depth = in.Number(2);
  const uint64_t mode = in.Number(2);
  const bool header = (version == 1 || version == 2) && channels >= 1 && channels <= 56 && height > 0 && width > 0 &&
                      (depth == 1 || depth == 8 || depth == 16 || depth == 32) && ColourChannels(mode) > 0 &&
                      channels >= uint64_t(ColourChannels(mode));
  if (!in.ok || !header) return false;
  const int lengthBytes = version == 2 ? 8 : 4;
  in.Skip(in.Number(4), in.size);  // colour mode data
  if (!ResourcesFit(in, in.End(in.Number(4), in.size))) return false;
  if (!LayersAndMasksFit(in, lengthBytes)) return false;
  return ImageDataFits(in, channels, height, width, depth, static_cast<int>(version));
}

}  // namespace

bool PsdLayoutFits(FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0) return false;
  const off_t size = ftello(file);
  if (size < 0 || fseeko(file, 0, SEEK_SET) != 0) return false;
  Cursor in{file, uint64_t(size)};
  const bool fits = Fits(in);
  return fseeko(file, 0, SEEK_SET) == 0 && fits;
}
