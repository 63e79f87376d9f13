// Writing a rendered image through the host's bitmaps, as the host saves a render to its output
// file: a BMM_TRUE_32 image written by the PNG writer with the host's current pngio settings.
#include <cmath>
#include <cstdio>

#include "base/text.h"
#include "host/render/render.h"
#include "sdk/bitmap.h"
#include "sdk/image_files.h"

bool WriteRenderPng(const RenderImage& image, float fileOutputGamma, const std::wstring& path, std::string* error) {
  if (image.width <= 0 || image.height <= 0 || image.rgb.size() != size_t(image.width) * image.height * 3) {
    *error = "no image to write";
    return false;
  }
  // The host's image descriptions keep sizes as 16-bit values.
  if (image.width > 65535 || image.height > 65535) {
    *error = "a " + std::to_string(image.width) + " x " + std::to_string(image.height) +
             " image is larger than the host's bitmaps (65535 pixels a side)";
    return false;
  }
  if (ImageFileKindOf(path) != ImageFileKind::Png) {
    *error = "the output file name must end in .png";
    return false;
  }
  if (!(fileOutputGamma > 0)) {
    *error = "the file output gamma must be above 0";
    return false;
  }
  // Gamma is applied once: the image holds linear ^ (1 / image.gamma), the file must hold
  // linear ^ (1 / fileOutputGamma). Equal gammas leave the bytes as they are.
  uint8_t table[256];
  const float exponent = image.gamma / fileOutputGamma;
  for (int i = 0; i < 256; ++i) {
    table[i] = static_cast<uint8_t>(std::pow(i / 255.0f, exponent) * 255.0f + 0.5f);
  }

  BitmapInfo info;
  info.SetName(path);
  info.SetType(BMM_TRUE_32);
  info.SetWidth(static_cast<uint16_t>(image.width));
  info.SetHeight(static_cast<uint16_t>(image.height));
  Bitmap* bitmap = TheManager->Create(&info);
  if (bitmap == nullptr) {
    *error = "the host cannot make a bitmap of that size";
    return false;
  }
  BitmapStorage* storage = bitmap->Storage();
  for (size_t i = 0, n = size_t(image.width) * image.height; i < n; ++i) {
    storage->rgba[i * 4] = table[image.rgb[i * 3]];
    storage->rgba[i * 4 + 1] = table[image.rgb[i * 3 + 1]];
    storage->rgba[i * 4 + 2] = table[image.rgb[i * 3 + 2]];
    storage->rgba[i * 4 + 3] = 255;
  }
  BMMRES status = BMMRES_SUCCESS;
  status = bitmap->OpenOutput(&info);
  if (status == BMMRES_SUCCESS) status = bitmap->Write(&info, BMM_SINGLEFRAME);
  bitmap->Close(&info);
  bitmap->DeleteThis();
  if (status != BMMRES_SUCCESS) {
    // A full disk leaves the start of a picture: no file at all is what the caller is promised.
    std::remove(WideToUtf8(path).c_str());
    *error = "cannot write the file";
    return false;
  }
  return true;
}
