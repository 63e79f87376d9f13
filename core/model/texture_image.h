// The pixels of one texture image as the package's writers take them: what the host's bitmaps
// hand over (core/host/) and the encoder turns into a file (core/write/).
#pragma once

#include "base/pixel_memory.h"

// Rows top to bottom, 4 bytes a pixel (red, green, blue, alpha), no padding.
struct TextureImage {
  int width = 0;
  int height = 0;
  PixelBytes rgba;
};
