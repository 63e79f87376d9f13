// PNG files written as the host's PNG output settings (pngio) ask: colour type, depth, alpha
// and interlacing. The bitmap facilities of the script engine save through it.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/render_settings.h"

// Writes width x height RGBA pixels (8 bits each, rows top to bottom). "true24" is 8-bit RGB,
// "true48" 16-bit RGB, "gray8"/"gray16" grey levels (Rec. 601 luminance); "paletted" is
// written as "true24" (no quantiser here). alpha adds the alpha channel; interlaced uses
// Adam7. False when the file cannot be written or the image is empty.
bool WritePngFile(const std::wstring& path, int width, int height, const uint8_t* rgba,
                  const PngOutputSettings& settings);
