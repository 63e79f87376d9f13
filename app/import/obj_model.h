// The OBJ reader's own records, between the text and Assimp's scene: obj_text.cpp fills them
// from the OBJ text, obj_materials.cpp from the MTL text, obj_scene.cpp makes the scene of them.
// They keep Assimp's OBJ reader's model (objects holding meshes, meshes holding faces of one
// material) so that the scene comes out as Assimp's does, quirks included.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/import/flat_faces.h"
#include "app/import/obj_reader.h"

struct ObjVector {
  float x = 0, y = 0, z = 0;
};

enum class ObjFaceKind : uint8_t { Polygon, Line, Point };

// An index into the file's positions, texture coordinates or normals, 0-based; kObjNoIndex where
// the corner names none. Relative (negative) indices are resolved when read, against the counts
// declared so far; indices outside the arrays are caught when the scene is made. 32 bits: a
// four-million-triangle file holds twelve million corners, and the counts are bounded by
// kObjMaxElements so that every resolved index fits.
constexpr int32_t kObjNoIndex = INT32_MIN;
constexpr size_t kObjMaxElements = INT32_MAX;
struct ObjCorner {
  int32_t position = kObjNoIndex, uv = kObjNoIndex, normal = kObjNoIndex;
};

struct ObjFace {
  uint64_t firstCorner = 0;  // into ObjMesh::corners
  uint32_t cornerCount = 0;
  ObjFaceKind kind = ObjFaceKind::Polygon;
};

constexpr int kObjNoMaterial = -1;

struct ObjMesh {
  std::string name;
  int material = kObjNoMaterial;  // into ObjModel::materials
  std::vector<ObjFace> faces;
  std::vector<ObjCorner> corners;
  bool hasNormals = false;
  uint64_t uvCount = 0;  // corners naming a texture coordinate
};

struct ObjObject {
  std::string name;
  std::vector<size_t> meshes;  // into ObjModel::meshes
};

struct ObjMaterial {
  std::string name;
  ObjVector diffuse{0.6f, 0.6f, 0.6f};  // Assimp's default for materials that state none
  float opacity = 1;
  std::string diffuseMap, opacityMap;
};

struct ObjModel {
  std::vector<ObjVector> positions, uvs, normals;
  std::vector<ObjMaterial> materials;  // "DefaultMaterial" first
  std::map<std::string, int> materialByName;
  std::vector<ObjMesh> meshes;
  std::vector<ObjObject> objects;
  int currentMaterial = kObjNoMaterial;
  int currentObject = -1;
  int currentMesh = -1;
  std::string activeGroup;
  uint64_t cornerTotal = 0;
};

// A mesh as Assimp's reader and triangulation leave it, without the values: each vertex is the
// corner it came from (a line's inner corners twice, once per segment), the faces flat.

struct ObjFlatMesh {
  std::string name;
  unsigned material = 0;        // into the scene's materials
  unsigned primitiveTypes = 0;  // Assimp's aiPrimitiveType bits
  uint32_t vertexCount = 0;     // kept when the vertices are freed
  std::vector<ObjCorner> vertices;
  // Where every face is a triangle (most files), its vertices are three in a row: faces then
  // stays empty, and faceCount counts them all the same.
  bool consecutiveTriangles = false;
  size_t faceCount = 0;
  std::vector<FlatFace> faces;
  // The channels the mesh keeps: a corner that names a value the file lacks drops the channel
  // from its mesh, as in Assimp; a corner naming none gets zeros.
  bool withNormals = false, withUvs = false;
  unsigned uvComponents = 0;  // 3 where any texture coordinate of the file has a third
};

inline FlatFace ObjFaceAt(const ObjFlatMesh& mesh, size_t f) {
  if (!mesh.consecutiveTriangles) return mesh.faces[f];
  const auto first = static_cast<uint32_t>(3 * f);
  return FlatFace{{first, first + 1, first + 2}};
}

// The values of the file and its meshes, by the scene's mesh index.
struct ObjGeometry {
  std::vector<ObjVector> positions, uvs, normals;
  std::vector<ObjFlatMesh> meshes;
};

// ---- obj_text.cpp

// A number as Assimp reads one: digits, an optional fraction (after '.' or ','), an optional
// exponent, "nan" and "inf"; the integer part and the fraction are rounded to float apart, as
// Assimp does, so that the same text gives the same bits. False for a word that does not start
// with a digit or a decimal point followed by one (Assimp refuses the file then).
bool ObjNumber(std::string_view word, float* value);

// A new model holding only the default material.
ObjModel NewObjModel();
// The material of that name, made (with the defaults) where the model has none yet.
int ObjMaterialNamed(ObjModel& model, const std::string& name);

// ---- obj_materials.cpp

// Reads one MTL text into the model: "newmtl" makes or selects a material, and the colours,
// opacity and maps that follow go to the model's current material (as in Assimp, the one a
// "usemtl" chose where the library starts without "newmtl").
// False with *error set where a number cannot be read.
bool ReadMtlText(const std::string& text, ObjModel& model, std::string* error);

// ---- obj_scene.cpp

// The scene of the model apart from its geometry, spending the model mesh by mesh; a scene of
// nullptr with *error set where a face names a position the file does not have or a mesh
// outgrows the vertex bound.
ObjSceneApart ObjSceneOf(ObjModel& model, const std::string& fileName, std::string* error);

// The geometry put into the scene's meshes, as Assimp's reader gives them: one value per vertex,
// one allocation per face.
void FillObjMeshes(ObjSceneApart& apart);
