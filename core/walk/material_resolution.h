// Which MaterialRecord stands for a node's material: matched by host material, or for a node
// without material by wire colour and visibility; created with its sub-materials otherwise.
#pragma once

#include <memory>
#include <vector>

#include "core/model/scene_model.h"

class TextureEncoder;

struct MaterialContext {
  std::vector<std::unique_ptr<MaterialRecord>>& materials;
  std::vector<TextureEntry>& textures;
  NameCounters& counters;
  std::wstring tempFolder;                   // where re-encoded and rendered textures are written
  bool textureWriteFailed = false;           // set when a texture file could not be written
  TextureEncoder* textureEncoder = nullptr;  // see TextureContext
  unsigned step = 0;                         // the walk's step, tagging the encoder's jobs
};

// Sets node.isMultiMaterial and node.material.
void ResolveMaterial(ExportNode& node, MaterialContext& context);
