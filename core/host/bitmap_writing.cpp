#include "core/host/bitmap_writing.h"

#include "sdk/bitmap.h"

namespace {

BitmapInfo ColourImageInfo(const std::wstring& path, int width, int height) {
  BitmapInfo info;
  info.SetName(path);
  info.SetType(BMM_TRUE_32);
  info.SetFlags(MAP_HAS_ALPHA);
  // The host's descriptions hold 16-bit sizes.
  info.SetWidth(static_cast<uint16_t>(width));
  info.SetHeight(static_cast<uint16_t>(height));
  return info;
}

// One frame to the file the description names, then the image is freed. The host's PNG writer
// follows pngio, which the panorama script leaves at 24 bits without alpha: a texture written
// after a panorama would lose its mask. Textures are written as 8-bit colour with alpha, and
// pngio is given back as it was.
ImageWrite WriteAndDelete(Bitmap* image, BitmapInfo& info) {
  const PngOutputSettings pngio = ThePngIo();
  ThePngIo() = PngOutputSettings{L"true24", false, true};
  bool written = image->OpenOutput(&info) == BMMRES_SUCCESS && image->Write(&info, BMM_SINGLEFRAME) == BMMRES_SUCCESS;
  ThePngIo() = pngio;
  image->Close(&info, 0);
  image->DeleteThis();
  return written ? ImageWrite::Written : ImageWrite::Failed;
}

// The texture's loaded image scaled to the description's size, the mask (if any) as its alpha;
// nullptr when the manager makes no image of that size.
Bitmap* CreateReencoded(BitmapTex* texture, Texmap* mask, BitmapInfo& info, TimeValue t) {
  Bitmap* image = TheManager->Create(&info);
  if (image == nullptr) return nullptr;
  if (image->Storage() != nullptr) {
    image->CopyImage(texture->GetBitmap(t), COPY_IMAGE_RESIZE_LO_QUALITY, BMM_Color_fl{}, nullptr);
  }
  if (mask != nullptr) ApplyMask(image, mask, t);
  return image;
}

}  // namespace

void ApplyMask(Bitmap* image, Texmap* mask, TimeValue t) {
  BitmapInfo greyInfo;
  greyInfo.SetType(BMM_GRAY_16);
  greyInfo.SetWidth(static_cast<uint16_t>(image->Width()));
  greyInfo.SetHeight(static_cast<uint16_t>(image->Height()));
  Bitmap* grey = TheManager->Create(&greyInfo);
  if (grey == nullptr) return;
  mask->RenderBitmap(t, grey, 1.0f, false);

  // Column by column; the bounds are read from the storage at every step, so an image that loses
  // its storage midway ends the loop instead of being read past its end.
  for (int x = 0; image->Storage() != nullptr && x < image->Storage()->Width(); ++x) {
    for (int y = 0; image->Storage() != nullptr && y < image->Storage()->Height(); ++y) {
      BMM_Color_fl colour{0, 0, 0, 0};
      image->GetPixels(x, y, 1, &colour);
      float level = 0;
      grey->GetGrayPixels(x, y, 1, &level);
      colour.a = level;
      image->PutPixels(x, y, 1, &colour);
    }
  }
  grey->DeleteThis();
}

ImageWrite WriteReencodedBitmap(BitmapTex* texture, Texmap* mask, const std::wstring& path, int width, int height,
                                TimeValue t) {
  BitmapInfo info = ColourImageInfo(path, width, height);
  Bitmap* image = CreateReencoded(texture, mask, info, t);
  if (image == nullptr) return ImageWrite::NoImage;
  return WriteAndDelete(image, info);
}

bool ReadReencodedBitmap(BitmapTex* texture, Texmap* mask, int width, int height, TimeValue t, TextureImage& image) {
  image = TextureImage{};
  BitmapInfo info = ColourImageInfo(L"", width, height);
  Bitmap* made = CreateReencoded(texture, mask, info, t);
  if (made == nullptr) return false;
  // The image is ours until it is freed: its pixels are taken, not copied. The manager makes
  // BMM_TRUE_32 images as asked, 8-bit RGBA as the writers would encode them.
  BitmapStorage* storage = made->Storage();
  image.width = storage->Width();
  image.height = storage->Height();
  image.rgba = std::move(storage->rgba);
  made->DeleteThis();
  return true;
}

ImageWrite WriteRenderedTexture(Texmap* texture, const std::wstring& path, TimeValue t) {
  BitmapInfo info = ColourImageInfo(path, kRenderedTextureSize, kRenderedTextureSize);
  Bitmap* image = TheManager->Create(&info);
  if (image == nullptr) return ImageWrite::NoImage;
  texture->RenderBitmap(t, image, 1.0f, false);
  return WriteAndDelete(image, info);
}
