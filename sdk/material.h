// Stand-in for the host's materials and textures: what the exporter reads of them.
#pragma once

#include <string>
#include <vector>

#include "sdk/geom.h"

struct Class_ID {
  unsigned long a = 0, b = 0;
  constexpr bool operator==(const Class_ID& o) const { return a == o.a && b == o.b; }
  constexpr bool operator!=(const Class_ID& o) const { return !(*this == o); }
};

// Class identifiers of the materials and textures the exporter tells apart.
constexpr Class_ID MULTI_SUBOBJECT_CLASS_ID{0x200, 0};
constexpr Class_ID STANDARD_MATERIAL_CLASS_ID{2, 0};
constexpr Class_ID VRAY_MATERIAL_CLASS_ID{0x37BF3F2F, 0x7034695C};
constexpr Class_ID BITMAP_TEXTURE_CLASS_ID{0x240, 0};

class Mtl {
 public:
  Mtl(Class_ID classId, std::wstring materialName) : classID(classId), name(std::move(materialName)) {}
  virtual ~Mtl() = default;

  Class_ID ClassID() const { return classID; }
  const std::wstring& GetName() const { return name; }
  Color GetDiffuse(int mtlNum = 0, bool backFace = false) const;
  float GetXParency(int mtlNum = 0, bool backFace = false) const;
  int NumSubMtls() const { return static_cast<int>(subMaterials.size()); }
  Mtl* GetSubMtl(int i) const { return subMaterials[i]; }

  Class_ID classID;
  std::wstring name;
  Color diffuse{0.5f, 0.5f, 0.5f};
  float transparency = 0;
  std::vector<Mtl*> subMaterials;  // slots in order; an empty slot is nullptr
};

