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

// How PNG files are written: the host's PNG output settings (pngio), which every PNG writer of the
// host follows. The defaults are a new host's: 8-bit colour with alpha, not interlaced.
struct PngOutputSettings {
  std::wstring type = L"true24";  // "true24", "true48", "paletted", "gray8", "gray16"
  bool interlaced = false;
  bool alpha = true;
};

// Writes width x height RGBA pixels (rows top to bottom, no padding) in the format of the
// path's extension. PNG follows png: "true24" is 8-bit RGB, "true48" 16-bit RGB, "gray8"/"gray16"
// grey levels (Rec. 601 luminance); "paletted" is written as "true24" (no quantiser here); alpha
// adds the alpha channel (without it the alpha bytes are dropped); interlaced uses Adam7. JPEG
// drops the alpha. False (and possibly a partial file) when the format is unknown, the image is empty or
// the file cannot be written.
bool WriteImageFile(const std::wstring& path, int width, int height, const uint8_t* rgba,
                    const PngOutputSettings& png = PngOutputSettings{});

// JPEG quality of every written JPEG: 90 keeps photographs and fine texture detail free of
// visible blocking at about a third of the size of 100.
constexpr int kJpegQuality = 90;
