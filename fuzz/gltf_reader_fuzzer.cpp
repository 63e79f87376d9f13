// The glTF reader on any bytes, as a JSON text or a binary container: it makes a scene or
// refuses with a reason, never crashes, and the scene holds together: every face names vertices
// its mesh has, every mesh a material the scene has, every node meshes the scene has. An
// external buffer is read as the bytes after the first NUL (the JSON text ends there).
#include <assimp/scene.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/import/gltf_reader.h"
#include "fuzz/scene_soundness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool binary = size >= 4 && std::memcmp(data, "glTF", 4) == 0;
  const void* nul = binary ? nullptr : std::memchr(data, '\0', size);
  const size_t documentSize = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
  const std::vector<unsigned char> external(data + (nul != nullptr ? documentSize + 1 : size), data + size);
  GltfFileSource files = [&external](const std::string&, std::vector<unsigned char>* bytes) {
    *bytes = external;
    return !external.empty();
  };
  std::string error;
  ScenePointer scene = ParseGltf(data, documentSize, files, &error);
  if (scene == nullptr) {
    if (error.empty()) std::abort();
    return 0;
  }
  AbortUnlessSceneSound(*scene);
  return 0;
}
