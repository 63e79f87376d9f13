// Faces kept in one flat array per mesh beside a scene, instead of Assimp's allocation per face
// (a million-triangle file made a million of them): the in-process readers hand their faces to
// the host's mesh builder this way (assimp_scene.h, MeshPart::flatFaces and ObjMeshPart), and
// fill Assimp's faces from them only where a whole Assimp scene is asked for.
#pragma once

#include <cstdint>
#include <vector>

struct aiMesh;

// A point leaves its last two vertices kNoFaceVertex, a line segment its last.
constexpr uint32_t kNoFaceVertex = UINT32_MAX;
struct FlatFace {
  uint32_t v[3] = {kNoFaceVertex, kNoFaceVertex, kNoFaceVertex};
};

// The faces of each mesh of a scene, by the scene's mesh index.
using SceneFaces = std::vector<std::vector<FlatFace>>;

// The count of vertices the face names: 1, 2 or 3.
unsigned FlatFaceSize(const FlatFace& face);

// Assimp's faces of the mesh made from the flat ones, replacing any it has.
void FillAssimpFaces(const std::vector<FlatFace>& faces, aiMesh& mesh);
