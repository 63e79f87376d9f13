// Texture images written through the host's bitmaps: a bitmap texture's image re-encoded at a
// new size, optionally with a mask as its alpha, and a procedural texture rendered into a file.
// The format follows the path's extension (".jpg" or ".png").
#pragma once

#include <string>

#include "core/model/texture_image.h"
#include "sdk/texmap.h"

// The size of every rendered texture image.
constexpr int kRenderedTextureSize = 1024;

// What became of one texture image. NoImage is no fault of the file system: a bitmap that could
// not be read has no size, and a width or height of 0 makes no image, so no file (the package
// then leaves the entry out). Failed means the file could not be written (a full or read-only
// folder): the package would lack a file it must hold.
enum class ImageWrite { Written, NoImage, Failed };

// Writes the texture's loaded image, scaled to width x height as 8-bit RGBA, to path; with a
// mask, the mask rendered at time t becomes the alpha channel first.
ImageWrite WriteReencodedBitmap(BitmapTex* texture, Texmap* mask, const std::wstring& path, int width, int height,
                                TimeValue t);

// The pixels WriteReencodedBitmap would write, taken out of the host for encoding elsewhere: the
// same host calls (on the calling thread), then the image's RGBA bytes instead of its file.
// False when the host makes no image of that size (WriteReencodedBitmap's NoImage).
bool ReadReencodedBitmap(BitmapTex* texture, Texmap* mask, int width, int height, TimeValue t, TextureImage& image);

// Renders the texture at time t into a 1024 x 1024 RGBA image and writes it to path.
ImageWrite WriteRenderedTexture(Texmap* texture, const std::wstring& path, TimeValue t);

class Bitmap;

// Renders the mask at time t into a 16-bit grey image of the colour image's size and puts each
// grey level into the alpha of the same colour pixel, visiting the pixels column by column.
void ApplyMask(Bitmap* image, Texmap* mask, TimeValue t);
