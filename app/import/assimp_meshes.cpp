#include <assimp/mesh.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/import/assimp_scene.h"
#include "app/import/obj_model.h"

namespace {

// +0 and -0 compare equal, so they must hash alike.
uint32_t FloatBits(float value) {
  if (value == 0) return 0;
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

uint64_t PositionHash(Point3 p) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  uint64_t h = FloatBits(p.x);
  h = (h * kMultiplier) ^ FloatBits(p.y);
  h = (h * kMultiplier) ^ FloatBits(p.z);
  h *= kMultiplier;
  return h ^ (h >> 32);
}

// Joins equal points into one: the host's vertices by position, a part's texture vertices by
// their bits. Open addressing over the points from `first` on: a slot holds a point index + 1,
// 0 when empty; the table stays at most half full.
struct PointJoiner {
  std::vector<Point3>& points;
  size_t first = 0;
  std::vector<uint32_t> slots;
};

void Rehash(PointJoiner& joiner, size_t slotCount) {
  joiner.slots.assign(slotCount, 0);
  const size_t mask = slotCount - 1;
  for (size_t v = joiner.first; v < joiner.points.size(); ++v) {
    size_t at = PositionHash(joiner.points[v]) & mask;
    while (joiner.slots[at] != 0) at = (at + 1) & mask;
    joiner.slots[at] = static_cast<uint32_t>(v + 1);
  }
}

PointJoiner NewJoiner(std::vector<Point3>& points, size_t expected) {
  PointJoiner joiner{points, points.size(), {}};
  size_t slotCount = 16;
  while (slotCount < expected) slotCount <<= 1;
  joiner.slots.assign(slotCount, 0);
  return joiner;
}

template <class Same>
uint32_t Join(PointJoiner& joiner, Point3 p, Same same) {
  size_t mask = joiner.slots.size() - 1;
  size_t at = PositionHash(p) & mask;
  while (uint32_t slot = joiner.slots[at]) {
    if (same(joiner.points[slot - 1], p)) return slot - 1;
    at = (at + 1) & mask;
  }
  const auto index = static_cast<uint32_t>(joiner.points.size());
  joiner.points.push_back(p);
  joiner.slots[at] = index + 1;
  if ((joiner.points.size() - joiner.first) * 2 > joiner.slots.size()) Rehash(joiner, joiner.slots.size() * 2);
  return index;
}

// Float comparison: a NaN component never matches and always makes a vertex of its own.
uint32_t Weld(PointJoiner& welder, Point3 p) {
  return Join(welder, p, [](const Point3& a, const Point3& b) { return a == b; });
}

// Texture vertices are joined only where every bit agrees, so each corner keeps the very value
// the file gave it (-0 stays -0, a NaN its payload).
uint32_t JoinTextureVertex(PointJoiner& joiner, Point3 uvw) {
  return Join(joiner, uvw, [](const Point3& a, const Point3& b) { return std::memcmp(&a, &b, sizeof a) == 0; });
}

Point3 ToPoint(const aiVector3D& v) { return {v.x, v.y, v.z}; }
Point3 ToPoint(const ObjVector& v) { return {v.x, v.y, v.z}; }

// What the builder reads of a part, for each kind of part: Assimp's meshes, and the OBJ reader's
// meshes whose vertices are the corners they came from (values looked up in the file's arrays).

// A mesh with something to triangulate: points and lines give no faces.
bool HasTriangles(const MeshPart& part) {
  const aiMesh* mesh = part.mesh;
  if (mesh == nullptr || mesh->mNumVertices == 0 || mesh->mVertices == nullptr) return false;
  const bool anyFace =
      part.flatFaces != nullptr ? !part.flatFaces->empty() : mesh->mNumFaces != 0 && mesh->mFaces != nullptr;
  if (!anyFace) return false;
  // Importers that leave the types unset are judged face by face.
  const unsigned surfaces = aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON;
  return mesh->mPrimitiveTypes == 0 || (mesh->mPrimitiveTypes & surfaces) != 0;
}
bool HasTriangles(const ObjMeshPart& part) {
  const ObjFlatMesh* mesh = part.mesh;
  return mesh != nullptr && mesh->vertexCount != 0 && mesh->faceCount != 0 &&
         (mesh->primitiveTypes & aiPrimitiveType_TRIANGLE) != 0;
}

unsigned VertexCount(const MeshPart& part) { return part.mesh->mNumVertices; }
unsigned VertexCount(const ObjMeshPart& part) { return part.mesh->vertexCount; }
size_t FaceCount(const MeshPart& part) {
  return part.flatFaces != nullptr ? part.flatFaces->size() : part.mesh->mNumFaces;
}
size_t FaceCount(const ObjMeshPart& part) { return part.mesh->faceCount; }

Point3 PositionOf(const MeshPart& part, unsigned v) { return ToPoint(part.mesh->mVertices[v]); }

bool HasTextureCoordinates(const MeshPart& part) { return part.mesh->mTextureCoords[0] != nullptr; }
bool HasTextureCoordinates(const ObjMeshPart& part) { return part.mesh->withUvs; }
Point3 TextureCoordinateOf(const MeshPart& part, unsigned v) { return ToPoint(part.mesh->mTextureCoords[0][v]); }
// A corner naming no texture coordinate (or normal) in a mesh that has them gets zeros, as in
// Assimp's arrays.
Point3 TextureCoordinateOf(const ObjMeshPart& part, unsigned v) {
  const int32_t uv = part.mesh->vertices[v].uv;
  return uv == kObjNoIndex ? Point3{0, 0, 0} : ToPoint(part.geometry->uvs[static_cast<size_t>(uv)]);
}

bool HasNormals(const MeshPart& part) { return part.mesh->mNormals != nullptr; }
bool HasNormals(const ObjMeshPart& part) { return part.mesh->withNormals; }
Point3 NormalOf(const MeshPart& part, unsigned v) { return ToPoint(part.mesh->mNormals[v]); }
Point3 NormalOf(const ObjMeshPart& part, unsigned v) {
  const int32_t normal = part.mesh->vertices[v].normal;
  return normal == kObjNoIndex ? Point3{0, 0, 0} : ToPoint(part.geometry->normals[static_cast<size_t>(normal)]);
}

// The face's three vertices; false for anything but a triangle within the part's vertices.
bool TriangleOf(const MeshPart& part, size_t f, uint32_t corners[3]) {
  const unsigned count = part.mesh->mNumVertices;
  if (part.flatFaces != nullptr) {
    const FlatFace& face = (*part.flatFaces)[f];
    if (face.v[2] == kNoFaceVertex || face.v[0] >= count || face.v[1] >= count || face.v[2] >= count) return false;
    std::copy(face.v, face.v + 3, corners);
    return true;
  }
  const aiFace& face = part.mesh->mFaces[f];
  if (face.mNumIndices != 3 || face.mIndices == nullptr || face.mIndices[0] >= count || face.mIndices[1] >= count ||
      face.mIndices[2] >= count) {
    return false;
  }
  std::copy(face.mIndices, face.mIndices + 3, corners);
  return true;
}
// The reader's faces name only vertices their mesh has.
bool TriangleOf(const ObjMeshPart& part, size_t f, uint32_t corners[3]) {
  const FlatFace face = ObjFaceAt(*part.mesh, f);
  if (face.v[2] == kNoFaceVertex) return false;
  std::copy(face.v, face.v + 3, corners);
  return true;
}

// Each array goes as soon as the host mesh holds what it gave, where no later object reads the
// part: the file's vertices and the host's would otherwise peak together.
void ReleasePositions(const MeshPart& part) {
  if (!part.lastUse || part.mesh == nullptr) return;
  delete[] part.mesh->mVertices;
  part.mesh->mVertices = nullptr;
}
void ReleaseTextureCoordinates(const MeshPart& part) {
  if (!part.lastUse || part.mesh == nullptr) return;
  delete[] part.mesh->mTextureCoords[0];
  part.mesh->mTextureCoords[0] = nullptr;
}
void ReleaseNormals(const MeshPart&) {}
// The corners hold all three channels' indices: they go after the last of them.
void ReleasePositions(const ObjMeshPart&) {}
void ReleaseTextureCoordinates(const ObjMeshPart&) {}
void ReleaseNormals(const ObjMeshPart& part) {
  if (part.lastUse && part.mesh != nullptr) std::vector<ObjCorner>().swap(part.mesh->vertices);
}

// The host vertex, and the texture vertex, of each part vertex. Assimp's meshes give every vertex
// its values. The OBJ reader's vertices name the file's values by index, and many corners name
// the same one: each index is joined once and remembered, which gives the same vertices, since a
// joiner holds one point per class of equal points (a position with a NaN, equal to nothing, is
// joined at each corner).
constexpr uint32_t kNotJoined = UINT32_MAX;

void WeldVertices(const MeshPart& part, PointJoiner& welder, std::vector<uint32_t>&, uint32_t* out) {
  for (unsigned v = 0; v < VertexCount(part); ++v) out[v] = Weld(welder, PositionOf(part, v));
}
void WeldVertices(const ObjMeshPart& part, PointJoiner& welder, std::vector<uint32_t>& joinedPosition, uint32_t* out) {
  const std::vector<ObjVector>& positions = part.geometry->positions;
  if (joinedPosition.empty()) joinedPosition.assign(positions.size(), kNotJoined);
  for (unsigned v = 0; v < VertexCount(part); ++v) {
    const auto index = static_cast<size_t>(part.mesh->vertices[v].position);
    uint32_t& joined = joinedPosition[index];
    if (joined == kNotJoined) {
      const Point3 p = ToPoint(positions[index]);
      out[v] = Weld(welder, p);
      if (p == p) joined = out[v];
    } else {
      out[v] = joined;
    }
  }
}

void JoinTextureVertices(const MeshPart& part, PointJoiner& joiner, uint32_t* out) {
  for (unsigned v = 0; v < VertexCount(part); ++v) out[v] = JoinTextureVertex(joiner, TextureCoordinateOf(part, v));
}
// A part's own joiner: what is remembered holds for this part only.
void JoinTextureVertices(const ObjMeshPart& part, PointJoiner& joiner, uint32_t* out) {
  std::vector<uint32_t> joinedUv(part.geometry->uvs.size(), kNotJoined);
  for (unsigned v = 0; v < VertexCount(part); ++v) {
    const int32_t index = part.mesh->vertices[v].uv;
    if (index == kObjNoIndex) {
      out[v] = JoinTextureVertex(joiner, TextureCoordinateOf(part, v));
      continue;
    }
    uint32_t& joined = joinedUv[static_cast<size_t>(index)];
    if (joined == kNotJoined) joined = JoinTextureVertex(joiner, TextureCoordinateOf(part, v));
    out[v] = joined;
  }
}

// One entry per part, whether it is used or not, so that indices line up with the parts.
struct PartLayout {
  bool used = false;
  size_t vertexBase = 0;  // into the joined vertex remap
  bool textured = false;  // read before the texture coordinates of a last use are freed
  bool withNormals = false;
  uint32_t normalBase = 0;
};

// Smooth normals for the parts that have none, when others have theirs: per host vertex the
// normalised sum of the unit normals of those parts' faces around it, then one per part vertex.
template <class Part>
void AppendSmoothNormals(const std::vector<Part>& parts, std::vector<PartLayout>& layout,
                         const std::vector<uint32_t>& remap, Mesh& mesh, MeshNormalSpec& spec) {
  std::vector<Point3> sums(mesh.verts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    if (!layout[i].used || layout[i].withNormals) continue;
    for (size_t f = 0; f < FaceCount(part); ++f) {
      uint32_t v[3];
      if (!TriangleOf(part, f, v)) continue;
      for (uint32_t& corner : v) corner = remap[layout[i].vertexBase + corner];
      const Point3 a = mesh.verts[v[0]], b = mesh.verts[v[1]], c = mesh.verts[v[2]];
      const Point3 normal = Normalize(CrossProd(b - a, c - b));
      for (uint32_t corner : v) sums[corner] = sums[corner] + normal;
    }
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!layout[i].used || layout[i].withNormals) continue;
    layout[i].normalBase = static_cast<uint32_t>(spec.normals.size());
    for (unsigned v = 0; v < VertexCount(parts[i]); ++v) {
      spec.normals.push_back(Normalize(sums[remap[layout[i].vertexBase + v]]));
    }
  }
}

