// The OpenImageIO side of the host's bitmap reading, built as a module of its own: the host
// loads it at the first bitmap that needs it (host/bitmap/oiio_images.cpp). OpenImageIO and the
// libraries it brings (OpenEXR, OpenVDB, FFmpeg, GDAL, ...) take about half a second and 130 MB
// to load and start, which every run of the host paid before reading any bitmap at all.
#include "host/bitmap/oiio_codec.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "host/bitmap/oiio_images.h"
#include "host/bitmap/psd_layout.h"

namespace {

// The host's image descriptions hold 16-bit widths and heights.
constexpr int kMaxSide = 65535;

// The file as the readers see it, noting every read that ends short of what was asked. The DDS
// reader does not check its reads and would fill a truncated file's missing pixels with whatever
// its buffer held; for it a read past the end is a truncated file. (Others read ahead in blocks,
// as the HDR reader does, and check for themselves.)
class WatchedFile : public OIIO::Filesystem::IOFile {
 public:
  explicit WatchedFile(FILE* file) : IOFile(file, OIIO::Filesystem::IOProxy::Read) {}
  size_t read(void* buffer, size_t size) override { return Noted(IOFile::read(buffer, size), size); }
  size_t pread(void* buffer, size_t size, int64_t offset) override {
    return Noted(IOFile::pread(buffer, size, offset), size);
  }
  bool ReadShort() const { return readShort; }

 private:
  size_t Noted(size_t got, size_t asked) {
    if (got < asked) readShort = true;
    return got;
  }
  bool readShort = false;
};

// OpenImageIO keeps messages of failed calls until they are fetched and prints those never
// fetched to standard error; a file we refuse is reported by result only.
void DropErrors(OIIO::ImageInput* input) {
  if (input != nullptr) (void)input->geterror();
  (void)OIIO::geterror();
}

// Limits for the readers' own allocations, where a reader checks them (set once, for
// OpenImageIO as a whole: the host has no other user of it): the image bound of
// ImageSizeAcceptable at 16 bytes a pixel (four float channels), and RGBA's four channels with
// room for a PSD's or TIFF's extra ones.
void SetReaderLimits() {
  static const bool set = [] {
    OIIO::attribute("limits:imagesize_MB", int((kMaxImagePixels * 16) >> 20));
    OIIO::attribute("limits:channels", 64);
    return true;
  }();
  (void)set;
}

// How a file's samples become bytes.
struct SampleRule {
  int channels;      // read from the file: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
  bool alpha;        // the last channel read is alpha
  bool linearFloat;  // tone-mapped, else quantised
  bool premultiplied;
};

// OpenImageIO orders colour first and alpha right after it. Whether there is alpha is the
// reader's word: a TIFF's unspecified extra channel is no alpha, and a PSD's composite has its
// transparency only with the layers' mark. GIF's reader names an index past its channels.
SampleRule RuleFor(const char* format, const OIIO::ImageSpec& spec) {
  SampleRule rule;
  const bool alpha = spec.alpha_channel >= 0 && (spec.nchannels == 2 || spec.nchannels >= 4);
  rule.channels = spec.nchannels >= 3 ? (alpha ? 4 : 3) : (alpha ? 2 : 1);
  rule.alpha = alpha;
  const OIIO::TypeDesc::BASETYPE type = OIIO::TypeDesc::BASETYPE(spec.format.basetype);
  rule.linearFloat = type == OIIO::TypeDesc::FLOAT || type == OIIO::TypeDesc::HALF || type == OIIO::TypeDesc::DOUBLE;
  // OpenEXR colour is premultiplied by definition. The TIFF and TGA readers keep the file's
  // unassociated alpha when asked to and say so; without that word their file is premultiplied.
  // The PSD, BMP, DDS and GIF readers give straight alpha and say nothing.
  const bool reporting = std::strcmp(format, "tiff") == 0 || std::strcmp(format, "targa") == 0;
  rule.premultiplied = alpha && (std::strcmp(format, "openexr") == 0 ||
                                 (reporting && spec.get_int_attribute("oiio:UnassociatedAlpha", 0) == 0));
  return rule;
}

uint8_t Quantised(float value) { return static_cast<uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f); }

// One pixel of rule.channels floats to RGBA bytes.
void ToRgba(const float* in, const SampleRule& rule, uint8_t* out) {
  const bool grey = rule.channels <= 2;
  float colour[3] = {in[0], grey ? in[0] : in[1], grey ? in[0] : in[2]};
  const float alpha = rule.alpha ? in[rule.channels - 1] : 1.0f;
  if (rule.premultiplied && alpha > 0) {
    for (float& c : colour) c /= alpha;
  }
  for (int c = 0; c < 3; ++c) out[c] = rule.linearFloat ? ToneMappedByte(colour[c]) : Quantised(colour[c]);
  // NaN alpha (a corrupt float file) counts as transparent.
  out[3] = Quantised(alpha >= 0 ? alpha : 0.0f);
}

// Rows [top, top + rows) of the first image as floats. Tiled files are read by whole rows of
// tiles: OpenImageIO's scanline reading of a tiled TIFF divides by zero.
bool ReadRows(OIIO::ImageInput& input, const SampleRule& rule, int top, int rows, float* data) {
  const OIIO::ImageSpec& spec = input.spec();
  if (spec.tile_width > 0) {
    return input.read_tiles(0, 0, spec.x, spec.x + spec.width, spec.y + top, spec.y + top + rows, spec.z, spec.z + 1, 0,
                            rule.channels, OIIO::TypeFloat, data);
  }
  return input.read_scanlines(0, 0, spec.y + top, spec.y + top + rows, spec.z, 0, rule.channels, OIIO::TypeFloat, data);
}

