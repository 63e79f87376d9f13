// Stand-in for the host's triangle mesh: its arrays, its normal specification and the render
// normals that the host derives from smoothing groups.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sdk/geom.h"

using MtlID = uint16_t;
using UVVert = Point3;  // u, v, w

// A triangle. The flags word carries the material ID in its upper 16 bits.
struct Face {
  uint32_t v[3] = {0, 0, 0};
  uint32_t smGroup = 0;  // smoothing-group mask; 0: the face is flat
  uint32_t flags = 0;

  MtlID getMatID() const { return static_cast<MtlID>(flags >> 16); }
  void setMatID(MtlID id) { flags = (flags & 0xFFFFu) | (uint32_t{id} << 16); }
};

// The texture vertices of one face's corners.
struct TVFace {
  uint32_t t[3] = {0, 0, 0};
};

// Render vertex flags: the low 8 bits count the vertex's render normals; SPECIFIED_NORMAL marks
// a normal set on the vertex itself, which building the render normals keeps.
constexpr uint32_t NORCT_MASK = 0xFF;
constexpr uint32_t SPECIFIED_NORMAL = 0x4000;

struct RNormal {
  Point3 normal;
  uint32_t smGroup = 0;  // the smoothing groups of the faces that made it

  const Point3& getNormal() const { return normal; }
  uint32_t getSmGroup() const { return smGroup; }
};

// The normals of one vertex for rendering: one per group of its faces that share smoothing bits.
struct RVertex {
  uint32_t rFlags = 0;
  RNormal rn;                // the normal when there is one, or the specified one
  std::vector<RNormal> ern;  // every normal, in order, when there are two or more
};

// Explicit normals, chosen per face corner by index (edited or imported normals).
class MeshNormalSpec {
 public:
  int GetNumFaces() const { return static_cast<int>(faceNormals.size()); }
  int GetNumNormals() const { return static_cast<int>(normals.size()); }
  // The index into the normals of a face corner; -1 for a face the specified normals do not cover.
  int GetNormalIndex(int face, int corner) const;
  Point3& Normal(int index) { return normals[index]; }
  const Point3& Normal(int index) const { return normals[index]; }

  std::vector<Point3> normals;
  std::vector<std::array<int, 3>> faceNormals;  // per face, the normal index of each corner
};

class Mesh {
 public:
  Mesh() = default;
  Mesh(const Mesh&) = default;
  Mesh(Mesh&&) = default;
  Mesh& operator=(const Mesh&) = default;
  Mesh& operator=(Mesh&&) = default;
  // Callers delete a mesh they were told to delete through this base.
  virtual ~Mesh() = default;

  int getNumVerts() const { return static_cast<int>(verts.size()); }
  int getNumFaces() const { return static_cast<int>(faces.size()); }
  int getNumTVerts() const { return static_cast<int>(tVerts.size()); }

  // Face normals and render vertices from the current vertices and faces. Per vertex, the
  // smoothed faces around it (smGroup != 0) fall into groups linked by shared smoothing bits;
  // each group gives one normal, the normalised sum of its unit face normals, carrying the union
  // of its bits. Flat faces take no part: a vertex only they use has no render normal.
  void buildRenderNormals();
  // Valid after buildRenderNormals.
  Point3& getFaceNormal(int face) { return faceNormals[face]; }
  const Point3& getFaceNormal(int face) const { return faceNormals[face]; }
  RVertex& getRVert(int vertex) { return rVerts[vertex]; }
  const RVertex& getRVert(int vertex) const { return rVerts[vertex]; }
  // Gives the vertex one fixed normal that buildRenderNormals keeps.
  void setNormal(int vertex, Point3 normal);

  // nullptr when the mesh carries no normal specification.
  MeshNormalSpec* GetSpecifiedNormals() { return normalSpec ? &*normalSpec : nullptr; }
  const MeshNormalSpec* GetSpecifiedNormals() const { return normalSpec ? &*normalSpec : nullptr; }

  std::vector<Point3> verts;
  std::vector<Face> faces;
  std::vector<UVVert> tVerts;  // the default texture channel; may be empty
  std::vector<TVFace> tvFace;  // one per face when tVerts is not empty
  std::optional<MeshNormalSpec> normalSpec;

 private:
  std::vector<Point3> faceNormals;
  std::vector<RVertex> rVerts;
};
