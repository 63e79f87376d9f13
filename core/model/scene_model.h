// The records one scene export builds while it walks the host scene, and from which
// "mesh.bin", "main.m3d" and the package archive are written.
// Host elements are referenced by pointer and compared by identity only; nothing here owns them.
// The walk also copies into the records everything the document shows (colours, placements,
// views, the scene's name), so that the writers need the records alone, never the host.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sdk/geom.h"

class INode;
class Mtl;
class Object;

struct MaterialRecord {
  Mtl* hostMaterial = nullptr;          // nullptr for a wire-colour material
  uint32_t wireColor = 0;               // of the node that created the record: red bits 0-7, green 8-15, blue 16-23
  float opacity = 1;                    // node visibility lowered by the material's own opacity
  std::wstring name;                    // unique within the export by its counter suffix
  std::wstring textureKey;              // key of the diffuse texture; empty when there is none
  float uvTransform[4] = {0, 0, 1, 1};  // U offset, V offset, U tiling, V tiling
  // What the document shows: the host material's diffuse colour and opacity (1 - its
  // transparency), or the wire colour as bytes over 255 with the record's opacity.
  Point3 diffuse{0, 0, 0};
  float shownOpacity = 1;
  // Multi/sub-object materials: one record per slot that holds a material, by slot index.
  std::map<uint16_t, MaterialRecord> subMaterials;
};

struct MeshRecord {
  Object* hostObject = nullptr;  // nodes that reference the same object share the record
  std::wstring name;
  int32_t vertexBytes = 0;
  int32_t indexBytes = 0;
  int32_t vertexCount = 0;  // selects the index width
  bool hasTexCoords = false;
  uint16_t materialId = 0;  // of a part; 0 for a whole mesh
  // A mesh split by material ID holds its geometry only in its parts, ascending by materialId.
  std::vector<MeshRecord> parts;
};

struct TextureEntry {
  std::wstring key;          // "texture_NNNN"
  std::wstring uri;          // file name inside the package
  std::wstring sourcePath;   // resolved bitmap path: the identity by which materials share it
  std::wstring packagePath;  // the file that is packed under uri
};

struct ExportNode {
  int32_t renderMeshIndex = -1;  // -1: the object's only render mesh; else its index among several
  INode* node = nullptr;
  bool isMultiMaterial = false;
  // Into SceneRecords::materials and ::meshes: valid while the records that hold the node live.
  const MaterialRecord* material = nullptr;
  const MeshRecord* mesh = nullptr;
  std::wstring name;  // the host node's name
  Matrix3 transform;  // the node's object transformation at the walk's time
};

// One named view of the document, from a camera node or the active viewport.
struct CameraView {
  std::wstring name;  // node name (or "DefaultCamera") + "_%04d" of the view counter
  Point3 eye;         // world position
  Point3 view;        // normalised world direction
  float fov;          // degrees
  float distance;     // target distance, or the viewport's focal distance
};

// Everything one export knows of the scene once the walk is done: what the writers of
// "main.m3d" and of the archive read. The five lists keep the order of creation.
struct SceneRecords {
  std::vector<TextureEntry> textures;
  std::vector<std::unique_ptr<MaterialRecord>> materials;
  std::vector<std::unique_ptr<MeshRecord>> meshes;
  std::vector<ExportNode> nodes;
  std::vector<INode*> cameras;
  std::vector<CameraView> views;  // read from cameras (or the viewport) at the walk's time
  std::wstring sourceName;        // the scene file's name, as the document's "source"
};

// Counters of one scene walk; each new name takes the current value and increments it.
struct NameCounters {
  int material = 0;
  int mesh = 0;
  int texture = 0;
};
