// Materials and textures as the renderer reads them: one record per host material (and node
// visibility), its diffuse colour or map, its opacity and mask, each texture's image once.
#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "host/render/render_parts.h"
#include "sdk/bitmap.h"
#include "sdk/material.h"

namespace {

// Drawn textures are sampled from an image of this size: the stand-in's procedural maps are
// flat colours, checkers and gradients, which lose nothing at 512 and cost a quarter of 1024.
constexpr int kDrawnTextureSize = 512;

// The host's bump amount of a new material (30 of 100): a black-to-white step over one texel
// leans the normal by about 17 degrees.
constexpr float kBumpAmount = 0.3f;

// The diffuse, mask and bump slots by the names the host shows, as the export finds them.
struct MapSlots {
  int diffuse = -1, mask = -1, bump = -1;
};
MapSlots SlotsOf(Mtl* material) {
  const bool vray = material->ClassID() == VRAY_MATERIAL_CLASS_ID;
  const int diffuse = vray ? 0 : 1;
  const int mask = vray ? 16 : 6;
  const int bump = vray ? 3 : 8;
  MapSlots slots;
  if (material->NumSubTexmaps() < 2) return slots;
  if (material->GetSubTexmapSlotName(diffuse) != (vray ? L"Diffuse map" : L"Diffuse Color")) return slots;
  if (material->GetSubTexmap(diffuse) != nullptr) slots.diffuse = diffuse;
  if (mask < material->NumSubTexmaps() && material->GetSubTexmap(mask) != nullptr) slots.mask = mask;
  if (bump < material->NumSubTexmaps() && material->GetSubTexmap(bump) != nullptr &&
      material->GetSubTexmapSlotName(bump) == (vray ? L"Bump map" : L"Bump")) {
    slots.bump = bump;
  }
  return slots;
}

bool CopyPixels(Bitmap* bitmap, TextureImage* image) {
  image->width = bitmap->Width();
  image->height = bitmap->Height();
  if (image->width <= 0 || image->height <= 0) return false;
  image->rgb.resize(size_t(image->width) * image->height * 3);
  std::vector<BMM_Color_fl> row(static_cast<size_t>(image->width));
  auto byte = [](float c) { return static_cast<uint8_t>(std::clamp(c * 255.0f + 0.5f, 0.0f, 255.0f)); };
  for (int y = 0; y < image->height; ++y) {
    bitmap->GetPixels(0, y, image->width, row.data());
    uint8_t* out = &image->rgb[size_t(y) * image->width * 3];
    for (int x = 0; x < image->width; ++x) {
      out[x * 3] = byte(row[x].r);
      out[x * 3 + 1] = byte(row[x].g);
      out[x * 3 + 2] = byte(row[x].b);
    }
  }
  return true;
}

}  // namespace

uint32_t MaterialTable::ForColor(Color color, float opacity) {
  SurfaceMaterial m;
  m.diffuse = Linear(color, gamma_);
  m.opacity = opacity;
  data_.materials.push_back(m);
  return static_cast<uint32_t>(data_.materials.size() - 1);
}

uint32_t MaterialTable::ForMaterial(Mtl* material, float visibility) {
  const auto key = std::make_pair(material, visibility);
  auto known = materialIndex_.find(key);
  if (known != materialIndex_.end()) return known->second;
  SurfaceMaterial m;
  m.diffuse = Linear(material->GetDiffuse(0, false), gamma_);
  m.opacity = std::min(visibility, std::clamp(OwnOpacity(material), 0.0f, 1.0f));
  m.cutout = m.opacity;
  ReadLobes(material, visibility, &m);
  const MapSlots slots = SlotsOf(material);
  if (slots.diffuse >= 0) m.diffuseMap = TextureIndex(material->GetSubTexmap(slots.diffuse));
  if (slots.mask >= 0) m.maskMap = TextureIndex(material->GetSubTexmap(slots.mask));
  if (slots.bump >= 0) {
    m.bumpMap = TextureIndex(material->GetSubTexmap(slots.bump));
    m.bumpAmount = m.bumpMap >= 0 ? kBumpAmount : 0;
  }
  data_.materials.push_back(m);
  const auto index = static_cast<uint32_t>(data_.materials.size() - 1);
  materialIndex_[key] = index;
  return index;
}

namespace {

// Glossiness (1 sharp, 0 dull) as GGX roughness: squared, so that the upper half of the
// glossiness range, where artists tune highlights, spreads over the sharp end of roughness.
float AlphaOf(float glossiness) {
  const float rough = 1 - std::clamp(glossiness, 0.0f, 1.0f);
  return rough * rough;
}

}  // namespace

