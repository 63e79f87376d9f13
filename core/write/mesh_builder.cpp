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

// The builder's reading of a mesh: the input's own arrays, or the host's mesh that it borrows
// (MeshInput::hostMesh) with the input's corner normals. Both give the same mesh.
struct OwnArrays {
  const MeshInput& mesh;

  size_t VertexCount() const { return mesh.vertices.size(); }
  const Point3& Vertex(size_t v) const { return mesh.vertices[v]; }
  size_t FaceCount() const { return mesh.faces.size(); }
  const uint32_t* FaceVertices(size_t f) const { return mesh.faces[f].vertices.data(); }
  uint16_t MaterialId(size_t f) const { return mesh.faces[f].materialId; }
  size_t TextureVertexCount() const { return mesh.textureVertices.size(); }
  size_t TextureFaceCount() const { return mesh.textureFaces.size(); }
  const uint32_t* TextureFace(size_t f) const { return mesh.textureFaces[f].data(); }
  const Point3& TextureVertex(uint32_t t) const { return mesh.textureVertices[t]; }
  size_t NormalCount() const { return mesh.cornerNormals.size(); }
  const Point3& Normal(uint32_t corner) const { return mesh.cornerNormals[corner]; }
};

struct HostArrays {
  const MeshInput& mesh;
  const Mesh& host;
  // As ReadRenderMesh copies them: texture vertices only with one texture face per face.
  bool textured = !host.tVerts.empty() && host.tvFace.size() == host.faces.size();

  size_t VertexCount() const { return host.verts.size(); }
  const Point3& Vertex(size_t v) const { return host.verts[v]; }
  size_t FaceCount() const { return host.faces.size(); }
  const uint32_t* FaceVertices(size_t f) const { return host.faces[f].v; }
  uint16_t MaterialId(size_t f) const { return host.faces[f].getMatID(); }
  size_t TextureVertexCount() const { return textured ? host.tVerts.size() : 0; }
  size_t TextureFaceCount() const { return textured ? host.tvFace.size() : 0; }
  const uint32_t* TextureFace(size_t f) const { return host.tvFace[f].t; }
  const Point3& TextureVertex(uint32_t t) const { return host.tVerts[t]; }
  size_t NormalCount() const {
    return mesh.cornerNormal != nullptr ? 3 * host.faces.size() : mesh.cornerNormals.size();
  }
  Point3 Normal(uint32_t corner) const {
    if (mesh.cornerNormal != nullptr) {
      return mesh.cornerNormal(host, static_cast<int>(corner / 3), static_cast<int>(corner % 3));
    }
    return mesh.cornerNormals[corner];
  }
};

template <class Arrays>
uint32_t CornerVertex(const Arrays& mesh, uint32_t corner) {
  return mesh.FaceVertices(corner / 3)[corner % 3];
}

