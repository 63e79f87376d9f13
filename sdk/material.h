// Stand-in for the host's materials: what the exporter reads of them. Materials are told apart
// by class identifier; the Standard, V-Ray and multi/sub-object kinds are made by the New...
// functions below with the sub-texture slots, parameters and sub-materials of their kind.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/class_id.h"
#include "sdk/geom.h"
#include "sdk/texmap.h"

// A parameter's identifier within its block (not its index).
using ParamID = short;

struct ParamDef {
  ParamID ID = -1;
  std::wstring int_name;  // the internal name, independent of the host's language
};

// A material's block of named parameters: colours and numbers.
class IParamBlock2 {
 public:
  struct Param {
    ParamDef def;
    Color color;
    float number = 0;  // a float parameter's value
  };

  int NumParams() const { return static_cast<int>(params.size()); }
  // The identifier of the parameter at index, -1 when there is none.
  ParamID IndextoID(int index) const;
  // The definition of the parameter id; an empty definition (ID -1) when there is none.
  ParamDef& GetParamDef(ParamID id);
  // The colour value of the parameter id at time t; black when there is none.
  Color GetColor(ParamID id, TimeValue t = 0, int tabIndex = 0) const;
  // The float value of the parameter id at time t; 0 when there is none.
  float GetFloat(ParamID id, TimeValue t = 0, int tabIndex = 0) const;

  std::vector<Param> params;
};

class Mtl {
 public:
  Mtl(Class_ID classId, std::wstring materialName) : classID(classId), name(std::move(materialName)) {}
  virtual ~Mtl() = default;
  Mtl(const Mtl&) = delete;
  Mtl& operator=(const Mtl&) = delete;

  Class_ID ClassID() const { return classID; }
  const std::wstring& GetName() const { return name; }
  Color GetDiffuse(int mtlNum = 0, bool backFace = false) const;
  // 0 for an opaque material.
  virtual float GetXParency(int mtlNum = 0, bool backFace = false) const;

  int NumSubMtls() const { return static_cast<int>(subMaterials.size()); }
  Mtl* GetSubMtl(int i) const;

  // Sub-texture slots: their count, the name the host displays for slot i (in its language),
  // and the texture in slot i (nullptr when empty or out of range).
  int NumSubTexmaps() const { return static_cast<int>(slots.size()); }
  std::wstring GetSubTexmapSlotName(int i) const;
  Texmap* GetSubTexmap(int i) const;
  void SetSubTexmap(int i, Texmap* map);

  // Parameter block i, nullptr when the material has none.
  IParamBlock2* GetParamBlock(int i);

  struct TexmapSlot {
    std::wstring name;
    Texmap* map = nullptr;
  };

  Class_ID classID;
  std::wstring name;
  Color diffuse{0.5f, 0.5f, 0.5f};
  float transparency = 0;
  std::vector<Mtl*> subMaterials;  // slots in order; an empty slot is nullptr
  std::vector<TexmapSlot> slots;
  std::vector<IParamBlock2> paramBlocks;
};

// The Standard material: its opacity is a parameter of its own, and its transparency follows it.
class StdMat : public Mtl {
 public:
  explicit StdMat(std::wstring materialName);

  float GetOpacity(TimeValue t) const;
  void SetOpacity(float value, TimeValue t);
  // 1 - opacity.
  float GetXParency(int mtlNum = 0, bool backFace = false) const override;

  // The specular highlight: its colour, its level (1 is 100 in the host's dialog) and its
  // glossiness (0 to 1; 1 is a mirror-sharp highlight); the self-illumination colour.
  Color GetSpecular(int = 0, bool = false) const { return specular; }
  float GetShinStr(int = 0, bool = false) const { return specularLevel; }
  float GetShininess(int = 0, bool = false) const { return glossiness; }
  Color GetSelfIllumColor(int = 0, bool = false) const { return selfIllumination; }

  Color specular{0.9f, 0.9f, 0.9f};
  float specularLevel = 0;
  float glossiness = 0.1f;
  Color selfIllumination;

 private:
  float opacity = 1;
};

// Standard slot numbers: 1 "Diffuse Color", 6 "Opacity" (12 slots in all).
std::unique_ptr<StdMat> NewDefaultStdMat(std::wstring name = L"Material");
// A multi/sub-object material with slotCount empty sub-material slots and no texture slots.
std::unique_ptr<Mtl> NewDefaultMultiMtl(std::wstring name = L"Multimaterial", int slotCount = 10);
// A V-Ray material: slot 0 "Diffuse map", slot 16 "Opacity map" (17 slots); parameter block 0
// holds the colours "diffuse", "reflection" and "refraction" (black), whose identifiers differ
// from their indices as the plug-in's do, then "reflection_glossiness" and
// "refraction_glossiness" (1: sharp), "reflection_fresnel" (1: on, 0: off), "refraction_ior" (1.6), "refraction_fogColor" (white: no
// absorption), "refraction_fogMult" (1) and "selfIllumination" (black).
std::unique_ptr<Mtl> NewVRayMtl(std::wstring name = L"VRayMtl");
