/*
 * Implements the host's bitmaps over a pixel store holding either 8-bit RGBA bytes (BMM_TRUE_32)
 * or 16-bit grey levels (BMM_GRAY_16). BitmapManager creates blank bitmaps or loads files into
 * RGBA. Pixel access converts to and from float colours, clipping each run to its row. CopyImage
 * converts the source to the target's type, then crops or resizes it into the target's own size.
 * Output goes through OpenOutput, Write and Close, which write PNG or JPEG according to the file
 * name, using the shared PNG settings.
 */
#include "sdk/bitmap.h"

#include <stb_image_resize.h>

#include <algorithm>
#include <cstring>

#include "sdk/image_files.h"

namespace {

// Clamps to [0,1] and rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
uint8_t ToByte(float value) { return static_cast<uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f); }
uint16_t ToWord(float value) { return static_cast<uint16_t>(std::clamp(value, 0.0f, 1.0f) * 65535.0f + 0.5f); }
// Rec. 601 luma weights; alpha takes no part.
float Luminance(const BMM_Color_fl& c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; }

// The run of pixels that lies inside the image: its start offset and length (0 when none).
struct Run {
  size_t first = 0;
  int count = 0;
};

// A run that starts outside the image is empty. One that starts inside is cut at the end of its
// row and never wraps: with width 100, x 90 and 20 pixels, the count is 10.
Run ClipRun(const BitmapStorage& s, int x, int y, int pixels) {
  if (x < 0 || y < 0 || x >= s.width || y >= s.height || pixels <= 0) return {};
  return {size_t(y) * s.width + x, std::min(pixels, s.width - x)};
}

// The same pixels in the other storage type, for copies between a colour and a grey image.
BitmapStorage Converted(const BitmapStorage& from, int type) {
  BitmapStorage to(type, from.width, from.height);
  const size_t count = size_t(from.width) * from.height;
  for (size_t i = 0; i < count; ++i) {
    if (type == BMM_TRUE_32) {
      // 16 to 8 bits by rounded division by 257: 65535 gives 65663 / 257 = 255, and 32896 gives
      // 128.
      uint8_t level = static_cast<uint8_t>((from.gray[i] + 128) / 257);
      std::memset(&to.rgba[i * 4], level, 3);
      to.rgba[i * 4 + 3] = 255;
    } else {
      const uint8_t* p = &from.rgba[i * 4];
      // Colour to grey keeps only the luminance; alpha is dropped.
      to.gray[i] = ToWord(Luminance({p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1}));
    }
  }
  return to;
}

// Both storages must already share a type, which CopyImage ensures. The target keeps its own size,
// so the source is scaled to fill it.
bool Resize(const BitmapStorage& from, BitmapStorage& to) {
  if (from.width == to.width && from.height == to.height) {
    // A resize to the same size is a copy; the resampler would only blur it.
    to.rgba = from.rgba;
    to.gray = from.gray;
    return true;
  }
  if (to.type == BMM_TRUE_32) {
    // Stride 0 tells stb the rows are packed; the four bytes are resampled as four channels.
    return stbir_resize_uint8(from.rgba.data(), from.width, from.height, 0, to.rgba.data(), to.width, to.height, 0,
                              4) != 0;
  }
  return stbir_resize_uint16_generic(from.gray.data(), from.width, from.height, 0, to.gray.data(), to.width, to.height,
                                     0, 1, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT,
                                     STBIR_COLORSPACE_LINEAR, nullptr) != 0;
}

// The source sits at the target's top-left corner. Source pixels beyond the target are dropped,
// and target pixels beyond the source take the fill colour, which is converted once before the
// loop.
void Crop(const BitmapStorage& from, BitmapStorage& to, const BMM_Color_fl& fill) {
  const uint8_t fillRgba[4] = {ToByte(fill.r), ToByte(fill.g), ToByte(fill.b), ToByte(fill.a)};
  const uint16_t fillGray = ToWord(Luminance(fill));
  for (int y = 0; y < to.height; ++y) {
    for (int x = 0; x < to.width; ++x) {
      const size_t i = size_t(y) * to.width + x;
      const bool inside = x < from.width && y < from.height;
      const size_t j = size_t(y) * from.width + x;
      if (to.type == BMM_TRUE_32) {
        std::memcpy(&to.rgba[i * 4], inside ? &from.rgba[j * 4] : fillRgba, 4);
      } else {
        to.gray[i] = inside ? from.gray[j] : fillGray;
      }
    }
  }
}

BitmapManager theManager;

}  // namespace

BitmapManager* TheManager = &theManager;

// A negative size gives an empty buffer. Only the buffer of the storage's own type is allocated,
// so any other type holds no pixels.
BitmapStorage::BitmapStorage(int imageType, int w, int h) : type(imageType), width(w), height(h) {
  const size_t count = size_t(std::max(w, 0)) * std::max(h, 0);
  if (type == BMM_TRUE_32) rgba.assign(count * 4, 0);
  if (type == BMM_GRAY_16) gray.assign(count, 0);
}

// Returns 1 on success, and 0 for a missing or empty source, a failed resize or an unknown
// operation.
int Bitmap::CopyImage(Bitmap* from, int operation, const BMM_Color_fl& fillColor, BitmapInfo*) {
  if (from == nullptr || from->Width() <= 0 || from->Height() <= 0) return 0;
  // Holds a converted copy only when the types differ; source then points at it instead of at the
  // other bitmap.
  BitmapStorage converted(BMM_NO_TYPE, 0, 0);
  const BitmapStorage* source = &from->storage;
  if (source->type != storage.type) {
    converted = Converted(*source, storage.type);
    source = &converted;
  }
  switch (operation) {
    case COPY_IMAGE_CROP:
      Crop(*source, storage, fillColor);
      return 1;
    case COPY_IMAGE_RESIZE_LO_QUALITY:
      return Resize(*source, storage) ? 1 : 0;
    default:
      return 0;
  }
}

