/*
 * Finds or creates the MeshRecord a node points to, keyed by host object identity. A new record's
 * geometry is read through context.readMesh and built into context.buffer. It is built either as
 * one whole mesh or, for a multi-material node, as parts split by material ID. The resulting
 * counts are then copied into the record or its parts.
 */
#include "core/walk/mesh_resolution.h"

#include "core/host/host_time.h"
#include "core/model/name_suffix.h"
#include "core/write/mesh_builder.h"
#include "sdk/host.h"

namespace {

// A part carries texture coordinates when the sub-material in the slot of its material ID (the
// ID itself, no mapping) has a texture.
bool PartHasTexture(const MaterialRecord* material, uint16_t materialId) {
  if (material == nullptr) return false;
  auto sub = material->subMaterials.find(materialId);
  return sub != material->subMaterials.end() && !sub->second.textureKey.empty();
}

void AssignBlocks(MeshRecord& record, const MeshBlocks& blocks) {
  record.vertexCount = blocks.vertexCount;
  record.vertexBytes = blocks.vertexBytes;
  record.indexBytes = blocks.indexBytes;
}

}  // namespace

void ResolveMesh(ExportNode& node, MeshContext& context) {
  Object* object = node.node->GetObjectRef();
  for (const auto& record : context.meshes) {
    // A null object also matches an earlier record whose object was null, so nodes without an
    // object share one record.
    if (record->hostObject == object) {
      node.mesh = record.get();
      return;
    }
  }

  const std::wstring objectName = object != nullptr ? object->GetObjectName() : L"";
  auto record = std::make_unique<MeshRecord>();
  record->hostObject = object;
  record->name = WithSuffix(objectName, context.counters.mesh++);

  TimeValue now = CurrentTime();
  const bool mirrored = IsMirrored(node.node->GetObjTMAfterWSM(now));
  MeshInput input;
  // With no reader or no mesh, the record keeps zero counts and no parts, but it is still numbered
  // and stored.
  const bool hasMesh = context.readMesh != nullptr && context.readMesh(node, input);

  if (!node.isMultiMaterial) {
    WholeMeshOptions options;
    options.mirrored = mirrored;
    // Texture coordinates depend only on whether the material has a texture key. A mesh with no
    // texture vertices then gets zero coordinates from the builder.
    options.hasTexCoords = node.material != nullptr && !node.material->textureKey.empty();
    record->hasTexCoords = options.hasTexCoords;
    if (hasMesh) {
      const MeshBlocks blocks = BuildWholeMesh(input, options, context.buffer);
      if (!blocks.fits) context.meshTooLarge = true;
      AssignBlocks(*record, blocks);
    }
  } else if (hasMesh) {
    SplitMeshOptions options;
    options.mirrored = mirrored;
    const MaterialRecord* material = node.material;
    options.partHasTexCoords = [material](uint16_t id) { return PartHasTexture(material, id); };
    for (const MeshPartBlocks& built : BuildSplitMesh(input, options, context.buffer)) {
      // An oversized part still becomes a record, with zero counts from BlocksOf. Only the flag
      // records the overflow.
      if (!built.blocks.fits) context.meshTooLarge = true;
      MeshRecord part;
      part.hostObject = object;
      part.name = WithSuffix(objectName, context.counters.mesh++, built.materialId);
      part.hasTexCoords = built.hasTexCoords;
      part.materialId = built.materialId;
      AssignBlocks(part, built.blocks);
      record->parts.push_back(std::move(part));
    }
  }
  node.mesh = record.get();
  context.meshes.push_back(std::move(record));
}
