// Stand-in for the host's bitmaps: image descriptions, the bitmap manager that creates and loads
// images, scaled copies, pixel access and writing to PNG and JPEG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/pixel_memory.h"
#include "sdk/image_files.h"

using BMMRES = int;
constexpr BMMRES BMMRES_SUCCESS = 0;
constexpr BMMRES BMMRES_ERRORTAKENCARE = 1;
constexpr BMMRES BMMRES_FILENOTFOUND = 2;
constexpr BMMRES BMMRES_INVALIDFORMAT = 3;
constexpr BMMRES BMMRES_IOERROR = 4;

// Image types of a description.
constexpr int BMM_NO_TYPE = 0;
constexpr int BMM_GRAY_16 = 4;  // one 16-bit grey level a pixel
constexpr int BMM_TRUE_32 = 6;  // 8-bit red, green, blue and alpha

// Description flags.
constexpr uint32_t MAP_HAS_ALPHA = 2;

// The frame number that writes a file of one frame (0xFFE17B80 as a 32-bit value).
constexpr int BMM_SINGLEFRAME = -2000000;
constexpr int BMM_CLOSE_COMPLETE = 0;

// Copy modes of Bitmap::CopyImage.
constexpr int COPY_IMAGE_CROP = 0;
constexpr int COPY_IMAGE_RESIZE_LO_QUALITY = 1;  // the plain resize

// One pixel as floating-point components, 0 to 1.
struct BMM_Color_fl {
  float r = 0, g = 0, b = 0, a = 0;
};

// What an image is or should be: its file name, type, flags and size.
class BitmapInfo {
 public:
  void SetName(const std::wstring& fileName) { name = fileName; }
  const std::wstring& Name() const { return name; }
  void SetType(int imageType) { type = imageType; }
  int Type() const { return type; }
  void SetFlags(uint32_t value) { flags |= value; }
  void ResetFlags(uint32_t value) { flags &= ~value; }
  uint32_t Flags() const { return flags; }
  void SetWidth(uint16_t value) { width = value; }
  void SetHeight(uint16_t value) { height = value; }
  uint16_t Width() const { return width; }
  uint16_t Height() const { return height; }

 private:
  std::wstring name;
  int type = BMM_NO_TYPE;
  uint32_t flags = 0;
  uint16_t width = 0;
  uint16_t height = 0;
};

// The pixels of an image: 8-bit RGBA for BMM_TRUE_32, 16-bit grey for BMM_GRAY_16, rows top to
// bottom.
class BitmapStorage {
 public:
  BitmapStorage(int imageType, int w, int h);

  int Type() const { return type; }
  int Width() const { return width; }
  int Height() const { return height; }

  int type;
  int width;
  int height;
  PixelBytes rgba;  // 4 bytes a pixel, BMM_TRUE_32
  PixelWords gray;  // 1 value a pixel, BMM_GRAY_16
};

class Bitmap {
 public:
  explicit Bitmap(BitmapStorage pixels) : storage(std::move(pixels)) {}
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  int Width() const { return storage.Width(); }
  int Height() const { return storage.Height(); }
  int Type() const { return storage.Type(); }
  // The pixel storage; the manager only makes images that have one.
  BitmapStorage* Storage() { return &storage; }

  // Copies from into this image. COPY_IMAGE_RESIZE_LO_QUALITY resizes it to this image's size
  // with the resampler of stb_image_resize; COPY_IMAGE_CROP copies the overlap and fills the
  // rest with fillColor. 1 on success, 0 when from is missing or empty or the mode unknown.
  int CopyImage(Bitmap* from, int operation, const BMM_Color_fl& fillColor, BitmapInfo* bi = nullptr);

  // Reads or writes pixels runs along row y from column x; pixels past the row's end are left
  // out. A grey image reads as r = g = b = its level with a = 1, and stores a written colour's
  // luminance (Rec. 601 weights). Components are clamped to 0..1 on writing. 1 when the whole
  // run lies inside the image, else 0.
  int GetPixels(int x, int y, int pixels, BMM_Color_fl* ptr);
  int PutPixels(int x, int y, int pixels, BMM_Color_fl* ptr);
  // A grey image's levels, or a colour image's luminance, 0 to 1.
  int GetGrayPixels(int x, int y, int pixels, float* ptr);

  // Writing a file: open with a description whose name gives the path and, by its extension,
  // the format (".png", ".jpg", ".jpeg", ".jpe", any case); Write encodes the frame.
  BMMRES OpenOutput(BitmapInfo* bi);
  BMMRES Write(BitmapInfo* bi, int frame = BMM_SINGLEFRAME);
  BMMRES Close(BitmapInfo* bi, int flag = BMM_CLOSE_COMPLETE);
  // Frees the image; it must not be used afterwards.
  void DeleteThis();

 private:
  BitmapStorage storage;
  std::wstring outputName;
  bool outputOpen = false;
};

// The PNG writer's options (the host's pngio interface, one per host process as in the host):
// every PNG that a bitmap or a script writes follows the settings current at its Write. New hosts
// write 32-bit PNGs with alpha, not interlaced.
PngOutputSettings& ThePngIo();

class BitmapManager {
 public:
  // A new image of the description's type and size, all pixels 0; nullptr for an unknown type
  // or a width or height of 0. Free it with DeleteThis.
  Bitmap* Create(BitmapInfo* bi);
  // Loads the image file that the description names (any format LoadImageFile reads: PNG, JPEG,
  // TGA, BMP, TIFF, GIF, PSD, DDS, HDR, EXR; float images tone-mapped once here) as a BMM_TRUE_32
  // image and fills in the description's type, width and height. nullptr with status set when
  // the file is missing, unreadable or corrupt.
  Bitmap* Load(BitmapInfo* bi, BMMRES* status = nullptr);
};

// The host's one bitmap manager.
extern BitmapManager* TheManager;