// Corners (3 f + c) grouped by host vertex with a counting sort: the corners of vertex v are
// corners[start[v] .. start[v + 1]), in ascending corner order, which is face order.
template <class Arrays>
void GroupCornersByVertex(const Arrays& mesh, Table& start, Table& corners) {
  const size_t vertexCount = mesh.VertexCount();
  const size_t faceCount = mesh.FaceCount();
  start = Table(new uint32_t[vertexCount + 1]());
  for (size_t f = 0; f < faceCount; ++f) {
    const uint32_t* vertices = mesh.FaceVertices(f);
    for (int c = 0; c < 3; ++c) ++start[vertices[c]];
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
  for (uint32_t face = static_cast<uint32_t>(faceCount); face-- > 0;) {
    const uint32_t* vertices = mesh.FaceVertices(face);
    for (uint32_t c = 3; c-- > 0;) corners[--start[vertices[c]]] = 3 * face + c;
  }
}

// Key equality between two corners of the same host vertex and the same material ID; the
// position is the vertex's own and is checked once per vertex (WeldGroup). Compared as floats:
// NaN never equal, +0 equal to -0.
template <class Arrays>
const Point3& TextureVertexOf(const Arrays& mesh, uint32_t corner) {
  return mesh.TextureVertex(mesh.TextureFace(corner / 3)[corner % 3]);
}

template <class Arrays, bool kWithUvw>
struct SameKey {
  const Arrays& mesh;

  const Point3& Uvw(uint32_t corner) const { return TextureVertexOf(mesh, corner); }

  bool operator()(uint32_t a, uint32_t b) const {
    if (!(mesh.Normal(a) == mesh.Normal(b))) return false;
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

template <class Arrays>
void WriteVertex(const Arrays& mesh, uint32_t corner, const Point3& position, bool hasTexCoords, BufferWriter& out) {
  out.WritePosition(position);
  out.WriteNormal(mesh.Normal(corner));
  if (!hasTexCoords) return;
  if (mesh.TextureVertexCount() == 0) {
    out.WriteTexCoords(0, 0);
    return;
  }
  const Point3& uvw = TextureVertexOf(mesh, corner);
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

template <class Arrays, bool kWithUvw>
uint32_t WeldWholeMesh(const Arrays& mesh, bool hasTexCoords, const Table& start, Table& corners,
                       uint32_t* outputIndex, BufferWriter& out) {
  const SameKey<Arrays, kWithUvw> same{mesh};
  uint32_t vertexCount = 0;
  const Point3* position = nullptr;
  // Output indices run in the order the keys are made, so each vertex is written as it is found.
  auto writeNewVertex = [&](uint32_t corner) {
    WriteVertex(mesh, corner, *position, hasTexCoords, out);
    return vertexCount++;
  };
  const size_t hostVertexCount = mesh.VertexCount();
  for (size_t v = 0; v < hostVertexCount; ++v) {
    position = &mesh.Vertex(v);
    WeldGroup(&corners[start[v]], start[v + 1] - start[v], *position, same, outputIndex, writeNewVertex);
  }
  return vertexCount;
}

// In the corner table of a split mesh, marks the first corner of each host vertex's group
// within its part; corner numbers stay below 2^31 (CornersFitBuffer).
constexpr uint32_t kGroupStart = 1u << 31;

// Welds one part's corners, grouped by host vertex and marked by kGroupStart, and writes its
// vertex block. Returns its vertex count.
template <class Arrays, bool kWithUvw>
uint32_t WeldPart(const Arrays& mesh, bool hasTexCoords, uint32_t* corners, uint32_t count, uint32_t* outputIndex,
                  BufferWriter& out) {
  const SameKey<Arrays, kWithUvw> same{mesh};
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
    position = &mesh.Vertex(CornerVertex(mesh, corners[begin]));
    WeldGroup(corners + begin, end - begin, *position, same, outputIndex, writeNewVertex);
    begin = end;
  }
  return vertexCount;
}

template <class Arrays>
bool CornersFit(const Arrays& mesh) {
  return mesh.FaceCount() <= static_cast<size_t>(std::numeric_limits<int32_t>::max()) / 3;
}

template <class Arrays>
bool WellFormed(const Arrays& mesh) {
  const size_t faceCount = mesh.FaceCount();
  if (mesh.NormalCount() != 3 * faceCount) return false;
  const size_t vertexCount = mesh.VertexCount();
  for (size_t f = 0; f < faceCount; ++f) {
    const uint32_t* vertices = mesh.FaceVertices(f);
    for (int c = 0; c < 3; ++c) {
      if (vertices[c] >= vertexCount) return false;
    }
  }
  const size_t textureVertexCount = mesh.TextureVertexCount();
  if (textureVertexCount == 0) return true;
  if (mesh.TextureFaceCount() != faceCount) return false;
  for (size_t f = 0; f < faceCount; ++f) {
    const uint32_t* textureFace = mesh.TextureFace(f);
    for (int c = 0; c < 3; ++c) {
      if (textureFace[c] >= textureVertexCount) return false;
    }
  }
  return true;
}

template <class Arrays>
MeshBlocks BuildWhole(const Arrays& mesh, const WholeMeshOptions& options, BufferWriter& out) {
  if (!CornersFit(mesh)) return MeshBlocks{0, 0, 0, false};
  if (!WellFormed(mesh)) return MeshBlocks{};
  Table start, corners;
  GroupCornersByVertex(mesh, start, corners);
  const uint32_t faceCount = static_cast<uint32_t>(mesh.FaceCount());
  Table outputIndex = NewTable(3 * static_cast<size_t>(faceCount));
  const uint32_t vertexCount =
      options.hasTexCoords && mesh.TextureVertexCount() != 0
          ? WeldWholeMesh<Arrays, true>(mesh, options.hasTexCoords, start, corners, outputIndex.get(), out)
          : WeldWholeMesh<Arrays, false>(mesh, options.hasTexCoords, start, corners, outputIndex.get(), out);
  start.reset();
  corners.reset();

  const int indexWidth = IndexWidth(static_cast<int32_t>(vertexCount));
  for (uint32_t face = 0; face < faceCount; ++face) {
    WriteFace(outputIndex.get(), face, options.mirrored, indexWidth, out);
  }
  return BlocksOf(vertexCount, faceCount, options.hasTexCoords);
}

template <class Arrays>
std::vector<MeshPartBlocks> BuildSplit(const Arrays& mesh, const SplitMeshOptions& options, BufferWriter& out) {
  std::vector<MeshPartBlocks> parts;
  if (!CornersFit(mesh)) {
    parts.push_back(MeshPartBlocks{});
    parts.back().blocks.fits = false;
    return parts;
  }
  if (!WellFormed(mesh)) return parts;

  // The material IDs that occur, ascending, one part each. partOfId is read only at IDs that occur.
  constexpr size_t kIdCount = std::numeric_limits<uint16_t>::max() + 1;
  std::bitset<kIdCount> used;
  const uint32_t faceCount = static_cast<uint32_t>(mesh.FaceCount());
  for (uint32_t face = 0; face < faceCount; ++face) used.set(mesh.MaterialId(face));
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
  Table partOfFace = NewTable(faceCount);
  for (uint32_t face = 0; face < faceCount; ++face) partOfFace[face] = partOfId[mesh.MaterialId(face)];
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
  const uint32_t hostVertexCount = static_cast<uint32_t>(mesh.VertexCount());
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
  const bool withUvw = mesh.TextureVertexCount() != 0;
  for (size_t p = 0; p < partCount; ++p) {
    MeshPartBlocks& part = parts[p];
    uint32_t* corners = &byPart[3 * static_cast<size_t>(faceStart[p])];
    const uint32_t cornerCount = 3 * (faceStart[p + 1] - faceStart[p]);
    const uint32_t vertexCount =
        withUvw ? WeldPart<Arrays, true>(mesh, part.hasTexCoords, corners, cornerCount, outputIndex.get(), out)
                : WeldPart<Arrays, false>(mesh, part.hasTexCoords, corners, cornerCount, outputIndex.get(), out);
    const int indexWidth = IndexWidth(static_cast<int32_t>(vertexCount));
    for (uint32_t f = faceStart[p]; f < faceStart[p + 1]; ++f) {
      WriteFace(outputIndex.get(), faceOrder[f], options.mirrored, indexWidth, out);
    }
    part.blocks = BlocksOf(vertexCount, faceStart[p + 1] - faceStart[p], part.hasTexCoords);
  }
  return parts;
}

}  // namespace

std::vector<Point3> CornerNormalsOf(const MeshInput& mesh) {
  if (mesh.hostMesh == nullptr) return mesh.cornerNormals;
  const HostArrays arrays{mesh, *mesh.hostMesh};
  std::vector<Point3> normals(arrays.NormalCount());
  for (size_t corner = 0; corner < normals.size(); ++corner) {
    normals[corner] = arrays.Normal(static_cast<uint32_t>(corner));
  }
  return normals;
}

bool IsMirrored(const Matrix3& transform) {
  return DotProd(CrossProd(transform.GetRow(0), transform.GetRow(1)), transform.GetRow(2)) < 0.0f;
}

bool CornersFitBuffer(const MeshInput& mesh) {
  return mesh.hostMesh != nullptr ? CornersFit(HostArrays{mesh, *mesh.hostMesh}) : CornersFit(OwnArrays{mesh});
}

bool IsWellFormed(const MeshInput& mesh) {
  return mesh.hostMesh != nullptr ? WellFormed(HostArrays{mesh, *mesh.hostMesh}) : WellFormed(OwnArrays{mesh});
}

MeshBlocks BuildWholeMesh(const MeshInput& mesh, const WholeMeshOptions& options, BufferWriter& out) {
  return mesh.hostMesh != nullptr ? BuildWhole(HostArrays{mesh, *mesh.hostMesh}, options, out)
                                  : BuildWhole(OwnArrays{mesh}, options, out);
}

std::vector<MeshPartBlocks> BuildSplitMesh(const MeshInput& mesh, const SplitMeshOptions& options, BufferWriter& out) {
  return mesh.hostMesh != nullptr ? BuildSplit(HostArrays{mesh, *mesh.hostMesh}, options, out)
                                  : BuildSplit(OwnArrays{mesh}, options, out);
}
