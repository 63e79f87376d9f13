#include "core/write/mesh_builder.h"

#include <bitset>
#include <cstddef>
#include <limits>
#include <memory>

namespace {

// Working tables of one build: flat arrays over all vertices or corners, so no vertex needs a
// list of its own. Left uninitialised: every entry is written before it is read.
using Table = std::unique_ptr<uint32_t[]>;
Table NewTable(size_t size) { return Table(new uint32_t[size]); }

uint32_t CornerVertex(const MeshInput& mesh, uint32_t corner) { return mesh.faces[corner / 3].vertices[corner % 3]; }

// Corners (3 f + c) grouped by host vertex with a counting sort: the corners of vertex v are
// corners[start[v] .. start[v + 1]), in ascending corner order, which is face order.
void GroupCornersByVertex(const MeshInput& mesh, Table& start, Table& corners) {
  const size_t vertexCount = mesh.vertices.size();
  start = Table(new uint32_t[vertexCount + 1]());
  for (const MeshInputFace& face : mesh.faces) {
    for (uint32_t v : face.vertices) ++start[v];
  }
  // Each start[v] first becomes the end of v's group; filling the groups from the last corner
  // backwards moves it down to the group's beginning and keeps each group in corner order.
  uint32_t end = 0;
  for (size_t v = 0; v < vertexCount; ++v) {
    end += start[v];
    start[v] = end;
  }
  start[vertexCount] = end;
  corners = NewTable(end);
  for (uint32_t face = static_cast<uint32_t>(mesh.faces.size()); face-- > 0;) {
    const auto& vertices = mesh.faces[face].vertices;
    for (uint32_t c = 3; c-- > 0;) corners[--start[vertices[c]]] = 3 * face + c;
  }
}

// Key equality between two corners of the same host vertex and the same material ID; the
// position is the vertex's own and is checked once per vertex (WeldGroup). Compared as floats:
// NaN never equal, +0 equal to -0.
template <bool kWithUvw>
struct SameKey {
  const MeshInput& mesh;

  const Point3& Uvw(uint32_t corner) const { return mesh.textureVertices[mesh.textureFaces[corner / 3][corner % 3]]; }

  bool operator()(uint32_t a, uint32_t b) const {
    if (!(mesh.cornerNormals[a] == mesh.cornerNormals[b])) return false;
    if constexpr (kWithUvw) {
      if (!(Uvw(a) == Uvw(b))) return false;
    }
    return true;
  }
};

// Welds the corners of one host vertex (and one material ID), given in corner order: each
// corner takes the output index of the first equal key already made, or a new one from
// newKey(corner), called in the order the keys are made. Overwrites the front of the group with
// the first corner of each key.
template <typename Same, typename NewKey>
void WeldGroup(uint32_t* corners, uint32_t count, const Point3& position, const Same& same, uint32_t* outputIndex,
               NewKey& newKey) {
  // A NaN position component makes every key of this vertex unequal to every other key.
  const bool positionMatches = position == position;
  uint32_t keys = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t corner = corners[i];
    uint32_t key = 0;
    if (positionMatches) {
      while (key < keys && !same(corners[key], corner)) ++key;
    } else {
      key = keys;
    }
    if (key < keys) {
      outputIndex[corner] = outputIndex[corners[key]];
    } else {
      corners[keys++] = corner;
      outputIndex[corner] = newKey(corner);
    }
  }
}

void WriteVertex(const MeshInput& mesh, uint32_t corner, const Point3& position, bool hasTexCoords, BufferWriter& out) {
  out.WritePosition(position);
  out.WriteNormal(mesh.cornerNormals[corner]);
  if (!hasTexCoords) return;
  if (mesh.textureVertices.empty()) {
    out.WriteTexCoords(0, 0);
    return;
  }
  const Point3& uvw = mesh.textureVertices[mesh.textureFaces[corner / 3][corner % 3]];
  out.WriteTexCoords(uvw.x, uvw.y);
}

void WriteFace(const uint32_t* outputIndex, uint32_t face, bool mirrored, int indexWidth, BufferWriter& out) {
  const uint32_t* corner = outputIndex + 3 * static_cast<size_t>(face);
  if (mirrored) {
    out.WriteTriangle(corner[2], corner[1], corner[0], indexWidth);
  } else {
    out.WriteTriangle(corner[0], corner[1], corner[2], indexWidth);
  }
}

MeshBlocks BlocksOf(uint32_t vertexCount, size_t triangleCount, bool hasTexCoords) {
  const int64_t vertexBytes = int64_t{vertexCount} * (hasTexCoords ? kTexturedVertexBytes : kVertexBytes);
  const int64_t indexBytes = int64_t(triangleCount) * 3 * IndexWidth(static_cast<int32_t>(vertexCount));
  MeshBlocks blocks;
  if (vertexBytes > INT32_MAX || indexBytes > INT32_MAX) {
    blocks.fits = false;
    return blocks;
  }
  blocks.vertexCount = static_cast<int32_t>(vertexCount);
  blocks.vertexBytes = static_cast<int32_t>(vertexBytes);
  blocks.indexBytes = static_cast<int32_t>(indexBytes);
  return blocks;
}

