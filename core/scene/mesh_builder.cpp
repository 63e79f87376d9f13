#include "core/scene/mesh_builder.h"

#include <cstddef>
#include <limits>

namespace {

// Corners (3 f + c) grouped by host vertex: the corners of vertex v are
// corners[start[v] .. start[v + 1]), in ascending corner order, that is in face order.
// One flat table for all vertices, so no vertex needs a list of its own.
struct CornerGroups {
  std::vector<uint32_t> start;
  std::vector<uint32_t> corners;
};

uint32_t CornerVertex(const MeshInput& mesh, uint32_t corner) { return mesh.faces[corner / 3].vertices[corner % 3]; }

// A counting sort of the corners by host vertex.
void GroupCornersByVertex(const MeshInput& mesh, CornerGroups& groups) {
  const size_t vertexCount = mesh.vertices.size();
  groups.start.assign(vertexCount + 1, 0);
  for (const MeshInputFace& face : mesh.faces) {
    for (uint32_t v : face.vertices) ++groups.start[v];
  }
  // Each start[v] first becomes the end of v's group; filling the groups from the last corner
  // backwards moves it down to the group's beginning and keeps each group in corner order.
  uint32_t end = 0;
  for (size_t v = 0; v < vertexCount; ++v) {
    end += groups.start[v];
    groups.start[v] = end;
  }
  groups.start[vertexCount] = end;
  groups.corners.resize(end);
  for (uint32_t corner = end; corner-- > 0;) groups.corners[--groups.start[CornerVertex(mesh, corner)]] = corner;
}

// Key equality between two corners of the same host vertex; the position is the vertex's own
// and is checked once per vertex (WeldCorners). Compared as floats: NaN never equal, +0 == -0.
template <bool kWithUvw, bool kWithMaterialId>
struct SameKey {
  const MeshInput& mesh;

  const Point3& Uvw(uint32_t corner) const { return mesh.textureVertices[mesh.textureFaces[corner / 3][corner % 3]]; }

  bool operator()(uint32_t a, uint32_t b) const {
    if (!(mesh.cornerNormals[a] == mesh.cornerNormals[b])) return false;
    if constexpr (kWithUvw) {
      if (!(Uvw(a) == Uvw(b))) return false;
    }
    if constexpr (kWithMaterialId) {
      if (mesh.faces[a / 3].materialId != mesh.faces[b / 3].materialId) return false;
    }
    return true;
  }
};

// Gives every corner its output index: that of the first equal key already made for its host
// vertex, or a new one from newKey(corner, vertex), called for host vertices in ascending order
// and for each vertex's keys in the order their first corner appears.
// Overwrites the front of each vertex's group with the first corner of each of its keys.
template <bool kWithUvw, bool kWithMaterialId, typename NewKey>
void WeldCorners(const MeshInput& mesh, CornerGroups& groups, std::vector<uint32_t>& outputIndex, NewKey&& newKey) {
  const SameKey<kWithUvw, kWithMaterialId> same{mesh};
  uint32_t* corners = groups.corners.data();
  outputIndex.resize(groups.corners.size());
  const uint32_t vertexCount = static_cast<uint32_t>(mesh.vertices.size());
  for (uint32_t v = 0; v < vertexCount; ++v) {
    const uint32_t begin = groups.start[v];
    const uint32_t end = groups.start[v + 1];
    const Point3& position = mesh.vertices[v];
    // A NaN position component makes every key of this vertex unequal to every other key.
    const bool positionMatches = position == position;
    uint32_t keysEnd = begin;
    for (uint32_t i = begin; i < end; ++i) {
      const uint32_t corner = corners[i];
      uint32_t key = begin;
      if (positionMatches) {
        while (key < keysEnd && !same(corners[key], corner)) ++key;
      } else {
        key = keysEnd;
      }
      if (key < keysEnd) {
        outputIndex[corner] = outputIndex[corners[key]];
      } else {
        corners[keysEnd++] = corner;
        outputIndex[corner] = newKey(corner, v);
      }
    }
  }
}

void WriteVertex(const MeshInput& mesh, uint32_t corner, uint32_t vertex, bool hasTexCoords, BufferWriter& out) {
  out.WritePosition(mesh.vertices[vertex]);
  out.WriteNormal(mesh.cornerNormals[corner]);
  if (!hasTexCoords) return;
  if (mesh.textureVertices.empty()) {
    out.WriteTexCoords(0, 0);
    return;
  }
  const Point3& uvw = mesh.textureVertices[mesh.textureFaces[corner / 3][corner % 3]];
  out.WriteTexCoords(uvw.x, uvw.y);
}

void WriteFace(const std::vector<uint32_t>& outputIndex, uint32_t face, bool mirrored, int indexWidth,
               BufferWriter& out) {
  const uint32_t* corner = outputIndex.data() + 3 * static_cast<size_t>(face);
  if (mirrored) {
    out.WriteTriangle(corner[2], corner[1], corner[0], indexWidth);
  } else {
    out.WriteTriangle(corner[0], corner[1], corner[2], indexWidth);
  }
}

MeshBlocks BlocksOf(uint32_t vertexCount, size_t triangleCount, bool hasTexCoords) {
  MeshBlocks blocks;
  blocks.vertexCount = static_cast<int32_t>(vertexCount);
  blocks.vertexBytes = blocks.vertexCount * (hasTexCoords ? kTexturedVertexBytes : kVertexBytes);
  blocks.indexBytes = static_cast<int32_t>(triangleCount) * 3 * IndexWidth(blocks.vertexCount);
  return blocks;
}

}  // namespace

