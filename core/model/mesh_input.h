// The triangle mesh of one node as the mesh builder reads it: filled from the host's render
// mesh (core/host/render_mesh.h), or directly by tests.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sdk/geom.h"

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
};
