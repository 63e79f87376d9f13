/*
 * Implements material and parameter-block lookups over plain fields and builds three kinds of
 * material: a standard one with twelve named map slots, a multi-material with a chosen number of
 * empty sub-material slots, and one with seventeen named map slots plus one parameter block of
 * defaults. Index lookups check their bounds and answer an index out of range with null, an empty
 * name, ID -1 or a zero value instead of failing.
 */
#include "sdk/material.h"

namespace {

// Each slot starts with its name and no map.
std::vector<Mtl::TexmapSlot> NamedSlots(std::initializer_list<const wchar_t*> names) {
  std::vector<Mtl::TexmapSlot> slots;
  for (const wchar_t* name : names) slots.push_back({name, nullptr});
  return slots;
}

}  // namespace

ParamID IParamBlock2::IndextoID(int index) const {
  return index >= 0 && index < NumParams() ? params[index].def.ID : ParamID(-1);
}

// An unknown ID returns one shared static definition, reset to defaults on each miss, so anything
// written to it is lost at the next miss.
ParamDef& IParamBlock2::GetParamDef(ParamID id) {
  for (Param& param : params) {
    if (param.def.ID == id) return param.def;
  }
  static ParamDef none;
  none = ParamDef{};
  return none;
}

// The first parameter with the ID answers; time and index are ignored, and a missing ID gives a
// default Color.
Color IParamBlock2::GetColor(ParamID id, TimeValue, int) const {
  for (const Param& param : params) {
    if (param.def.ID == id) return param.color;
  }
  return Color{};
}

// A missing ID gives 0, which cannot be told apart from a stored 0.
float IParamBlock2::GetFloat(ParamID id, TimeValue, int) const {
  for (const Param& param : params) {
    if (param.def.ID == id) return param.number;
  }
  return 0;
}

Color Mtl::GetDiffuse(int, bool) const { return diffuse; }
float Mtl::GetXParency(int, bool) const { return transparency; }

Mtl* Mtl::GetSubMtl(int i) const { return i >= 0 && i < NumSubMtls() ? subMaterials[i] : nullptr; }

std::wstring Mtl::GetSubTexmapSlotName(int i) const { return i >= 0 && i < NumSubTexmaps() ? slots[i].name : L""; }

Texmap* Mtl::GetSubTexmap(int i) const { return i >= 0 && i < NumSubTexmaps() ? slots[i].map : nullptr; }

void Mtl::SetSubTexmap(int i, Texmap* map) {
  if (i >= 0 && i < NumSubTexmaps()) slots[i].map = map;
}

IParamBlock2* Mtl::GetParamBlock(int i) {
  return i >= 0 && i < static_cast<int>(paramBlocks.size()) ? &paramBlocks[i] : nullptr;
}

StdMat::StdMat(std::wstring materialName) : Mtl(STANDARD_MATERIAL_CLASS_ID, std::move(materialName)) {
  slots = NamedSlots({L"Ambient Color", L"Diffuse Color", L"Specular Color", L"Specular Level", L"Glossiness",
                      L"Self-Illumination", L"Opacity", L"Filter Color", L"Bump", L"Reflection", L"Refraction",
                      L"Displacement"});
}

float StdMat::GetOpacity(TimeValue) const { return opacity; }
void StdMat::SetOpacity(float value, TimeValue) { opacity = value; }
// A standard material's transparency follows its opacity, not the base transparency field: opacity
// 0.25 gives 0.75.
float StdMat::GetXParency(int, bool) const { return 1.0f - opacity; }

std::unique_ptr<StdMat> NewDefaultStdMat(std::wstring name) { return std::make_unique<StdMat>(std::move(name)); }

std::unique_ptr<Mtl> NewDefaultMultiMtl(std::wstring name, int slotCount) {
  auto material = std::make_unique<Mtl>(MULTI_SUBOBJECT_CLASS_ID, std::move(name));
  // A count of zero or less gives no sub-material slots; each slot starts null.
  material->subMaterials.assign(static_cast<size_t>(slotCount > 0 ? slotCount : 0), nullptr);
  return material;
}

std::unique_ptr<Mtl> NewVRayMtl(std::wstring name) {
  auto material = std::make_unique<Mtl>(VRAY_MATERIAL_CLASS_ID, std::move(name));
  material->slots =
      NamedSlots({L"Diffuse map", L"Reflect map", L"Refract map", L"Bump map", L"Reflection glossiness map",
                  L"Refraction glossiness map", L"Displacement map", L"Environment map", L"Translucency map",
                  L"IOR map", L"Fresnel IOR map", L"Hilight glossiness map", L"Anisotropy map",
                  L"Anisotropy rotation map", L"Roughness map", L"Self-illumination map", L"Opacity map"});
  IParamBlock2 block;
  // Each entry holds an ID, a name, a colour and, for scalar settings, a number. Lookups scan by
  // ID, so IDs need not be contiguous or in order.
  block.params = {
      {{0, L"diffuse"}, Color{0.5f, 0.5f, 0.5f}},
      {{3, L"reflection"}, Color{}},
      {{12, L"refraction"}, Color{}},
      {{4, L"reflection_glossiness"}, Color{}, 1.0f},
      {{5, L"reflection_fresnel"}, Color{}, 1.0f},
      {{13, L"refraction_glossiness"}, Color{}, 1.0f},
      {{15, L"refraction_ior"}, Color{}, 1.6f},
      {{18, L"refraction_fogColor"}, Color{1, 1, 1}},
      {{19, L"refraction_fogMult"}, Color{}, 1.0f},
      {{40, L"selfIllumination"}, Color{}}};
  // The block becomes index 0, the only one GetParamBlock answers for this material.
  material->paramBlocks.push_back(std::move(block));
  return material;
}