// The lobes the path tracer adds: a Standard's specular highlight and self-illumination; a V-Ray
// material's reflection, refraction (with its fog as absorption) and self-illumination, its
// refraction then a lobe and no longer opacity.
void MaterialTable::ReadLobes(Mtl* material, float visibility, SurfaceMaterial* m) {
  if (auto* standard = dynamic_cast<StdMat*>(material)) {
    const Color specular = Linear(standard->GetSpecular(), gamma_);
    const float level = std::clamp(standard->GetShinStr(), 0.0f, 1.0f);
    m->specular = {specular.r * level, specular.g * level, specular.b * level};
    m->specularAlpha = AlphaOf(standard->GetShininess());
    m->emission = Linear(standard->GetSelfIllumColor(), gamma_);
    return;
  }
  if (material->ClassID() != VRAY_MATERIAL_CLASS_ID) return;
  IParamBlock2* block = material->GetParamBlock(0);
  if (block == nullptr) return;
  Color fog{1, 1, 1};
  float fogMultiplier = 1;
  bool refracts = false;
  for (int i = 0; i < block->NumParams(); ++i) {
    const ParamID id = block->IndextoID(i);
    const std::wstring& name = block->GetParamDef(id).int_name;
    if (name == L"reflection") m->specular = Linear(block->GetColor(id, now_), gamma_);
    if (name == L"reflection_glossiness") m->specularAlpha = AlphaOf(block->GetFloat(id, now_));
    if (name == L"refraction") {
      m->refraction = Linear(block->GetColor(id, now_), gamma_);
      refracts = true;
    }
    if (name == L"reflection_fresnel") m->fresnel = block->GetFloat(id, now_) != 0;
    if (name == L"refraction_glossiness") m->refractionAlpha = AlphaOf(block->GetFloat(id, now_));
    if (name == L"refraction_ior") m->ior = std::clamp(block->GetFloat(id, now_), 1.0f, 10.0f);
    if (name == L"refraction_fogColor") fog = Linear(block->GetColor(id, now_), gamma_);
    if (name == L"refraction_fogMult") fogMultiplier = std::max(0.0f, block->GetFloat(id, now_));
    if (name == L"selfIllumination") m->emission = Linear(block->GetColor(id, now_), gamma_);
  }
  // The fog colour is what is left of white light after one system unit inside.
  auto coefficient = [fogMultiplier](float c) { return -std::log(std::clamp(c, 1e-4f, 1.0f)) * fogMultiplier; };
  m->absorption = {coefficient(fog.r), coefficient(fog.g), coefficient(fog.b)};
  if (refracts) m->cutout = visibility;
}

// A Standard material's opacity; a V-Ray material's from the mean of its refraction colour;
// otherwise 1 - the material's transparency.
float MaterialTable::OwnOpacity(Mtl* material) {
  if (auto* standard = dynamic_cast<StdMat*>(material)) return standard->GetOpacity(now_);
  if (material->ClassID() == VRAY_MATERIAL_CLASS_ID) {
    if (IParamBlock2* block = material->GetParamBlock(0)) {
      for (int i = 0; i < block->NumParams(); ++i) {
        const ParamID id = block->IndextoID(i);
        if (block->GetParamDef(id).int_name != L"refraction") continue;
        const Color c = block->GetColor(id, now_, 0);
        return 1.0f - (c.r + c.g + c.b) / 3.0f;
      }
    }
  }
  return 1.0f - material->GetXParency(0, false);
}

int MaterialTable::TextureIndex(Texmap* map) {
  auto known = textureIndex_.find(map);
  if (known != textureIndex_.end()) return known->second;
  TextureImage image;
  // Another plug-in could report the bitmap texture's identifier without being one.
  auto* bitmap = map->ClassID() == BITMAP_TEXTURE_CLASS_ID ? dynamic_cast<BitmapTex*>(map) : nullptr;
  const bool made = bitmap != nullptr ? ReadBitmap(bitmap, &image) : DrawTexture(map, &image);
  int index = -1;
  if (made) {
    data_.textures.push_back(std::move(image));
    index = static_cast<int>(data_.textures.size() - 1);
  } else {
    data_.listener.push_back("Render: texture \"" + WideToUtf8(map->GetName()) +
                             "\" has no image; its material's colour is used");
  }
  textureIndex_[map] = index;
  return index;
}

bool MaterialTable::ReadBitmap(BitmapTex* texture, TextureImage* image) {
  Bitmap* bitmap = texture->GetBitmap(now_);
  if (bitmap == nullptr || !CopyPixels(bitmap, image)) return false;
  const StdUVGen* uv = texture->GetTheUVGen();
  image->uOffset = uv->GetUOffs(now_);
  image->vOffset = uv->GetVOffs(now_);
  image->uTiling = uv->GetUScl(now_);
  image->vTiling = uv->GetVScl(now_);
  return true;
}

// A procedural texture draws itself into an image of the host's, as the export renders it.
bool MaterialTable::DrawTexture(Texmap* map, TextureImage* image) {
  BitmapInfo info;
  info.SetType(BMM_TRUE_32);
  info.SetWidth(kDrawnTextureSize);
  info.SetHeight(kDrawnTextureSize);
  Bitmap* bitmap = TheManager->Create(&info);
  if (bitmap == nullptr) return false;
  map->RenderBitmap(now_, bitmap, 1.0f, false);
  const bool copied = CopyPixels(bitmap, image);
  bitmap->DeleteThis();
  return copied;
}
