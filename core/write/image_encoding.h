// Texture images encoded into bytes, without the host: the same JPEG and PNG files the host's
// bitmap writers make of an 8-bit RGBA image (JPEG at the host's quality, alpha dropped; PNG as
// 8-bit colour with alpha, not interlaced, at the host's compression level), so that a package
// is the same whether its textures were written by the host or encoded here. Pure work: safe to
// run on any thread.
#pragma once

#include <cstdint>
#include <string>

#include "core/model/texture_image.h"

enum class TextureFormat { Jpeg, Png };

// False (bytes left empty) for an empty image or one whose pixels do not fill width x height.
bool EncodeTextureImage(const TextureImage& image, TextureFormat format, std::string& bytes);
