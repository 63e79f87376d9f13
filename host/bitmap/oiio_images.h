// The bitmap formats that the host's bitmap manager reads besides PNG and JPEG, decoded by
// OpenImageIO into the same 8-bit RGBA images: TGA, BMP, TIFF, GIF, PSD, DDS, Radiance HDR and
// OpenEXR. Private to the image loading of host/bitmap/image_files.cpp. The decoding itself is in
// a module loaded at its first use (host/bitmap/oiio_codec.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "sdk/image_files.h"

// The OpenImageIO reader for a file that starts with head (its first bytes, as many as the file
// has up to 32) and ends with tail (its last 26 bytes, or fewer): by signature, and for TGA,
// which has none at its start, by the TGA 2 footer or the ".tga" extension of path. nullptr when
// none of these formats fits.
const char* OiioFormatOf(const std::string& head, const std::string& tail, const std::wstring& path);

// Decodes the first image of file (a TIFF's first page, a GIF's first frame, a PSD's composite,
// a DDS's largest level) with the reader of that format name. Grey images load as equal red,
// green and blue; without alpha the image is opaque. Samples of 16 bits are rounded to 8; float
// samples are scene-linear light and are tone-mapped (ToneMappedByte). False, with image left as
// it was, for a truncated or corrupt file, or a size out of bounds (ImageSizeAcceptable, and each
// side within the host's 16-bit image sizes).
bool DecodeWithOiio(FILE* file, const char* format, RgbaImage& image);

// Decodes the same first image as DecodeWithOiio as linear light (LoadLinearImageFile).
bool DecodeLinearWithOiio(FILE* file, const char* format, LinearImage& image);

// The byte that a linear light value becomes: clamped to 0..1, then encoded with the sRGB curve.
// The package's textures are 8-bit files that the viewer and the renderer read as display-encoded
// colour; values of a float texture (mostly albedo, 0..1) keep their look, and the few above
// white in a bright map clip rather than darken the whole image as a global operator (Reinhard)
// would.
uint8_t ToneMappedByte(float linear);

// The linear light of a display-encoded value in 0..1: the sRGB curve undone.
float SrgbToLinear(float encoded);