int Bitmap::GetPixels(int x, int y, int pixels, BMM_Color_fl* ptr) {
  Run run = ClipRun(storage, x, y, pixels);
  for (int k = 0; k < run.count; ++k) {
    const size_t i = run.first + k;
    if (storage.type == BMM_TRUE_32) {
      const uint8_t* p = &storage.rgba[i * 4];
      ptr[k] = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    } else {
      float level = storage.gray[i] / 65535.0f;
      ptr[k] = {level, level, level, 1};
    }
  }
  // Returns 1 only when the whole run lies inside its row. A clipped run still fills its first
  // count entries but returns 0.
  return run.count > 0 && run.count == pixels ? 1 : 0;
}

int Bitmap::PutPixels(int x, int y, int pixels, BMM_Color_fl* ptr) {
  Run run = ClipRun(storage, x, y, pixels);
  for (int k = 0; k < run.count; ++k) {
    const size_t i = run.first + k;
    if (storage.type == BMM_TRUE_32) {
      uint8_t* p = &storage.rgba[i * 4];
      p[0] = ToByte(ptr[k].r);
      p[1] = ToByte(ptr[k].g);
      p[2] = ToByte(ptr[k].b);
      p[3] = ToByte(ptr[k].a);
    } else {
      // Grey storage keeps only the luminance, so the alpha is lost.
      storage.gray[i] = ToWord(Luminance(ptr[k]));
    }
  }
  return run.count > 0 && run.count == pixels ? 1 : 0;
}

int Bitmap::GetGrayPixels(int x, int y, int pixels, float* ptr) {
  Run run = ClipRun(storage, x, y, pixels);
  for (int k = 0; k < run.count; ++k) {
    const size_t i = run.first + k;
    if (storage.type == BMM_GRAY_16) {
      ptr[k] = storage.gray[i] / 65535.0f;
    } else {
      const uint8_t* p = &storage.rgba[i * 4];
      ptr[k] = Luminance({p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1});
    }
  }
  return run.count > 0 && run.count == pixels ? 1 : 0;
}

// Only the extension is checked here (.png, .jpg, .jpeg or .jpe, in any case); no file is opened
// until Write.
BMMRES Bitmap::OpenOutput(BitmapInfo* bi) {
  if (bi == nullptr || ImageFileKindOf(bi->Name()) == ImageFileKind::Unknown) return BMMRES_INVALIDFORMAT;
  outputName = bi->Name();
  outputOpen = true;
  return BMMRES_SUCCESS;
}

BMMRES Bitmap::Write(BitmapInfo*, int) {
  // Without a successful OpenOutput, Write fails and no file is touched.
  if (!outputOpen) return BMMRES_ERRORTAKENCARE;
  const BitmapStorage* pixels = &storage;
  BitmapStorage converted(BMM_NO_TYPE, 0, 0);
  if (storage.type != BMM_TRUE_32) {
    // The writers take 8-bit RGBA; a grey image is written as its levels.
    converted = Converted(storage, BMM_TRUE_32);
    pixels = &converted;
  }
  // WriteImageFile picks PNG or JPEG by the name; the PNG layout comes from the shared ThePngIo
  // settings.
  return WriteImageFile(outputName, pixels->width, pixels->height, pixels->rgba.data(), ThePngIo()) ? BMMRES_SUCCESS
                                                                                                    : BMMRES_IOERROR;
}

BMMRES Bitmap::Close(BitmapInfo*, int) {
  // Forgets the name, so the next Write needs a new OpenOutput.
  outputOpen = false;
  outputName.clear();
  return BMMRES_SUCCESS;
}

void Bitmap::DeleteThis() { delete this; }

PngOutputSettings& ThePngIo() {
  // One settings object is shared by every Write in the process.
  static PngOutputSettings settings;
  return settings;
}

Bitmap* BitmapManager::Create(BitmapInfo* bi) {
  // Only the two storage types are accepted; a zero width or height gives nullptr.
  if (bi == nullptr || bi->Width() == 0 || bi->Height() == 0) return nullptr;
  if (bi->Type() != BMM_TRUE_32 && bi->Type() != BMM_GRAY_16) return nullptr;
  return new Bitmap(BitmapStorage(bi->Type(), bi->Width(), bi->Height()));
}

Bitmap* BitmapManager::Load(BitmapInfo* bi, BMMRES* status) {
  RgbaImage image;
  if (bi == nullptr || !LoadImageFile(bi->Name(), image)) {
    if (status != nullptr) *status = BMMRES_INVALIDFORMAT;
    return nullptr;
  }
  // Created as BMM_NO_TYPE so that no buffer is allocated; it then takes the decoded RGBA bytes by
  // move.
  BitmapStorage pixels(BMM_NO_TYPE, image.width, image.height);
  pixels.type = BMM_TRUE_32;
  pixels.rgba = std::move(image.pixels);
  // The caller's info is updated to the loaded image, with the sizes stored as 16-bit values.
  bi->SetType(BMM_TRUE_32);
  bi->SetWidth(static_cast<uint16_t>(image.width));
  bi->SetHeight(static_cast<uint16_t>(image.height));
  if (status != nullptr) *status = BMMRES_SUCCESS;
  return new Bitmap(std::move(pixels));
}
