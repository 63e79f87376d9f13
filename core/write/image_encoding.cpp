#include "core/write/image_encoding.h"

#include <csetjmp>
#include <vector>

#include <png.h>

#include "base/jpeg_encoding.h"
#include "sdk/image_files.h"

namespace {

// The host's zlib level: a package must not change with who encoded it.
constexpr int kTexturePngCompressionLevel = 4;

void AppendPngBytes(png_structp png, png_bytep data, size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// Only plain data lives in this frame (the row table is the caller's), so libpng's jump back
// on error skips no destructor.
bool EncodePng(uint8_t** rows, int width, int height, std::string& bytes) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &bytes, AppendPngBytes, [](png_structp) {});
  png_set_compression_level(png, kTexturePngCompressionLevel);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool EncodeTextureImage(const TextureImage& image, TextureFormat format, std::string& bytes) {
  bytes.clear();
  if (image.width <= 0 || image.height <= 0 || image.rgba.size() != size_t(image.width) * image.height * 4) {
    return false;
  }
  // The codecs' row types are not const, but encoding only reads the rows.
  std::vector<uint8_t*> rows(static_cast<size_t>(image.height));
  for (size_t y = 0; y < rows.size(); ++y) {
    rows[y] = const_cast<uint8_t*>(image.rgba.data()) + y * size_t(image.width) * 4;
  }
  const bool encoded = format == TextureFormat::Jpeg ? EncodeRgbxJpeg(rows.data(), image.width, image.height, kJpegQuality, bytes)
                                                     : EncodePng(rows.data(), image.width, image.height, bytes);
  if (!encoded) bytes.clear();
  return encoded;
}
