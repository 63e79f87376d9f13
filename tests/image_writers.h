// Image files of the formats the host reads besides PNG and JPEG, written for the tests by an
// independent writer: OpenImageIO's where it has one (TGA, BMP, TIFF, GIF, HDR, EXR), by hand for
// PSD and DDS, which it only reads.
#pragma once

#include <string>
#include <vector>

enum class SampleType { UInt8, UInt16, Half, Float };

// Samples in 0..1 (float formats may go beyond), rows top to bottom, channels per pixel:
// 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA.
struct TestImage {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<float> samples;

  float At(int x, int y, int channel) const { return samples[(size_t(y) * width + x) * channels + channel]; }
};

struct TestImageOptions {
  SampleType type = SampleType::UInt8;
  std::string compression;  // the writer's own name ("rle" for TGA, "zip" for EXR); empty: its default
  int tileSize = 0;         // TIFF, OpenEXR: square tiles of this size instead of scanlines
};

// Writes image in the format of path's extension: ".tga", ".bmp", ".tif", ".gif", ".hdr", ".exr"
// through OpenImageIO; ".psd" (8 bits, RGB or RGBA; alpha as the file's transparency, the
// composite matted on white as Photoshop stores it) and ".dds" (8-bit uncompressed BGRA or BGR)
// by hand. False with *error saying why when the writer refuses the image.
bool WriteTestImage(const std::string& path, const TestImage& image, const TestImageOptions& options,
                    std::string* error);
