// The records one scene export builds while it walks the host scene, and from which
// "mesh.bin", "main.m3d" and the package archive are written.
// Host elements are referenced by pointer and compared by identity only; nothing here owns them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class INode;
class Mtl;
class Object;

struct MaterialRecord {
  Mtl* hostMaterial = nullptr;  // nullptr for a wire-colour material
  uint32_t wireColor = 0;       // of the node that created the record: red bits 0-7, green 8-15, blue 16-23
  float opacity = 1;            // node visibility lowered by the material's own opacity
  std::wstring name;            // unique within the export by its counter suffix
  std::wstring textureKey;      // key of the diffuse texture; empty when there is none
  float uvTransform[4] = {0, 0, 1, 1};  // U offset, V offset, U tiling, V tiling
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
  const MaterialRecord* material = nullptr;  // into SceneExporter::materials
  const MeshRecord* mesh = nullptr;          // into SceneExporter::meshes
};

// Counters of one scene walk; each new name takes the current value and increments it.
struct NameCounters {
  int material = 0;
  int mesh = 0;
  int texture = 0;
};
