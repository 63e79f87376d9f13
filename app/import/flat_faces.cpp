/*
 * Turns flat three-slot faces into Assimp's per-face index arrays, sizing each face by the first
 * of its last two slots left at kNoFaceVertex.
 */
#include "app/import/flat_faces.h"

#include <assimp/mesh.h>

#include <algorithm>

unsigned FlatFaceSize(const FlatFace& face) {
  // Only the second and third slots are tested: a face {4, kNoFaceVertex, 7} counts as 1.
  return face.v[1] == kNoFaceVertex ? 1 : face.v[2] == kNoFaceVertex ? 2 : 3;
}

void FillAssimpFaces(const std::vector<FlatFace>& faces, aiMesh& mesh) {
  delete[] mesh.mFaces;
  mesh.mNumFaces = static_cast<unsigned>(faces.size());
  mesh.mFaces = new aiFace[faces.size()];
  for (size_t f = 0; f < faces.size(); ++f) {
    aiFace& face = mesh.mFaces[f];
    face.mNumIndices = FlatFaceSize(faces[f]);
    face.mIndices = new unsigned[face.mNumIndices];
    std::copy(faces[f].v, faces[f].v + face.mNumIndices, face.mIndices);
  }
}
