/*
 * Reads from host materials and textures what the export needs. ClassifyMaterial sorts a material
 * by its class identifier, and that kind then decides how ReadOwnOpacity and ReadMaterialMaps read
 * it. The bitmap helpers give a texture's resolved file, the size of its loaded image and its
 * coordinate offsets and tiling.
 */
#include "core/host/material_reading.h"

#include "sdk/asset_paths.h"
#include "sdk/bitmap.h"
#include "sdk/material.h"

namespace {

// The parameter of block 0 whose internal name is exactly "refraction", by identifier.
std::optional<ParamID> FindRefraction(IParamBlock2& block) {
  // The loop goes by index but returns the identifier, because calls on the block take
  // identifiers; the first parameter whose name matches exactly wins.
  for (int i = 0; i < block.NumParams(); ++i) {
    ParamID id = block.IndextoID(i);
    if (block.GetParamDef(id).int_name == L"refraction") return id;
  }
  return std::nullopt;
}

struct SlotRule {
  int diffuseSlot;
  const wchar_t* diffuseName;
  int maskSlot;
};

}  // namespace

MaterialKind ClassifyMaterial(Mtl* material) {
  if (material == nullptr) return MaterialKind::Other;
  Class_ID id = material->ClassID();
  if (id == MULTI_SUBOBJECT_CLASS_ID) return MaterialKind::MultiSubObject;
  if (id == VRAY_MATERIAL_CLASS_ID) return MaterialKind::VRay;
  if (id == STANDARD_MATERIAL_CLASS_ID) return MaterialKind::Standard;
  return MaterialKind::Other;
}

bool IsBitmapTexture(Texmap* texture) { return texture != nullptr && texture->ClassID() == BITMAP_TEXTURE_CLASS_ID; }

MaterialLook ReadMaterialLook(Mtl* material) {
  const Color color = material->GetDiffuse(0, false);
  // The opacity is the complement of transparency: a transparency of 0.25 gives an opacity of
  // 0.75.
  return MaterialLook{{color.r, color.g, color.b}, 1.0f - material->GetXParency(0, false)};
}

std::optional<float> ReadOwnOpacity(Mtl* material, MaterialKind kind, TimeValue t) {
  if (kind == MaterialKind::Standard) {
    // Another plug-in could report the Standard identifier without being one: no opacity then.
    auto* standard = dynamic_cast<StdMat*>(material);
    if (standard == nullptr) return std::nullopt;
    return standard->GetOpacity(t);
  }
  if (kind == MaterialKind::VRay) {
    IParamBlock2* block = material->GetParamBlock(0);
    if (block == nullptr) return std::nullopt;
    std::optional<ParamID> refraction = FindRefraction(*block);
    if (!refraction) return std::nullopt;
    // A white refraction colour (1,1,1) gives opacity 0 and black gives 1; the colour
    // (0.3,0.6,0.9) gives 1 - 1.8/3 = 0.4.
    Color c = block->GetColor(*refraction, t, 0);
    // The order of the sums is the host's: (g + r) + b, in 32-bit floats.
    return 1.0f - ((c.g + c.r) + c.b) / 3.0f;
  }
  return std::nullopt;
}

MaterialMaps ReadMaterialMaps(Mtl* material, MaterialKind kind) {
  // A missing or multi/sub-object material gives both textures as nullptr.
  if (material == nullptr || kind == MaterialKind::MultiSubObject) return {};
  const SlotRule rule = kind == MaterialKind::VRay ? SlotRule{0, L"Diffuse map", 16} : SlotRule{1, L"Diffuse Color", 6};
  // Requiring two slots for every kind keeps the diffuse slot, 0 or 1, in range.
  if (material->NumSubTexmaps() < 2) return {};
  // If the name does not match, empty maps are returned, so the mask is dropped as well even when
  // its slot exists.
  if (material->GetSubTexmapSlotName(rule.diffuseSlot) != rule.diffuseName) return {};
  MaterialMaps maps;
  maps.diffuse = material->GetSubTexmap(rule.diffuseSlot);
  // A material with fewer slots than the mask's number simply has no mask.
  if (rule.maskSlot < material->NumSubTexmaps()) maps.mask = material->GetSubTexmap(rule.maskSlot);
  return maps;
}

ResolvedBitmap ResolveBitmapPath(BitmapTex* texture) {
  MaxSDK::Util::Path path(texture->GetMapName());
  IFileResolutionManager* resolver = IFileResolutionManager::GetInstance();
  ResolvedBitmap resolved;
  // The result is not found when the stored name is not a legal path, when there is no resolver,
  // or when the lookup fails. On success the path holds the full file path that GetString then
  // returns.
  resolved.found =
      path.IsLegal() && resolver != nullptr && resolver->GetFullFilePath(path, MaxSDK::AssetManagement::kBitmapAsset);
  resolved.path = path.GetString();
  if (!resolved.found) resolved.searched = AssetSearchFor(resolved.path);
  return resolved;
}

ImageSize ReadImageSize(BitmapTex* texture, TimeValue t) {
  Bitmap* image = texture->GetBitmap(t);
  // A texture whose image is not loaded reports 0 x 0, which the bitmap writers turn into NoImage.
  if (image == nullptr) return {};
  // The host reports image sizes as 16-bit values.
  return {static_cast<uint16_t>(image->Width()), static_cast<uint16_t>(image->Height())};
}

UvTransform ReadUvTransform(BitmapTex* texture, TimeValue t) {
  StdUVGen* uv = texture->GetTheUVGen();
  return {{uv->GetUOffs(t), uv->GetVOffs(t), uv->GetUScl(t), uv->GetVScl(t)}};
}
