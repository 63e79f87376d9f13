// Which MeshRecord holds a node's geometry: the record of its host object when an earlier node
// made one, else a new record whose geometry is built and appended to "mesh.bin".
#pragma once

#include <memory>
#include <vector>

#include "core/host/render_mesh.h"
#include "core/model/mesh_input.h"
#include "core/model/scene_model.h"
#include "core/write/buffer_writer.h"

// Where a node's triangle mesh comes from; false when it has none.
using MeshReader = bool (*)(const ExportNode& node, MeshInput& mesh);

struct MeshContext {
  std::vector<std::unique_ptr<MeshRecord>>& meshes;
  NameCounters& counters;
  BufferWriter& buffer;                  // "mesh.bin", open
  MeshReader readMesh = ReadRenderMesh;  // the host's render mesh; tests give their own meshes
  // Set when the last new mesh did not fit the records' 32-bit byte counts (MeshBlocks::fits).
  bool meshTooLarge = false;
};

// Needs node.material and node.isMultiMaterial resolved: they decide texture coordinates and
// the split by material ID. Sets node.mesh. A new mesh is named after the host object with the
// mesh counter ("_%04d"), each part with the counter and its material ID ("_%04d_%04d"); the
// winding follows the node's transformation at the current time, and nodes that share the mesh
// later keep it.
void ResolveMesh(ExportNode& node, MeshContext& context);
