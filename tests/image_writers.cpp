/*
 * Writes test images to disk in the format chosen by the path's extension. PSD and DDS files are
 * assembled byte by byte into a string and written in one go; any other extension goes to the
 * OpenImageIO writer that matches the file name. The hand writers share small helpers that append
 * big- or little-endian integers and turn a sample in 0..1 into a rounded byte. Each writer
 * returns false with *error set when it refuses the image, and WriteBytes returns false without
 * setting it when the file cannot be written.
 */
#include "image_writers.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

namespace {

uint8_t Byte(float value) { return static_cast<uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Appends the low 'bytes' bytes of value, most significant first: value 4 with 2 bytes appends 00
// 04.
void BigEndian(std::string& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Always appends four bytes, least significant first: 124 appends 7C 00 00 00.
void LittleEndian(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The stream state after writing covers both a failed open and a failed write.
bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file << bytes;
  return static_cast<bool>(file);
}

// A PSD's composite carries transparency only when the layer information holds a negative layer
// count; one empty layer (no pixels) is the least that says so.
std::string PsdTransparencyLayer() {
  std::string record;
  for (int edge = 0; edge < 4; ++edge) BigEndian(record, 0, 4);  // top, left, bottom, right
  BigEndian(record, 4, 2);
  for (int id : {0, 1, 2, -1}) {
    // -1 passes through uint16_t, so it is written as FF FF.
    BigEndian(record, static_cast<uint16_t>(id), 2);
    BigEndian(record, 2, 4);  // just the compression field
  }
  record += "8BIMnorm";
  record += std::string("\xFF\0\0\0", 4);  // opacity, clipping, flags, filler
  BigEndian(record, 12, 4);                // extra data: no mask, no blending ranges, empty name
  BigEndian(record, 0, 4);
  BigEndian(record, 0, 4);
  record += std::string(4, '\0');
  std::string info;
  BigEndian(info, static_cast<uint16_t>(-1), 2);
  info += record;
  for (int channel = 0; channel < 4; ++channel) BigEndian(info, 0, 2);  // raw, no data
  // Pads the layer info to an even byte count before its length is taken.
  if (info.size() % 2 != 0) info += '\0';
  std::string section;
  // Each nested block is preceded by its own size, so the lengths are computed innermost first.
  BigEndian(section, static_cast<uint32_t>(info.size()), 4);
  section += info;
  BigEndian(section, 0, 4);  // no global layer mask
  std::string sized;
  BigEndian(sized, static_cast<uint32_t>(section.size()), 4);
  return sized + section;
}

bool WritePsd(const std::string& path, const TestImage& image, std::string* error) {
  if (image.channels != 3 && image.channels != 4) {
    *error = "PSD fixtures are RGB or RGBA";
    return false;
  }
  const bool alpha = image.channels == 4;
  std::string bytes = "8BPS";
  BigEndian(bytes, 1, 2);
  bytes += std::string(6, '\0');
  BigEndian(bytes, static_cast<uint32_t>(image.channels), 2);
  BigEndian(bytes, static_cast<uint32_t>(image.height), 4);
  BigEndian(bytes, static_cast<uint32_t>(image.width), 4);
  BigEndian(bytes, 8, 2);
  BigEndian(bytes, 3, 2);  // RGB
  BigEndian(bytes, 0, 4);  // no colour mode data
  BigEndian(bytes, 0, 4);  // no image resources
  if (alpha) {
    bytes += PsdTransparencyLayer();
  } else {
    // Without alpha the layer section is just a zero length.
    BigEndian(bytes, 0, 4);
  }
  BigEndian(bytes, 0, 2);  // raw planes
  // Planar order: all of channel 0 row by row, then channel 1, and so on.
  for (int c = 0; c < image.channels; ++c) {
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const float a = alpha ? image.At(x, y, 3) : 1.0f;
        // Colour is matted on white: with a = 0.5 and colour 0.2 the value is 0.6, stored as byte
        // 153; the alpha plane stores a itself.
        const float value = c == 3 ? a : image.At(x, y, c) * a + (1.0f - a);  // matted on white
        bytes += static_cast<char>(Byte(value));
      }
    }
  }
  return WriteBytes(path, bytes);
}

bool WriteDds(const std::string& path, const TestImage& image, std::string* error) {
  if (image.channels != 3 && image.channels != 4) {
    *error = "DDS fixtures are RGB or RGBA";
    return false;
  }
  const bool alpha = image.channels == 4;
  const uint32_t bits = alpha ? 32 : 24;
  std::string bytes = "DDS ";
  LittleEndian(bytes, 124);
  LittleEndian(bytes, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000);  // caps, height, width, pitch, pixel format
  LittleEndian(bytes, static_cast<uint32_t>(image.height));
  LittleEndian(bytes, static_cast<uint32_t>(image.width));
  // The row pitch in bytes: 5 RGBA pixels give 5 * 32 / 8 = 20.
  LittleEndian(bytes, static_cast<uint32_t>(image.width) * bits / 8);
  for (int i = 0; i < 13; ++i) LittleEndian(bytes, 0);  // depth, mipmaps, reserved
  LittleEndian(bytes, 32);
  LittleEndian(bytes, alpha ? 0x41 : 0x40);  // RGB, with alpha
  LittleEndian(bytes, 0);
  LittleEndian(bytes, bits);
  LittleEndian(bytes, 0x00FF0000);
  LittleEndian(bytes, 0x0000FF00);
  LittleEndian(bytes, 0x000000FF);
  LittleEndian(bytes, alpha ? 0xFF000000 : 0);
  LittleEndian(bytes, 0x1000);  // a texture
  for (int i = 0; i < 4; ++i) LittleEndian(bytes, 0);
  // Pixels are interleaved as B, G, R, then alpha, matching the masks above, which place red in
  // the third byte.
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      bytes += static_cast<char>(Byte(image.At(x, y, 2)));
      bytes += static_cast<char>(Byte(image.At(x, y, 1)));
      bytes += static_cast<char>(Byte(image.At(x, y, 0)));
      if (alpha) bytes += static_cast<char>(Byte(image.At(x, y, 3)));
    }
  }
  return WriteBytes(path, bytes);
}

