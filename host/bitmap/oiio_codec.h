// The entry points of the module that decodes bitmaps through OpenImageIO
// (liborvane_oiio_codec.so, beside liborvane_host.so), shared by the module and its loader.
#pragma once

#include <cstdio>

#include "sdk/image_files.h"

// What DecodeWithOiio (host/bitmap/oiio_images.h) does, once the module is loaded.
extern "C" bool OrvaneDecodeWithOiio(FILE* file, const char* format, RgbaImage* image);
// What DecodeLinearWithOiio does.
extern "C" bool OrvaneDecodeLinearWithOiio(FILE* file, const char* format, LinearImage* image);
using DecodeWithOiioEntry = decltype(&OrvaneDecodeWithOiio);
using DecodeLinearWithOiioEntry = decltype(&OrvaneDecodeLinearWithOiio);
constexpr const char* kOiioCodecEntry = "OrvaneDecodeWithOiio";
constexpr const char* kOiioLinearCodecEntry = "OrvaneDecodeLinearWithOiio";
constexpr const char* kOiioCodecModule = "liborvane_oiio_codec.so";
