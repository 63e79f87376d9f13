/*
 * Writes an 8-bit RGBA buffer as a PNG file through libpng. LayoutFor turns the output settings
 * into a colour type, bit depth and channel count; ConvertRow repacks one source row into that
 * layout; WritePngFile converts every row into buffers it owns, opens the file, and passes the row
 * pointers to Encode, which runs libpng. Any type other than "gray8", "gray16" or "true48" (so
 * "true24", "paletted" or an unknown one) comes out as 8-bit RGB.
 */
#include "sdk/png_output.h"

#include <png.h>

#include <cstdio>
#include <vector>

#include "sdk/files.h"

namespace {

struct Layout {
  int colorType;
  int bitDepth;
  int channels;
};

// For example, "gray16" with alpha gives grey-with-alpha at 16 bits and 2 channels, and "true48"
// without alpha gives RGB at 16 bits and 3 channels.
Layout LayoutFor(const PngOutputSettings& settings) {
  const bool gray = settings.type == L"gray8" || settings.type == L"gray16";
  const int depth = settings.type == L"true48" || settings.type == L"gray16" ? 16 : 8;
  if (gray) return {settings.alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY, depth, settings.alpha ? 2 : 1};
  return {settings.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, depth, settings.alpha ? 4 : 3};
}

// One row of the file's samples, big-endian for 16 bits as PNG stores them.
void ConvertRow(const uint8_t* rgba, int width, const Layout& layout, std::vector<uint8_t>& out) {
  const bool gray = layout.colorType == PNG_COLOR_TYPE_GRAY || layout.colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
  const bool alpha = layout.channels == 2 || layout.channels == 4;
  out.clear();
  auto put = [&](uint8_t sample) {
    out.push_back(sample);
    if (layout.bitDepth == 16) out.push_back(sample);  // 8 to 16 bits: v * 257
  };
  for (int x = 0; x < width; ++x) {
    const uint8_t* p = rgba + size_t(x) * 4;
    if (gray) {
      // The weights are Rec. 601 in thousandths and the added 500 rounds to nearest, so white
      // (255, 255, 255) gives (255000 + 500) / 1000 = 255.
      put(static_cast<uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000));
    } else {
      put(p[0]);
      put(p[1]);
      put(p[2]);
    }
    if (alpha) put(p[3]);
  }
}

// Plain data only in this frame: libpng's jump back on error skips no destructor.
bool Encode(FILE* file, int width, int height, const Layout& layout, bool interlaced, png_bytep* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // setjmp returns nonzero again when libpng jumps back on an error in any later call, so this
  // branch also frees libpng's structures after a failed write.
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), layout.bitDepth,
               layout.colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);  // handles the interlace passes itself
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePngFile(const std::wstring& path, int width, int height, const uint8_t* rgba,
                  const PngOutputSettings& settings) {
  if (width <= 0 || height <= 0 || rgba == nullptr) return false;
  const Layout layout = LayoutFor(settings);
  // Rows point into samples, so samples must outlive Encode; converting them here keeps Encode's
  // frame free of objects with destructors.
  std::vector<std::vector<uint8_t>> samples(static_cast<size_t>(height));
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (size_t y = 0; y < rows.size(); ++y) {
    ConvertRow(rgba + y * size_t(width) * 4, width, layout, samples[y]);
    rows[y] = samples[y].data();
  }
  FILE* file = OpenFile(path, "wb");
  if (file == nullptr) return false;
  const bool written = Encode(file, width, height, layout, settings.interlaced, rows.data());
  // The file is closed even when encoding failed, and a failed close also makes the write fail.
  return std::fclose(file) == 0 && written;
}