// UInt8 and any unlisted value map to 8 bits.
OIIO::TypeDesc TypeOf(SampleType type) {
  switch (type) {
    case SampleType::UInt16:
      return OIIO::TypeDesc::UINT16;
    case SampleType::Half:
      return OIIO::TypeDesc::HALF;
    case SampleType::Float:
      return OIIO::TypeDesc::FLOAT;
    default:
      return OIIO::TypeDesc::UINT8;
  }
}

bool WriteWithOpenImageIO(const std::string& path, const TestImage& image, const TestImageOptions& options,
                          std::string* error) {
  auto output = OIIO::ImageOutput::create(path);
  if (output == nullptr) {
    *error = "no writer: " + OIIO::geterror();
    return false;
  }
  OIIO::ImageSpec spec(image.width, image.height, image.channels, TypeOf(options.type));
  // The alpha index is 1 for grey with alpha, 3 for RGBA, and -1 (none) otherwise.
  spec.alpha_channel = image.channels == 2 ? 1 : image.channels == 4 ? 3 : -1;
  // Integer formats store straight alpha as given; float formats store what they are given, the
  // colour premultiplied by the caller as OpenEXR defines it.
  if (options.type == SampleType::UInt8 || options.type == SampleType::UInt16) {
    spec.attribute("oiio:UnassociatedAlpha", 1);
  }
  if (!options.compression.empty()) spec.attribute("compression", options.compression);
  if (options.tileSize > 0) spec.tile_width = spec.tile_height = options.tileSize;
  // Short-circuits, so a failed open skips writing and closing. The samples are handed over as
  // floats, and OpenImageIO converts them to the spec's type.
  const bool written =
      output->open(path, spec) && output->write_image(OIIO::TypeFloat, image.samples.data()) && output->close();
  if (!written) *error = output->geterror();
  return written;
}

}  // namespace

bool WriteTestImage(const std::string& path, const TestImage& image, const TestImageOptions& options,
                    std::string* error) {
  // Everything from the last dot on, so "a.b.psd" gives ".psd". The comparison is case-sensitive,
  // so ".PSD" goes to OpenImageIO.
  const std::string extension = path.substr(path.find_last_of('.'));
  if (extension == ".psd") return WritePsd(path, image, error);
  if (extension == ".dds") return WriteDds(path, image, error);
  return WriteWithOpenImageIO(path, image, options, error);
}
