#include "sdk/image_files.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <cwctype>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <png.h>

#include "base/files.h"
#include "base/jpeg_encoding.h"
#include "host/bitmap/oiio_images.h"

namespace {

// Closes the file on every return path.
struct FileCloser {
  FILE* file;
  ~FileCloser() {
    if (file != nullptr) std::fclose(file);
  }
};

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// ---- JPEG ----------------------------------------------------------------------------------

// libjpeg reports errors through a callback that must not return: jump back to the caller.
// Warnings (a truncated file, corrupt entropy data) end the decoding as well: libjpeg would
// otherwise fill the missing part with grey and call the image good.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }

void JpegMessage(j_common_ptr info, int level) {
  if (level < 0) JpegFail(info);
}

void JpegSilent(j_common_ptr) {}

void InstallJpegErrors(JpegErrors& errors) {
  jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JpegFail;
  errors.manager.emit_message = JpegMessage;
  errors.manager.output_message = JpegSilent;
}

// Only plain data lives in this frame, so the jump back skips no destructor.
bool DecodeJpeg(FILE* file, RgbaImage& image) {
  jpeg_decompress_struct info;
  JpegErrors errors;
  info.err = &errors.manager;
  InstallJpegErrors(errors);
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  if (!ImageSizeAcceptable(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // libjpeg-turbo converts grey, YCbCr and RGB straight into RGBA with an opaque alpha.
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  image.width = static_cast<int>(info.output_width);
  image.height = static_cast<int>(info.output_height);
  image.pixels.resize(size_t(image.width) * image.height * 4);
  const size_t stride = size_t(image.width) * 4;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image.pixels.data() + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

bool EncodeJpeg(FILE* file, int width, int height, uint8_t** rows) {
  std::string bytes;
  return EncodeRgbxJpeg(rows, width, height, kJpegQuality, bytes) &&
         std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// ---- PNG -----------------------------------------------------------------------------------

// libpng's simplified reader catches its own errors and expands every colour type and depth.
bool DecodePng(FILE* file, RgbaImage& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_stdio(&png, file) == 0) return false;
  if (!ImageSizeAcceptable(png.width, png.height)) {
    png_image_free(&png);
    return false;
  }
  png.format = PNG_FORMAT_RGBA;
  PixelBytes pixels(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr) == 0) {
    png_image_free(&png);
    return false;
  }
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels = std::move(pixels);
  return true;
}

// zlib level 4 with libpng's adaptive row filters. On photographic textures of 4096 x 2048 the
// default level 6 takes three to four times as long for files about 8 % smaller, and the export
// blocks the host's interface while it writes; the archive cannot shrink PNG data any further.
constexpr int kPngCompressionLevel = 4;

// The file's colour type, bit depth and samples a pixel for the pngio settings.
struct PngLayout {
  int colorType;
  int bitDepth;
  int channels;
};

PngLayout PngLayoutFor(const PngOutputSettings& settings) {
  const bool gray = settings.type == L"gray8" || settings.type == L"gray16";
  const int depth = settings.type == L"true48" || settings.type == L"gray16" ? 16 : 8;
  if (gray) return {settings.alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY, depth, settings.alpha ? 2 : 1};
  return {settings.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, depth, settings.alpha ? 4 : 3};
}

// One row of the file's samples from RGBA, big-endian for 16 bits as PNG stores them.
void PngRow(const uint8_t* rgba, int width, const PngLayout& layout, std::vector<uint8_t>& out) {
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
      put(static_cast<uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000));
    } else {
      put(p[0]);
      put(p[1]);
      put(p[2]);
    }
    if (alpha) put(p[3]);
  }
}

// Only plain data lives in this frame (the row table is the caller's), so libpng's jump back
// on error skips no destructor.
// fillerRows: the rows are RGBA for an RGB file, and libpng drops each fourth byte as it encodes.
bool EncodePngRows(FILE* file, int width, int height, png_bytep* rows, const PngLayout& layout, bool interlaced,
                   bool fillerRows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, kPngCompressionLevel);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), layout.bitDepth,
               layout.colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (fillerRows) png_set_filler(png, 0, PNG_FILLER_AFTER);
  // png_write_image makes the Adam7 passes itself when the header asks for them.
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The 8-bit colour layouts (textures, renders) go straight from the caller's rows; the others are
// converted row by row first.
bool EncodePng(FILE* file, int width, int height, png_bytep* rgbaRows, const PngOutputSettings& settings) {
  const PngLayout layout = PngLayoutFor(settings);
  if (layout.bitDepth == 8 &&
      (layout.colorType == PNG_COLOR_TYPE_RGB_ALPHA || layout.colorType == PNG_COLOR_TYPE_RGB)) {
    return EncodePngRows(file, width, height, rgbaRows, layout, settings.interlaced,
                         layout.colorType == PNG_COLOR_TYPE_RGB);
  }
  std::vector<std::vector<uint8_t>> samples(static_cast<size_t>(height));
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (size_t y = 0; y < rows.size(); ++y) {
    PngRow(rgbaRows[y], width, layout, samples[y]);
    rows[y] = samples[y].data();
  }
  return EncodePngRows(file, width, height, rows.data(), layout, settings.interlaced, false);
}

