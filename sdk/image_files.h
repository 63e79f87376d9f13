// PNG and JPEG files to and from 8-bit RGBA pixels: the codecs behind the bitmap manager's
// loading and the bitmaps' writers (sdk/bitmap.h). PNG through libpng, JPEG through libjpeg-turbo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/pixel_memory.h"

// Rows top to bottom, 4 bytes a pixel (red, green, blue, alpha), no padding.
struct RgbaImage {
  int width = 0;
  int height = 0;
  PixelBytes pixels;
};

enum class ImageFileKind { Unknown, Png, Jpeg };

// From the extension, case-insensitively as the host's writers are picked: ".png"; ".jpg",
// ".jpeg" and ".jpe".
ImageFileKind ImageFileKindOf(const std::wstring& path);

// Loads a PNG or JPEG file, told apart by its first bytes (not by its name). A missing,
// unreadable, truncated or corrupt file gives false and leaves image empty. JPEG images load
// opaque; PNG images of any colour type and depth load as 8-bit RGBA.
bool LoadImageFile(const std::wstring& path, RgbaImage& image);

// How PNG files are written: 8 bits a channel, with or without the alpha channel (32- or 24-bit
// true colour), Adam7-interlaced or not.
struct PngWriteSettings {
  bool alpha = true;
  bool interlaced = false;
};

// Writes width x height RGBA pixels (rows top to bottom, no padding) in the format of the
// path's extension. PNG follows png (without alpha, the alpha bytes are dropped); JPEG drops the
// alpha. False (and possibly a partial file) when the format is unknown, the image is empty or
// the file cannot be written.
bool WriteImageFile(const std::wstring& path, int width, int height, const uint8_t* rgba,
                    const PngWriteSettings& png = PngWriteSettings{});

// JPEG quality of every written JPEG: 90 keeps photographs and fine texture detail free of
// visible blocking at about a third of the size of 100.
constexpr int kJpegQuality = 90;
