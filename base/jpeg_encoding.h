// A JPEG of 8-bit RGBX rows, in memory. The host's bitmap writer and the plug-in's texture encoder
// both make their JPEGs here, so a texture's bytes do not depend on which of them encoded it.
#pragma once

#include <cstdint>
#include <string>

// rows: height rows of width pixels, four bytes each, the fourth skipped (RGBA's alpha). A
// baseline JPEG of the given quality (1-100) into bytes; false when libjpeg fails.
bool EncodeRgbxJpeg(uint8_t* const* rows, int width, int height, int quality, std::string& bytes);
