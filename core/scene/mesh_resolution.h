// Which MeshRecord holds a node's geometry: the record of its host object when an earlier node
// made one, else a new record whose geometry is appended to "mesh.bin".
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "core/scene/scene_model.h"

struct MeshContext {
  std::vector<std::unique_ptr<MeshRecord>>& meshes;
  NameCounters& counters;
  FILE* buffer;  // "mesh.bin", open for appending
};

// Needs node.material and node.isMultiMaterial resolved: they decide texture coordinates and
// the split by material ID. Sets node.mesh.
void ResolveMesh(ExportNode& node, MeshContext& context);
