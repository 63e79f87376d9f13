// The triangle mesh of one node as the mesh builder reads it: filled from the host's render
// mesh (core/host/render_mesh.h), or directly by tests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/geom.h"
#include "sdk/mesh.h"

struct MeshInputFace {
  std::array<uint32_t, 3> vertices;  // corners 0, 1, 2
  uint32_t smoothingGroups = 0;
  uint16_t materialId = 0;
};

struct MeshInput {
  std::vector<Point3> vertices;  // object coordinates
  std::vector<MeshInputFace> faces;
  std::vector<Point3> textureVertices;                // (u, v, w); may be empty
  std::vector<std::array<uint32_t, 3>> textureFaces;  // one per face when textureVertices is not empty
  std::vector<Point3> cornerNormals;                  // 3 per face: face f corner c at 3 f + c

  // Where set, the four arrays above stay empty and the builder reads the host's mesh in their
  // place (its verts, faces with their material IDs, and tVerts with tvFace where there is one
  // texture face per face): a big mesh is then not held twice while it is welded.
  const Mesh* hostMesh = nullptr;
  // Where set (with hostMesh), cornerNormals stays empty too and the builder asks for each
  // corner's normal as it needs it: stored, they would cost 36 bytes a face, more than the
  // host's mesh itself.
  Point3 (*cornerNormal)(const Mesh& mesh, int face, int corner) = nullptr;
  // A render mesh the host handed over for deletion, kept for as long as hostMesh reads it.
  std::shared_ptr<const Mesh> ownedHostMesh;
};
