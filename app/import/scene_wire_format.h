// The marks and sizes of the scene stream, shared by its writer and its reader.
#pragma once

#include <assimp/texture.h>

#include <cstdint>

namespace scene_wire {

constexpr char kMagic[8] = {'O', 'R', 'V', 'W', 'I', 'R', 'E', '1'};
constexpr uint32_t kScene = 1, kFailure = 2;
constexpr uint32_t kEnd = 0x21444E45;  // "END!": a stream cut anywhere before it is refused
constexpr uint32_t kMaxMessage = 4096;

// The bytes of an embedded image: a compressed file's length, or the texels of a raw one.
inline uint64_t TextureBytes(const aiTexture& texture) {
  return texture.mHeight == 0 ? texture.mWidth : uint64_t{texture.mWidth} * texture.mHeight * sizeof(aiTexel);
}

}  // namespace scene_wire
