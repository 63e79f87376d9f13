// The OBJ reader on any bytes: it makes a scene or refuses with a reason, never crashes, and every
// face of the scene names vertices the mesh has. The bytes up to the first NUL are the OBJ text,
// the rest the material library that any "mtllib" reads.
#include <assimp/scene.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/import/obj_reader.h"
#include "fuzz/scene_soundness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const void* nul = std::memchr(text, '\0', size);
  const size_t objSize = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size;
  const std::string mtl = nul != nullptr ? std::string(text + objSize + 1, size - objSize - 1) : std::string();
  MtlSource library = [&mtl](const std::string&, std::string* out) {
    *out = mtl;
    return true;
  };
  std::string error;
  ScenePointer scene = ParseObjText(text, objSize, "fuzz.obj", library, &error);
  if (scene == nullptr) {
    if (error.empty()) std::abort();
    return 0;
  }
  AbortUnlessSceneSound(*scene);
  return 0;
}