template <bool kWithUvw>
uint32_t WeldWholeMesh(const MeshInput& mesh, bool hasTexCoords, const Table& start, Table& corners,
                       uint32_t* outputIndex, BufferWriter& out) {
  const SameKey<kWithUvw> same{mesh};
  uint32_t vertexCount = 0;
  const Point3* position = nullptr;
  // Output indices run in the order the keys are made, so each vertex is written as it is found.
  auto writeNewVertex = [&](uint32_t corner) {
    WriteVertex(mesh, corner, *position, hasTexCoords, out);
    return vertexCount++;
  };
  const size_t hostVertexCount = mesh.vertices.size();
  for (size_t v = 0; v < hostVertexCount; ++v) {
    position = &mesh.vertices[v];
    WeldGroup(&corners[start[v]], start[v + 1] - start[v], *position, same, outputIndex, writeNewVertex);
  }
  return vertexCount;
}

// In the corner table of a split mesh, marks the first corner of each host vertex's group
// within its part; corner numbers stay below 2^31 (CornersFitBuffer).
constexpr uint32_t kGroupStart = 1u << 31;

// Welds one part's corners, grouped by host vertex and marked by kGroupStart, and writes its
// vertex block. Returns its vertex count.
template <bool kWithUvw>
uint32_t WeldPart(const MeshInput& mesh, bool hasTexCoords, uint32_t* corners, uint32_t count, uint32_t* outputIndex,
                  BufferWriter& out) {
  const SameKey<kWithUvw> same{mesh};
  uint32_t vertexCount = 0;
  const Point3* position = nullptr;
  auto writeNewVertex = [&](uint32_t corner) {
    WriteVertex(mesh, corner, *position, hasTexCoords, out);
    return vertexCount++;
  };
  for (uint32_t begin = 0; begin < count;) {
    corners[begin] &= ~kGroupStart;
    uint32_t end = begin + 1;
    while (end < count && (corners[end] & kGroupStart) == 0) ++end;
    position = &mesh.vertices[CornerVertex(mesh, corners[begin])];
    WeldGroup(corners + begin, end - begin, *position, same, outputIndex, writeNewVertex);
    begin = end;
  }
  return vertexCount;
}

}  // namespace

bool CornersFitBuffer(const MeshInput& mesh) {
  return mesh.faces.size() <= static_cast<size_t>(std::numeric_limits<int32_t>::max()) / 3;
}

bool IsWellFormed(const MeshInput& mesh) {
  const size_t faceCount = mesh.faces.size();
  if (mesh.cornerNormals.size() != 3 * faceCount) return false;
  const size_t vertexCount = mesh.vertices.size();
  for (const MeshInputFace& face : mesh.faces) {
    for (uint32_t v : face.vertices) {
      if (v >= vertexCount) return false;
    }
  }
  const size_t textureVertexCount = mesh.textureVertices.size();
  if (textureVertexCount == 0) return true;
  if (mesh.textureFaces.size() != faceCount) return false;
  for (const auto& textureFace : mesh.textureFaces) {
    for (uint32_t t : textureFace) {
      if (t >= textureVertexCount) return false;
    }
  }
  return true;
}

bool IsMirrored(const Matrix3& transform) {
  return DotProd(CrossProd(transform.GetRow(0), transform.GetRow(1)), transform.GetRow(2)) < 0.0f;
}

MeshBlocks BuildWholeMesh(const MeshInput& mesh, const WholeMeshOptions& options, BufferWriter& out) {
  if (!CornersFitBuffer(mesh)) return MeshBlocks{0, 0, 0, false};
  if (!IsWellFormed(mesh)) return MeshBlocks{};
  Table start, corners;
  GroupCornersByVertex(mesh, start, corners);
  const uint32_t faceCount = static_cast<uint32_t>(mesh.faces.size());
  Table outputIndex = NewTable(3 * static_cast<size_t>(faceCount));
  const uint32_t vertexCount =
      options.hasTexCoords && !mesh.textureVertices.empty()
          ? WeldWholeMesh<true>(mesh, options.hasTexCoords, start, corners, outputIndex.get(), out)
          : WeldWholeMesh<false>(mesh, options.hasTexCoords, start, corners, outputIndex.get(), out);
  start.reset();
  corners.reset();

  const int indexWidth = IndexWidth(static_cast<int32_t>(vertexCount));
  for (uint32_t face = 0; face < faceCount; ++face) {
    WriteFace(outputIndex.get(), face, options.mirrored, indexWidth, out);
  }
  return BlocksOf(vertexCount, faceCount, options.hasTexCoords);
}