template <class Part>
Mesh BuildMesh(const std::vector<Part>& parts, WorldBox& bounds) {
  Mesh mesh;
  std::vector<PartLayout> layout(parts.size());
  size_t vertexCount = 0, faceCount = 0;
  bool anyTextured = false, anyUntextured = false, anyNormals = false, allNormals = true;
  for (size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    if (!HasTriangles(part)) continue;
    layout[i].used = true;
    layout[i].vertexBase = vertexCount;
    layout[i].textured = HasTextureCoordinates(part);
    layout[i].withNormals = HasNormals(part);
    vertexCount += VertexCount(part);
    faceCount += FaceCount(part);
    if (layout[i].textured)
      anyTextured = true;
    else
      anyUntextured = true;
    if (layout[i].withNormals)
      anyNormals = true;
    else
      allNormals = false;
  }

  // Positions first: every part vertex maps to the host vertex of its position.
  std::vector<uint32_t> remap(vertexCount);
  // The table grows with the distinct positions, not with the corners: a format with a vertex
  // per face corner has several times more of those.
  PointJoiner welder = NewJoiner(mesh.verts, std::min<size_t>(vertexCount, size_t{1} << 16));
  std::vector<uint32_t> joinedPosition;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!layout[i].used) continue;
    WeldVertices(parts[i], welder, joinedPosition, remap.data() + layout[i].vertexBase);
  }
  std::vector<uint32_t>().swap(joinedPosition);
  for (const Part& part : parts) ReleasePositions(part);
  std::vector<uint32_t>().swap(welder.slots);
  mesh.verts.shrink_to_fit();
  for (const Point3& p : mesh.verts) ExtendBox(bounds, p);

  // Texture vertices from the channel, one shared (0, 0, 0) for parts without it. Formats that
  // give every face corner a vertex of its own (OBJ: three per triangle) repeat each texture
  // vertex several times; each part keeps one of each, which the export and the renderer read
  // alike, at a fraction of the memory.
  std::vector<uint32_t> textureOf;  // per part vertex, as remap
  if (anyTextured) {
    textureOf.resize(vertexCount);
    if (anyUntextured) mesh.tVerts.push_back({0, 0, 0});
    for (size_t i = 0; i < parts.size(); ++i) {
      const Part& part = parts[i];
      if (!layout[i].used || !layout[i].textured) continue;
      PointJoiner joiner = NewJoiner(mesh.tVerts, std::min<size_t>(VertexCount(part), size_t{1} << 16));
      JoinTextureVertices(part, joiner, textureOf.data() + layout[i].vertexBase);
    }
    mesh.tVerts.shrink_to_fit();
    mesh.tvFace.reserve(faceCount);
  }
  for (const Part& part : parts) ReleaseTextureCoordinates(part);

  if (anyNormals) {
    MeshNormalSpec& spec = mesh.normalSpec.emplace();
    spec.normals.reserve(vertexCount);
    for (size_t i = 0; i < parts.size(); ++i) {
      const Part& part = parts[i];
      if (!layout[i].used || !layout[i].withNormals) continue;
      layout[i].normalBase = static_cast<uint32_t>(spec.normals.size());
      for (unsigned v = 0; v < VertexCount(part); ++v) spec.normals.push_back(NormalOf(part, v));
    }
    if (!allNormals) AppendSmoothNormals(parts, layout, remap, mesh, spec);
    spec.faceNormals.reserve(faceCount);
  }
  for (const Part& part : parts) ReleaseNormals(part);

  // Faces: the specified normals decide shading where they exist; without them smoothing
  // group 1 lets the host smooth across every edge.
  const uint32_t smoothing = anyNormals ? 0 : 1;
  mesh.faces.reserve(faceCount);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!layout[i].used) continue;
    const Part& part = parts[i];
    const uint32_t* vertexOf = remap.data() + layout[i].vertexBase;
    const uint32_t* textureVertexOf = textureOf.data() + (anyTextured ? layout[i].vertexBase : 0);
    const bool textured = layout[i].textured;
    const auto base = static_cast<int>(layout[i].normalBase);
    for (size_t f = 0; f < FaceCount(part); ++f) {
      uint32_t corner[3];
      if (!TriangleOf(part, f, corner)) continue;
      Face face;
      for (int c = 0; c < 3; ++c) face.v[c] = vertexOf[corner[c]];
      face.smGroup = smoothing;
      face.setMatID(part.materialId);
      mesh.faces.push_back(face);
      if (anyTextured) {
        TVFace tvFace;
        for (int c = 0; c < 3; ++c) tvFace.t[c] = textured ? textureVertexOf[corner[c]] : 0;
        mesh.tvFace.push_back(tvFace);
      }
      if (anyNormals) {
        mesh.normalSpec->faceNormals.push_back({base + static_cast<int>(corner[0]), base + static_cast<int>(corner[1]),
                                                base + static_cast<int>(corner[2])});
      }
    }
  }
  return mesh;
}

}  // namespace

Mesh BuildObjectMesh(const std::vector<MeshPart>& parts, WorldBox& bounds) { return BuildMesh(parts, bounds); }

Mesh BuildObjectMesh(const std::vector<ObjMeshPart>& parts, WorldBox& bounds) { return BuildMesh(parts, bounds); }
