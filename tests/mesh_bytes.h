// Test meshes for the mesh builder and a reader of the "mesh.bin" blocks it writes.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/model/mesh_input.h"

// One vertex as read back from a vertex block.
struct ReadVertex {
  Point3 position;
  uint16_t normal[3] = {0, 0, 0};
  float u = 0, v = 0;
};

inline uint32_t ReadLittleEndian(const std::string& bytes, size_t offset, int width) {
  uint32_t value = 0;
  for (int i = 0; i < width; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes.at(offset + i))) << (8 * i);
  return value;
}

inline float ReadFloat(const std::string& bytes, size_t offset) {
  uint32_t bits = ReadLittleEndian(bytes, offset, 4);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline std::vector<ReadVertex> ReadVertices(const std::string& bytes, size_t offset, int count, bool hasTexCoords) {
  std::vector<ReadVertex> vertices;
  const size_t size = hasTexCoords ? 26 : 18;
  for (int i = 0; i < count; ++i) {
    const size_t at = offset + i * size;
    ReadVertex vertex;
    vertex.position = {ReadFloat(bytes, at), ReadFloat(bytes, at + 4), ReadFloat(bytes, at + 8)};
    for (int c = 0; c < 3; ++c) vertex.normal[c] = static_cast<uint16_t>(ReadLittleEndian(bytes, at + 12 + 2 * c, 2));
    if (hasTexCoords) {
      vertex.u = ReadFloat(bytes, at + 18);
      vertex.v = ReadFloat(bytes, at + 22);
    }
    vertices.push_back(vertex);
  }
  return vertices;
}

inline std::vector<uint32_t> ReadIndices(const std::string& bytes, size_t offset, int count, int width) {
  std::vector<uint32_t> indices;
  for (int i = 0; i < count; ++i) indices.push_back(ReadLittleEndian(bytes, offset + i * width, width));
  return indices;
}

// A box of 8 host vertices whose 6 sides are flat: each corner takes its side's normal. Texture
// vertices: the 4 corners of the unit square, the same on every side.
inline MeshInput FlatBox() {
  MeshInput mesh;
  for (int i = 0; i < 8; ++i) mesh.vertices.push_back({float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
  mesh.textureVertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  struct Side {
    uint32_t quad[4];
    Point3 normal;
  };
  const Side sides[] = {
      {{0, 2, 3, 1}, {0, 0, -1}}, {{4, 5, 7, 6}, {0, 0, 1}},  {{0, 1, 5, 4}, {0, -1, 0}},
      {{2, 6, 7, 3}, {0, 1, 0}},  {{0, 4, 6, 2}, {-1, 0, 0}}, {{1, 3, 7, 5}, {1, 0, 0}},
  };
  uint32_t group = 1;
  for (const Side& side : sides) {
    const uint32_t* q = side.quad;
    mesh.faces.push_back({{q[0], q[1], q[2]}, group, 0});
    mesh.faces.push_back({{q[0], q[2], q[3]}, group, 0});
    mesh.textureFaces.push_back({0, 1, 2});
    mesh.textureFaces.push_back({0, 2, 3});
    for (int i = 0; i < 6; ++i) mesh.cornerNormals.push_back(side.normal);
    group <<= 1;
  }
  return mesh;
}

// A smooth sphere of rings x segments quads (poles included as degenerate-free fans) whose
// texture wraps once around: the texture column at u = 1 repeats the one at u = 0, a seam.
inline MeshInput SeamSphere(int rings, int segments) {
  MeshInput mesh;
  const float pi = 3.14159265f;
  // Host vertices: the two poles, then rings - 1 rings of segments vertices.
  mesh.vertices.push_back({0, 0, -1});
  mesh.vertices.push_back({0, 0, 1});
  for (int r = 1; r < rings; ++r) {
    for (int s = 0; s < segments; ++s) {
      float latitude = -pi / 2 + pi * r / rings, longitude = 2 * pi * s / segments;
      mesh.vertices.push_back(
          {std::cos(latitude) * std::cos(longitude), std::cos(latitude) * std::sin(longitude), std::sin(latitude)});
    }
  }
  auto hostVertex = [&](int r, int s) -> uint32_t {
    if (r == 0) return 0;
    if (r == rings) return 1;
    return 2 + (r - 1) * segments + s % segments;
  };
  // Texture vertices: a (segments + 1) x (rings + 1) grid.
  for (int r = 0; r <= rings; ++r) {
    for (int s = 0; s <= segments; ++s) mesh.textureVertices.push_back({float(s) / segments, float(r) / rings, 0});
  }
  auto textureVertex = [&](int r, int s) { return static_cast<uint32_t>(r * (segments + 1) + s); };
  auto addTriangle = [&](int r0, int s0, int r1, int s1, int r2, int s2) {
    mesh.faces.push_back({{hostVertex(r0, s0), hostVertex(r1, s1), hostVertex(r2, s2)}, 1, 0});
    mesh.textureFaces.push_back({textureVertex(r0, s0), textureVertex(r1, s1), textureVertex(r2, s2)});
    // Smooth: the normal of a corner is its vertex's position on the unit sphere.
    for (uint32_t v : mesh.faces.back().vertices) mesh.cornerNormals.push_back(mesh.vertices[v]);
  };
  for (int r = 0; r < rings; ++r) {
    for (int s = 0; s < segments; ++s) {
      if (r != 0) addTriangle(r, s, r, s + 1, r + 1, s + 1);
      if (r != rings - 1) addTriangle(r, s, r + 1, s + 1, r + 1, s);
    }
  }
  return mesh;
}

// vertexCount host vertices, all different, in a strip of vertexCount - 2 triangles sharing one
// normal: every vertex is used, so the mesh writes exactly vertexCount vertices.
inline MeshInput Strip(uint32_t vertexCount) {
  MeshInput mesh;
  for (uint32_t i = 0; i < vertexCount; ++i) mesh.vertices.push_back({float(i), float(i % 2), 0});
  for (uint32_t i = 0; i + 2 < vertexCount; ++i) {
    mesh.faces.push_back({{i, i + 1, i + 2}, 1, 0});
    for (int c = 0; c < 3; ++c) mesh.cornerNormals.push_back({0, 0, 1});
  }
  return mesh;
}
