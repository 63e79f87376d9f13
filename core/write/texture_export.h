// The diffuse texture of one material: the material's own opacity, whether it is transparent,
// which texture it shows, and how that texture's image gets into the package (the source file
// unchanged, re-encoded as JPEG or PNG, or rendered) under which key and file name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/scene_model.h"

class Mtl;
class TextureEncoder;

struct TextureContext {
  std::vector<TextureEntry>& textures;
  NameCounters& counters;    // the texture counter numbers new entries
  std::wstring tempFolder;   // where re-encoded and rendered images are written, ending in a separator
  int time = 0;              // the host's current time
  bool writeFailed = false;  // set when an image file could not be written
  // With an encoder, re-encoded bitmaps are read out of the host here and encoded and written on
  // its worker, tagged with step; without, the host writes them before ResolveTexture returns.
  TextureEncoder* encoder = nullptr;
  unsigned step = 0;
};

// A material is transparent for the texture decision below this opacity (32-bit comparison).
constexpr float kOpaqueFrom = 0.99f;

// Lowers opacity to the material's own opacity when that is lower, then decides the diffuse
// texture: sets record.textureKey (empty without texture) and record.uvTransform, appending a
// new TextureEntry and writing its file when the texture's image is not yet in the package.
void ResolveTexture(Mtl* material, float& opacity, MaterialRecord& record, TextureContext& context);

enum class TexturePackaging {
  Unchanged,  // the source file itself, under the key and its own extension
  Jpeg,       // re-encoded at the power-of-two size as "<key>.jpg"
  Png,        // re-encoded at the power-of-two size as "<key>.png", with alpha
};

// The smallest power of two not below size; 0 stays 0.
uint32_t PowerOfTwoAtLeast(uint32_t size);

// Unchanged when the image's sides are already powers of two, the extension is exactly ".jpg",
// ".png" or ".jpeg" (lower case: the test is case-sensitive) and there is no mask; else JPEG
// when there is no mask and the material is opaque; else PNG.
TexturePackaging ChoosePackaging(uint32_t width, uint32_t height, const std::wstring& extension, bool hasMask,
                                 bool transparent);
