#include "core/write/image_encoding.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <png.h>

namespace {

// The host's JPEG quality and zlib level: a package must not change with who encoded it.
constexpr int kTextureJpegQuality = 90;
constexpr int kTexturePngCompressionLevel = 4;

// libjpeg reports errors through a callback that must not return: jump back to the caller.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }

// Only plain data lives in this frame, so the jump back skips no destructor.
bool EncodeJpeg(uint8_t** rows, int width, int height, std::string& bytes) {
  jpeg_compress_struct info;
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JpegFail;
  errors.manager.emit_message = [](j_common_ptr, int) {};  // a warning while writing is harmless
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  // The alpha byte is skipped by the converter, no copy to RGB needed.
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kTextureJpegQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    jpeg_write_scanlines(&info, rows + info.next_scanline, info.image_height - info.next_scanline);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  bytes.assign(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return true;
}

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
  const bool encoded = format == TextureFormat::Jpeg ? EncodeJpeg(rows.data(), image.width, image.height, bytes)
                                                     : EncodePng(rows.data(), image.width, image.height, bytes);
  if (!encoded) bytes.clear();
  return encoded;
}