std::vector<MeshPartBlocks> BuildSplitMesh(const MeshInput& mesh, const SplitMeshOptions& options, BufferWriter& out) {
  std::vector<MeshPartBlocks> parts;
  if (!CornersFitBuffer(mesh)) {
    parts.push_back(MeshPartBlocks{});
    parts.back().blocks.fits = false;
    return parts;
  }
  if (!IsWellFormed(mesh)) return parts;

  // The material IDs that occur, ascending, one part each. partOfId is read only at IDs that occur.
  constexpr size_t kIdCount = std::numeric_limits<uint16_t>::max() + 1;
  std::bitset<kIdCount> used;
  for (const MeshInputFace& face : mesh.faces) used.set(face.materialId);
  Table partOfId = NewTable(kIdCount);
  for (size_t id = 0; id < kIdCount; ++id) {
    if (!used.test(id)) continue;
    partOfId[id] = static_cast<uint32_t>(parts.size());
    MeshPartBlocks part;
    part.materialId = static_cast<uint16_t>(id);
    part.hasTexCoords = options.partHasTexCoords && options.partHasTexCoords(part.materialId);
    parts.push_back(part);
  }
  const size_t partCount = parts.size();
  const uint32_t faceCount = static_cast<uint32_t>(mesh.faces.size());
  Table partOfFace = NewTable(faceCount);
  for (uint32_t face = 0; face < faceCount; ++face) partOfFace[face] = partOfId[mesh.faces[face].materialId];
  partOfId.reset();

  // Faces by part, in face order within each part (a counting sort).
  std::vector<uint32_t> faceStart(partCount + 1, 0);
  for (uint32_t face = 0; face < faceCount; ++face) ++faceStart[partOfFace[face] + 1];
  for (size_t p = 0; p < partCount; ++p) faceStart[p + 1] += faceStart[p];
  Table faceOrder = NewTable(faceCount);
  std::vector<uint32_t> cursor(faceStart.begin(), faceStart.end() - 1);
  for (uint32_t face = 0; face < faceCount; ++face) faceOrder[cursor[partOfFace[face]]++] = face;

  // Corners by part, then host vertex, then corner order: the corners grouped by vertex, moved
  // stably into their parts, each vertex's group in a part marked at its first corner.
  Table start, byVertex;
  GroupCornersByVertex(mesh, start, byVertex);
  Table byPart = NewTable(3 * static_cast<size_t>(faceCount));
  for (size_t p = 0; p < partCount; ++p) cursor[p] = 3 * faceStart[p];
  constexpr uint32_t kNoVertex = std::numeric_limits<uint32_t>::max();
  std::vector<uint32_t> lastVertex(partCount, kNoVertex);
  const uint32_t hostVertexCount = static_cast<uint32_t>(mesh.vertices.size());
  for (uint32_t v = 0; v < hostVertexCount; ++v) {
    for (uint32_t i = start[v]; i < start[v + 1]; ++i) {
      const uint32_t corner = byVertex[i];
      const uint32_t p = partOfFace[corner / 3];
      const uint32_t mark = lastVertex[p] != v ? kGroupStart : 0;
      lastVertex[p] = v;
      byPart[cursor[p]++] = corner | mark;
    }
  }
  start.reset();
  partOfFace.reset();
  // The vertex-grouped table is spent: it takes the output indices.
  Table outputIndex = std::move(byVertex);

  // Each part welds its own corners, so corners of different material IDs never share a vertex;
  // texture seams split vertices in every part, with or without texture coordinates.
  const bool withUvw = !mesh.textureVertices.empty();
  for (size_t p = 0; p < partCount; ++p) {
    MeshPartBlocks& part = parts[p];
    uint32_t* corners = &byPart[3 * static_cast<size_t>(faceStart[p])];
    const uint32_t cornerCount = 3 * (faceStart[p + 1] - faceStart[p]);
    const uint32_t vertexCount =
        withUvw ? WeldPart<true>(mesh, part.hasTexCoords, corners, cornerCount, outputIndex.get(), out)
                : WeldPart<false>(mesh, part.hasTexCoords, corners, cornerCount, outputIndex.get(), out);
    const int indexWidth = IndexWidth(static_cast<int32_t>(vertexCount));
    for (uint32_t f = faceStart[p]; f < faceStart[p + 1]; ++f) {
      WriteFace(outputIndex.get(), faceOrder[f], options.mirrored, indexWidth, out);
    }
    part.blocks = BlocksOf(vertexCount, faceStart[p + 1] - faceStart[p], part.hasTexCoords);
  }
  return parts;
}
