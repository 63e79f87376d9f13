/*
 * Nodes with the same host object share one MeshRecord, which is found by a linear search of
 * context.meshes.
 */
#include "core/scene/mesh_resolution.h"

#include "core/scene/name_suffix.h"
#include "sdk/host.h"

void ResolveMesh(ExportNode& node, MeshContext& context) {
  Object* object = node.node->GetObjectRef();
  for (const auto& record : context.meshes) {
    if (record->hostObject == object) {
      node.mesh = record.get();
      return;
    }
  }

  auto record = std::make_unique<MeshRecord>();
  record->hostObject = object;
  // The mesh counter advances only when a record is made, and a null object gets an empty base
  // name.
  record->name = WithSuffix(object != nullptr ? object->GetObjectName() : L"", context.counters.mesh++);
  // Geometry is not built yet: the record stays without vertices or parts.
  node.mesh = record.get();
  context.meshes.push_back(std::move(record));
}
