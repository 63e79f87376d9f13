// The host side of materials and textures: how a material is classified, its own opacity, its
// diffuse and mask textures, and a bitmap texture's file, image size and coordinate settings.
#pragma once

#include <optional>
#include <string>

#include "sdk/asset_paths.h"
#include "sdk/geom.h"
#include "sdk/texmap.h"

class Mtl;

enum class MaterialKind { MultiSubObject, VRay, Standard, Other };

// By class identifier; a missing material counts as Other.
MaterialKind ClassifyMaterial(Mtl* material);
bool IsBitmapTexture(Texmap* texture);

// The material's own opacity at time t: a Standard material's opacity; for a V-Ray material
// 1 - ((g + r) + b) / 3 of its "refraction" colour (parameter block 0, table index 0), in
// 32-bit arithmetic. None for the other kinds, and for a V-Ray material without a parameter
// whose internal name is exactly "refraction".
std::optional<float> ReadOwnOpacity(Mtl* material, MaterialKind kind, TimeValue t);

// What the scene document shows of a material: its diffuse colour and its opacity, 1 minus its
// transparency (both asked for sub-material 0, front faces).
struct MaterialLook {
  Point3 diffuse;
  float opacity;
};
MaterialLook ReadMaterialLook(Mtl* material);

// The diffuse and mask textures of a material, each possibly nullptr.
struct MaterialMaps {
  Texmap* diffuse = nullptr;
  Texmap* mask = nullptr;
};

// Slot numbers and the required diffuse slot name by kind: V-Ray 0 "Diffuse map" and mask 16;
// every other kind 1 "Diffuse Color" and mask 6; a multi/sub-object material has none. The
// diffuse texture is nullptr unless the material has at least two slots and the diffuse slot's
// displayed name equals the required one exactly (a host in another language names it
// otherwise, and so do material types whose slot 1 is something else).
MaterialMaps ReadMaterialMaps(Mtl* material, MaterialKind kind);

// The bitmap texture's map file after the host's path resolution for bitmaps: the full path of the
// file found, or the name as stored when the host cannot find it (found false; searched says
// where the host looked).
struct ResolvedBitmap {
  std::wstring path;
  bool found = false;
  AssetSearch searched;
};
ResolvedBitmap ResolveBitmapPath(BitmapTex* texture);

struct ImageSize {
  int width = 0;
  int height = 0;
};

// The size of the texture's loaded image at time t; 0 x 0 without image.
ImageSize ReadImageSize(BitmapTex* texture, TimeValue t);

// U offset, V offset, U tiling, V tiling of the texture's coordinate generator at time t.
struct UvTransform {
  float values[4] = {0, 0, 1, 1};
};
UvTransform ReadUvTransform(BitmapTex* texture, TimeValue t);
