// What every scene an in-process reader makes must hold, whatever bytes it read: every mesh names
// a material the scene has, every face vertices its mesh has, every node meshes the scene has.
// The fuzz harnesses end the process at the first break, for libFuzzer to keep the input.
#pragma once

#include <assimp/scene.h>

#include <cstdlib>

inline void AbortUnlessNodesSound(const aiNode* node, const aiScene& scene) {
  if (node == nullptr) return;
  for (unsigned i = 0; i < node->mNumMeshes; ++i) {
    if (node->mMeshes[i] >= scene.mNumMeshes) std::abort();
  }
  for (unsigned i = 0; i < node->mNumChildren; ++i) AbortUnlessNodesSound(node->mChildren[i], scene);
}

inline void AbortUnlessSceneSound(const aiScene& scene) {
  for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
    const aiMesh* mesh = scene.mMeshes[m];
    if (mesh->mMaterialIndex >= scene.mNumMaterials) std::abort();
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      for (unsigned i = 0; i < face.mNumIndices; ++i) {
        if (face.mIndices[i] >= mesh->mNumVertices) std::abort();
      }
    }
  }
  AbortUnlessNodesSound(scene.mRootNode, scene);
}
