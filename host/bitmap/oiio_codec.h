// The entry point of the module that decodes bitmaps through OpenImageIO
// (liborvane_oiio_codec.so, beside liborvane_host.so), shared by the module and its loader.
#pragma once

#include <cstdio>

#include "sdk/image_files.h"

// What DecodeWithOiio (host/bitmap/oiio_images.h) does, once the module is loaded.
extern "C" bool OrvaneDecodeWithOiio(FILE* file, const char* format, RgbaImage* image);
using DecodeWithOiioEntry = decltype(&OrvaneDecodeWithOiio);
constexpr const char* kOiioCodecEntry = "OrvaneDecodeWithOiio";
constexpr const char* kOiioCodecModule = "liborvane_oiio_codec.so";