bool IsWellFormed(const MeshInput& mesh) {
  const size_t faceCount = mesh.faces.size();
  // Byte counts are 32-bit signed in the records: even a mesh whose every corner becomes a
  // textured vertex of its own must fit.
  if (faceCount > static_cast<size_t>(std::numeric_limits<int32_t>::max()) / (3 * kTexturedVertexBytes)) return false;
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
  if (!IsWellFormed(mesh)) return MeshBlocks{};
  CornerGroups groups;
  GroupCornersByVertex(mesh, groups);

  // Output indices run in the order the keys are made, so each vertex is written as it is found.
  std::vector<uint32_t> outputIndex;
  uint32_t vertexCount = 0;
  auto writeNewVertex = [&](uint32_t corner, uint32_t vertex) {
    WriteVertex(mesh, corner, vertex, options.hasTexCoords, out);
    return vertexCount++;
  };
  if (options.hasTexCoords && !mesh.textureVertices.empty()) {
    WeldCorners<true, false>(mesh, groups, outputIndex, writeNewVertex);
  } else {
    WeldCorners<false, false>(mesh, groups, outputIndex, writeNewVertex);
  }

  const int indexWidth = IndexWidth(static_cast<int32_t>(vertexCount));
  const uint32_t faceCount = static_cast<uint32_t>(mesh.faces.size());
  for (uint32_t face = 0; face < faceCount; ++face) WriteFace(outputIndex, face, options.mirrored, indexWidth, out);
  return BlocksOf(vertexCount, faceCount, options.hasTexCoords);
}

std::vector<MeshPartBlocks> BuildSplitMesh(const MeshInput& mesh, const SplitMeshOptions& options,
                                           BufferWriter& out) {
  std::vector<MeshPartBlocks> parts;
  if (!IsWellFormed(mesh)) return parts;

  // The material IDs that occur, ascending, one part each.
  constexpr int32_t kUnused = -1;
  std::vector<int32_t> partOfId(std::numeric_limits<uint16_t>::max() + 1, kUnused);
  for (const MeshInputFace& face : mesh.faces) partOfId[face.materialId] = 0;
  for (size_t id = 0; id < partOfId.size(); ++id) {
    if (partOfId[id] == kUnused) continue;
    partOfId[id] = static_cast<int32_t>(parts.size());
    MeshPartBlocks part;
    part.materialId = static_cast<uint16_t>(id);
    part.hasTexCoords = options.partHasTexCoords && options.partHasTexCoords(part.materialId);
    parts.push_back(part);
  }
  const size_t partCount = parts.size();
  auto partOfCorner = [&](uint32_t corner) { return partOfId[mesh.faces[corner / 3].materialId]; };

  // Faces by part, in face order within each part (a counting sort).
  const uint32_t faceCount = static_cast<uint32_t>(mesh.faces.size());
  std::vector<uint32_t> faceStart(partCount + 1, 0);
  for (const MeshInputFace& face : mesh.faces) ++faceStart[partOfId[face.materialId] + 1];
  for (size_t p = 0; p < partCount; ++p) faceStart[p + 1] += faceStart[p];
  std::vector<uint32_t> faceOrder(faceCount);
  {
    std::vector<uint32_t> next(faceStart.begin(), faceStart.end() - 1);
    for (uint32_t face = 0; face < faceCount; ++face) faceOrder[next[partOfId[mesh.faces[face].materialId]]++] = face;
  }

  // Weld over the whole mesh at once, numbering each key within its part; the keys are kept
  // by their first corner, in the order the vertex blocks need within each part.
  CornerGroups groups;
  GroupCornersByVertex(mesh, groups);
  std::vector<uint32_t> outputIndex;
  std::vector<uint32_t> partVertexCount(partCount, 0);
  std::vector<uint32_t> keys;
  keys.reserve(groups.corners.size());
  auto numberNewKey = [&](uint32_t corner, uint32_t) {
    keys.push_back(corner);
    return partVertexCount[partOfCorner(corner)]++;
  };
  if (!mesh.textureVertices.empty()) {
    WeldCorners<true, true>(mesh, groups, outputIndex, numberNewKey);
  } else {
    WeldCorners<false, true>(mesh, groups, outputIndex, numberNewKey);
  }

  // The corner groups are spent: their table takes the keys sorted by part.
  std::vector<uint32_t> keyStart(partCount + 1, 0);
  for (size_t p = 0; p < partCount; ++p) keyStart[p + 1] = keyStart[p] + partVertexCount[p];
  uint32_t* keysByPart = groups.corners.data();
  for (uint32_t corner : keys) keysByPart[keyStart[partOfCorner(corner)] + outputIndex[corner]] = corner;
  keys = std::vector<uint32_t>();

  for (size_t p = 0; p < partCount; ++p) {
    MeshPartBlocks& part = parts[p];
    for (uint32_t k = keyStart[p]; k < keyStart[p + 1]; ++k) {
      const uint32_t corner = keysByPart[k];
      WriteVertex(mesh, corner, CornerVertex(mesh, corner), part.hasTexCoords, out);
    }
    const int indexWidth = IndexWidth(static_cast<int32_t>(partVertexCount[p]));
    for (uint32_t f = faceStart[p]; f < faceStart[p + 1]; ++f) {
      WriteFace(outputIndex, faceOrder[f], options.mirrored, indexWidth, out);
    }
    part.blocks = BlocksOf(partVertexCount[p], faceStart[p + 1] - faceStart[p], part.hasTexCoords);
  }
  return parts;
}
