// The scene stream on any bytes, as the host reads it from the importing child: a child that a
// hostile file took over could write anything, so the reader must refuse or rebuild a sound scene
// and never allocate past its budget.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/import/scene_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t next = 0;
  std::string error;
  ScenePointer scene = ReadSceneWire(
      [&](void* out, size_t wanted) {
        if (wanted > size - next) return false;
        std::memcpy(out, data + next, wanted);
        next += wanted;
        return true;
      },
      uint64_t{64} << 20, &error);
  if (scene == nullptr && error.empty()) std::abort();
  return 0;
}
