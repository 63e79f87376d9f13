// Image files to and from 8-bit RGBA pixels: the codecs behind the bitmap manager's loading and
// the bitmaps' writers (sdk/bitmap.h). PNG through libpng and JPEG through libjpeg-turbo, both
// ways; TGA, BMP, TIFF, GIF, PSD, DDS, Radiance HDR and OpenEXR are read through OpenImageIO
// (host/bitmap/oiio_images.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/pixel_memory.h"

// Rows top to bottom, 4 bytes a pixel (red, green, blue, alpha), no padding.
struct RgbaImage {
  int width = 0;
  int height = 0;
  PixelBytes pixels;
};

// The most pixels a loaded image may have: 2^28, 1 GiB of RGBA. A few corrupt header bytes must
// not make the host allocate without bound.
constexpr uint64_t kMaxImagePixels = uint64_t(1) << 28;

inline bool ImageSizeAcceptable(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxImagePixels && width * height <= kMaxImagePixels;
}

// An image of linear light, 3 floats a pixel (red, green, blue), rows top to bottom: what a
// renderer lights a scene with from an environment map.
struct LinearImage {
  int width = 0;
  int height = 0;
  std::vector<float> rgb;
};

// The most pixels a linear image may have: 2^27 (a 16384 x 8192 panorama), 1.5 GiB of floats.
constexpr uint64_t kMaxLinearImagePixels = uint64_t(1) << 27;
// Light is clamped here: a half float's infinity or a corrupt float stays a finite, bright value
// that sums and filters without overflowing.
constexpr float kMaxLinearValue = 65504.0f;

enum class ImageFileKind { Unknown, Png, Jpeg };

// From the extension, case-insensitively as the host's writers are picked: ".png"; ".jpg",
// ".jpeg" and ".jpe".
ImageFileKind ImageFileKindOf(const std::wstring& path);

// Loads a PNG, JPEG, TGA, BMP, TIFF, GIF, PSD (its composite), DDS, Radiance HDR or OpenEXR
// file, told apart by its first bytes (not by its name; a TGA, which has no signature, by its
// footer or its ".tga" extension). A missing, unreadable, truncated or corrupt file, or one of
// more than kMaxImagePixels, gives false and leaves image empty. Images of any colour type and
// depth load as 8-bit RGBA, opaque without alpha; float images (HDR, EXR, float TIFF) are
// tone-mapped once here (ToneMappedByte in host/bitmap/oiio_images.h).
bool LoadImageFile(const std::wstring& path, RgbaImage& image);

// Loads the same files as LoadImageFile, as linear light: float files (HDR, EXR, float TIFF)
// keep their values above white; 8- and 16-bit files have their sRGB curve undone. Alpha is
// dropped (colour divided by it where the file is premultiplied). False, image left empty, as
// for LoadImageFile, and for more than kMaxLinearImagePixels.
bool LoadLinearImageFile(const std::wstring& path, LinearImage& image);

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