// Every pixel of the first image, read in strips of floats, handed to store(index, floats).
template <typename Store>
bool ReadPixels(OIIO::ImageInput& input, const SampleRule& rule, Store store) {
  const OIIO::ImageSpec& spec = input.spec();
  const int width = spec.width;
  const int height = spec.height;
  // Strips of about a million pixels bound the float buffer whatever the image's size; a tiled
  // file's strips are whole rows of tiles.
  int rowsPerStrip = std::max(1, (1 << 20) / width);
  if (spec.tile_width > 0) {
    if (spec.tile_height <= 0) return false;
    rowsPerStrip = (rowsPerStrip + spec.tile_height - 1) / spec.tile_height * spec.tile_height;
  }
  rowsPerStrip = std::min(rowsPerStrip, height);
  std::vector<float> strip(size_t(width) * rowsPerStrip * rule.channels);
  for (int top = 0; top < height; top += rowsPerStrip) {
    const int rows = std::min(rowsPerStrip, height - top);
    if (!ReadRows(input, rule, top, rows, strip.data())) return false;
    const size_t first = size_t(top) * width;
    const size_t count = size_t(width) * rows;
    for (size_t i = 0; i < count; ++i) store(first + i, &strip[i * rule.channels]);
  }
  return true;
}

bool ReadRgba(OIIO::ImageInput& input, const SampleRule& rule, RgbaImage& image) {
  const OIIO::ImageSpec& spec = input.spec();
  PixelBytes pixels(size_t(spec.width) * spec.height * 4);
  uint8_t* out = pixels.data();
  if (!ReadPixels(input, rule, [&](size_t i, const float* in) { ToRgba(in, rule, out + i * 4); })) return false;
  image.width = spec.width;
  image.height = spec.height;
  image.pixels = std::move(pixels);
  return true;
}

// Linear light as the renderer adds it up: never negative, never NaN, never infinite (a corrupt
// float file, or a half float's infinity), straight colour.
bool ReadLinear(OIIO::ImageInput& input, const SampleRule& rule, LinearImage& image) {
  const OIIO::ImageSpec& spec = input.spec();
  if (uint64_t(spec.width) * spec.height > kMaxLinearImagePixels) return false;
  std::vector<float> rgb(size_t(spec.width) * spec.height * 3);
  auto store = [&](size_t i, const float* in) {
    const bool grey = rule.channels <= 2;
    float colour[3] = {in[0], grey ? in[0] : in[1], grey ? in[0] : in[2]};
    const float alpha = rule.alpha ? in[rule.channels - 1] : 1.0f;
    for (int c = 0; c < 3; ++c) {
      float value = rule.premultiplied && alpha > 0 ? colour[c] / alpha : colour[c];
      if (!rule.linearFloat) value = SrgbToLinear(std::clamp(value, 0.0f, 1.0f));
      rgb[i * 3 + c] = value > 0 ? std::min(value, kMaxLinearValue) : 0.0f;
    }
  };
  if (!ReadPixels(input, rule, store)) return false;
  image.width = spec.width;
  image.height = spec.height;
  image.rgb = std::move(rgb);
  return true;
}

// Opens file with the reader of format and hands the opened input to read(input, rule).
template <typename Read>
bool Decode(FILE* file, const char* format, Read read) {
  SetReaderLimits();
  WatchedFile proxy(file);
  OIIO::ImageSpec config;
  // The file's own alpha, as PNG files keep it: colour is divided again only where the file
  // itself is premultiplied.
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto input = OIIO::ImageInput::create(format, false, &config);
  if (input == nullptr) {
    DropErrors(nullptr);
    return false;
  }
  // The reader takes the file already opened (a regular file, as OpenFile checked), never a name.
  OIIO::ImageSpec spec;
  bool ok = input->set_ioproxy(&proxy) && input->open(format, spec, config);
  if (ok) {
    const OIIO::ImageSpec& opened = input->spec();
    ok = opened.width > 0 && opened.height > 0 && opened.width <= kMaxSide && opened.height <= kMaxSide &&
         opened.depth == 1 && opened.nchannels > 0 && ImageSizeAcceptable(opened.width, opened.height);
  }
  if (ok) ok = read(*input, RuleFor(format, input->spec()));
  if (ok && std::strcmp(format, "dds") == 0) ok = !proxy.ReadShort();
  DropErrors(input.get());
  input->close();
  DropErrors(input.get());
  return ok;
}

// The readers run out of memory on a corrupt header, or throw on bad bytes; either is a file
// refused. A PSD's layout is checked before its reader sees it.
template <typename Read>
bool DecodeGuarded(FILE* file, const char* format, Read read) {
  try {
    return (std::strcmp(format, "psd") != 0 || PsdLayoutFits(file)) && Decode(file, format, read);
  } catch (const std::exception&) {
    DropErrors(nullptr);
    return false;
  }
}

// Decodes into a fresh image with read(input, rule, image), and hands it over only when whole.
template <typename Image, typename Read>
bool DecodeInto(FILE* file, const char* format, Image* image, Read read) {
  Image decoded;
  if (!DecodeGuarded(file, format, [&](OIIO::ImageInput& input, const SampleRule& rule) {
        return read(input, rule, decoded);
      })) {
    return false;
  }
  *image = std::move(decoded);
  return true;
}

}  // namespace

extern "C" bool OrvaneDecodeWithOiio(FILE* file, const char* format, RgbaImage* image) {
  return DecodeInto(file, format, image, ReadRgba);
}

extern "C" bool OrvaneDecodeLinearWithOiio(FILE* file, const char* format, LinearImage* image) {
  return DecodeInto(file, format, image, ReadLinear);
}
