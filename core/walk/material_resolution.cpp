/*
 * Finds or creates the MaterialRecord a node points to. A linear search over the export's records
 * comes first. On a miss, a record is built and named with the material counter. ResolveTexture
 * gives it textures and SetShownLook gives it a shown colour and opacity. The record is then
 * appended to context.materials, which owns it, while the node keeps a raw pointer to it.
 */
#include "core/walk/material_resolution.h"

#include "core/host/host_time.h"
#include "core/host/material_reading.h"
#include "core/model/name_suffix.h"
#include "core/write/texture_export.h"
#include "sdk/host.h"

namespace {

const MaterialRecord* FindMaterial(const std::vector<std::unique_ptr<MaterialRecord>>& materials, Mtl* material,
                                   uint32_t wireColor, float visibility) {
  for (const auto& record : materials) {
    // Without a material, a record made for a material of the same wire colour and visibility
    // matches too: its hostMaterial is not looked at.
    bool match = material != nullptr ? record->hostMaterial == material
                                     : record->wireColor == wireColor && record->opacity == visibility;
    if (match) return record.get();
  }
  return nullptr;
}

// The colour and opacity the document shows for a record.
void SetShownLook(MaterialRecord& record) {
  if (record.hostMaterial != nullptr) {
    const MaterialLook look = ReadMaterialLook(record.hostMaterial);
    record.diffuse = look.diffuse;
    record.shownOpacity = look.opacity;
    return;
  }
  // Without a host material, the wire colour's bytes give the diffuse. For example, 0x0000FF (red
  // 255) becomes {1, 0, 0}, each byte divided by 255.
  const uint32_t c = record.wireColor;
  record.diffuse = {(c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f};
  record.shownOpacity = record.opacity;
}

}  // namespace

void ResolveMaterial(ExportNode& node, MaterialContext& context) {
  TimeValue now = CurrentTime();
  Mtl* material = node.node->GetMtl();
  uint32_t wireColor = static_cast<uint32_t>(node.node->GetWireColor());
  float visibility = node.node->GetVisibility(now);
  TextureContext textures{context.textures, context.counters, context.tempFolder, now};
  textures.encoder = context.textureEncoder;
  textures.step = context.step;
  // Set before the lookup, so a node that matches an existing record still gets its own flag.
  node.isMultiMaterial = material != nullptr && material->ClassID() == MULTI_SUBOBJECT_CLASS_ID;

  if (const MaterialRecord* found = FindMaterial(context.materials, material, wireColor, visibility)) {
    node.material = found;
    return;
  }

  auto record = std::make_unique<MaterialRecord>();
  record->hostMaterial = material;
  record->wireColor = wireColor;
  record->opacity = visibility;
  // The parent takes its number before any of its slots, so its suffix precedes theirs. A node
  // without material is named "Color" with the suffix.
  record->name = WithSuffix(material != nullptr ? material->GetName() : L"Color", context.counters.material++);

  if (node.isMultiMaterial) {
    for (int slot = 0; slot < material->NumSubMtls(); ++slot) {
      Mtl* sub = material->GetSubMtl(slot);
      if (sub == nullptr) continue;  // empty slots get no record and no number
      MaterialRecord subRecord;
      subRecord.hostMaterial = sub;
      subRecord.wireColor = wireColor;
      subRecord.opacity = visibility;
      // Each sub-record takes its own counter value as well as its slot index, so the same
      // sub-material in two slots still gets two distinct names.
      subRecord.name = WithSuffix(sub->GetName(), context.counters.material++, slot);
      ResolveTexture(sub, subRecord.opacity, subRecord, textures);
      SetShownLook(subRecord);
      record->subMaterials.emplace(static_cast<uint16_t>(slot), std::move(subRecord));
    }
  } else if (material != nullptr) {
    ResolveTexture(material, record->opacity, *record, textures);
  }
  SetShownLook(*record);
  node.material = record.get();
  context.materials.push_back(std::move(record));
  // The flag is only ever raised, never cleared, so one failed texture write stays recorded for
  // the rest of the walk.
  if (textures.writeFailed) context.textureWriteFailed = true;
}
