#include "sdk/mesh.h"

#include <cstdint>
#include <vector>

namespace {

// The faces around one vertex that share smoothing bits, directly or through other faces.
struct SmoothingGroup {
  uint32_t mask = 0;
  Point3 normalSum;
};

// Adds a face to the vertex's groups. The groups' masks stay pairwise disjoint: a face whose bits
// touch several groups joins them into the first.
void AddFace(std::vector<SmoothingGroup>& groups, uint32_t mask, Point3 faceNormal) {
  SmoothingGroup* target = nullptr;
  for (size_t i = 0; i < groups.size();) {
    if ((groups[i].mask & mask) == 0) {
      ++i;
    } else if (target == nullptr) {
      target = &groups[i];
      target->mask |= mask;
      target->normalSum = target->normalSum + faceNormal;
      ++i;
    } else {
      target->mask |= groups[i].mask;
      target->normalSum = target->normalSum + groups[i].normalSum;
      groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  if (target == nullptr) groups.push_back({mask, faceNormal});
}

}  // namespace

int MeshNormalSpec::GetNormalIndex(int face, int corner) const {
  if (face < 0 || face >= GetNumFaces() || corner < 0 || corner > 2) return -1;
  return faceNormals[face][corner];
}

void Mesh::setNormal(int vertex, Point3 normal) {
  if (static_cast<size_t>(vertex) >= rVerts.size()) rVerts.resize(vertex + 1);
  RVertex& rv = rVerts[vertex];
  rv.rFlags = SPECIFIED_NORMAL | 1;
  rv.rn = {normal, 0};
  rv.ern.clear();
}

void Mesh::buildRenderNormals() {
  faceNormals.resize(faces.size());
  // Most vertices lie in one group: it stays inline, and only a vertex with a second group that
  // shares no bits with the first gets a list of its own (a list per vertex cost one allocation
  // per vertex, more time than the normals themselves).
  std::vector<SmoothingGroup> first(verts.size());
  constexpr uint32_t kNoList = UINT32_MAX;
  std::vector<uint32_t> listOf(verts.size(), kNoList);
  std::vector<std::vector<SmoothingGroup>> lists;
  for (size_t f = 0; f < faces.size(); ++f) {
    const Face& face = faces[f];
    Point3 a = verts[face.v[0]], b = verts[face.v[1]], c = verts[face.v[2]];
    faceNormals[f] = Normalize(CrossProd(b - a, c - b));
    if (face.smGroup == 0) continue;
    for (uint32_t v : face.v) {
      if (listOf[v] != kNoList) {
        AddFace(lists[listOf[v]], face.smGroup, faceNormals[f]);
      } else if (first[v].mask == 0) {
        first[v] = {face.smGroup, faceNormals[f]};
      } else if (first[v].mask & face.smGroup) {
        first[v].mask |= face.smGroup;
        first[v].normalSum = first[v].normalSum + faceNormals[f];
      } else {
        listOf[v] = static_cast<uint32_t>(lists.size());
        lists.push_back({first[v], {face.smGroup, faceNormals[f]}});
      }
    }
  }

  rVerts.resize(verts.size());
  for (size_t v = 0; v < verts.size(); ++v) {
    RVertex& rv = rVerts[v];
    if (rv.rFlags & SPECIFIED_NORMAL) continue;
    rv = RVertex{};
    if (listOf[v] == kNoList) {
      if (first[v].mask == 0) continue;
      rv.rFlags = 1;
      rv.rn = {Normalize(first[v].normalSum), first[v].mask};
      continue;
    }
    const std::vector<SmoothingGroup>& around = lists[listOf[v]];
    // At most 32 groups: their masks are disjoint, so the count fits the flags' 8 bits.
    rv.rFlags = static_cast<uint32_t>(around.size()) & NORCT_MASK;
    if (around.size() == 1) {
      rv.rn = {Normalize(around[0].normalSum), around[0].mask};
    } else {
      for (const SmoothingGroup& group : around) rv.ern.push_back({Normalize(group.normalSum), group.mask});
    }
  }
}