// The first bytes and the last ones of the file (a TGA 2 footer is 26 bytes), the file left at
// its start; false when the file cannot be read or positioned.
bool ReadEnds(FILE* file, std::string& head, std::string& tail) {
  char bytes[32];
  head.assign(bytes, std::fread(bytes, 1, sizeof bytes, file));
  if (std::ferror(file) != 0 || std::fseek(file, 0, SEEK_END) != 0) return false;
  const long size = std::ftell(file);
  if (size < 0) return false;
  const long tailSize = size < 26 ? size : 26;
  if (std::fseek(file, size - tailSize, SEEK_SET) != 0) return false;
  tail.assign(bytes, std::fread(bytes, 1, static_cast<size_t>(tailSize), file));
  return std::ferror(file) == 0 && std::fseek(file, 0, SEEK_SET) == 0;
}

// The reader of an image file by its first bytes: "png" and "jpeg" for our own decoders, else
// the OpenImageIO reader's name (OiioFormatOf); nullptr for a file no reader takes.
const char* FormatOf(const std::string& head, const std::string& tail, const std::wstring& path) {
  const auto* magic = reinterpret_cast<const unsigned char*>(head.data());
  if (head.size() >= 8 && png_sig_cmp(magic, 0, 8) == 0) return "png";
  if (head.size() >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) return "jpeg";
  return OiioFormatOf(head, tail, path);
}

bool OwnFormat(const char* format) { return std::strcmp(format, "png") == 0 || std::strcmp(format, "jpeg") == 0; }

// PNG and JPEG keep their own decoders: OpenImageIO's readers of both accept a truncated file
// and fill its missing rows, where these refuse it.
bool DecodeRgba(FILE* file, const char* format, RgbaImage& image) {
  if (std::strcmp(format, "png") == 0) return DecodePng(file, image);
  if (std::strcmp(format, "jpeg") == 0) return DecodeJpeg(file, image);
  return DecodeWithOiio(file, format, image);
}

// Opens path and hands the file, at its start, to decode(file, format) (FormatOf); false when
// the file cannot be opened or read, or no reader takes it.
template <typename Decode>
bool LoadOpened(const std::wstring& path, Decode decode) {
  FileCloser closer{OpenFile(path, "rb")};
  if (closer.file == nullptr) return false;
  std::string head, tail;
  if (!ReadEnds(closer.file, head, tail)) return false;
  const char* format = FormatOf(head, tail, path);
  return format != nullptr && decode(closer.file, format);
}

}  // namespace

ImageFileKind ImageFileKindOf(const std::wstring& path) {
  size_t dot = path.find_last_of(L"./\\");
  if (dot == std::wstring::npos || path[dot] != L'.') return ImageFileKind::Unknown;
  std::wstring extension = Lower(path.substr(dot));
  if (extension == L".png") return ImageFileKind::Png;
  if (extension == L".jpg" || extension == L".jpeg" || extension == L".jpe") return ImageFileKind::Jpeg;
  return ImageFileKind::Unknown;
}

bool LoadImageFile(const std::wstring& path, RgbaImage& image) {
  image = RgbaImage{};
  RgbaImage loaded;
  if (!LoadOpened(path, [&](FILE* file, const char* format) { return DecodeRgba(file, format, loaded); })) {
    return false;
  }
  image = std::move(loaded);
  return true;
}

bool LoadLinearImageFile(const std::wstring& path, LinearImage& image) {
  image = LinearImage{};
  LinearImage loaded;
  if (!LoadOpened(path, [&](FILE* file, const char* format) {
        if (!OwnFormat(format)) return DecodeLinearWithOiio(file, format, loaded);
        // 8-bit display-encoded colour.
        RgbaImage bytes;
        if (!DecodeRgba(file, format, bytes)) return false;
        if (uint64_t(bytes.width) * bytes.height > kMaxLinearImagePixels) return false;
        float linear[256];
        for (int i = 0; i < 256; ++i) linear[i] = SrgbToLinear(i / 255.0f);
        const size_t count = size_t(bytes.width) * bytes.height;
        loaded.width = bytes.width;
        loaded.height = bytes.height;
        loaded.rgb.resize(count * 3);
        for (size_t i = 0; i < count; ++i) {
          for (int c = 0; c < 3; ++c) loaded.rgb[i * 3 + c] = linear[bytes.pixels[i * 4 + c]];
        }
        return true;
      })) {
    return false;
  }
  image = std::move(loaded);
  return true;
}

bool WriteImageFile(const std::wstring& path, int width, int height, const uint8_t* rgba,
                    const PngOutputSettings& png) {
  ImageFileKind kind = ImageFileKindOf(path);
  if (kind == ImageFileKind::Unknown || width <= 0 || height <= 0 || rgba == nullptr) return false;
  FILE* file = OpenFile(path, "wb");
  if (file == nullptr) return false;
  // The codecs' row types are not const, but encoding only reads the rows.
  std::vector<uint8_t*> rows(static_cast<size_t>(height));
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = const_cast<uint8_t*>(rgba) + y * size_t(width) * 4;
  bool written = kind == ImageFileKind::Png ? EncodePng(file, width, height, rows.data(), png)
                                            : EncodeJpeg(file, width, height, rows.data());
  return std::fclose(file) == 0 && written;
}
