/*
 * Checks render normals on a four-face pyramid whose faces all share apex vertex 0: faces linked
 * by smoothing bits, directly or through a chain of faces, must give one normalized sum of their
 * face normals at the apex, while flat faces (group 0) give none. Face normal direction, a
 * specified vertex normal and the material id's place in the flags are checked as well.
 */
#include "sdk/mesh.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A four-sided pyramid: apex 0 at (0, 0, 1), four faces around it with distinct normals.
Mesh Pyramid(const uint32_t (&groups)[4]) {
  Mesh mesh;
  mesh.verts = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
  for (uint32_t i = 0; i < 4; ++i) {
    Face face;
    // Face i uses the apex, base vertex 1 + i and the next base vertex, wrapping, so face 3 is (0,
    // 4, 1).
    face.v[0] = 0, face.v[1] = 1 + i, face.v[2] = 1 + (i + 1) % 4;
    face.smGroup = groups[i];
    mesh.faces.push_back(face);
  }
  return mesh;
}

void ExpectNear(Point3 a, Point3 b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

TEST(MeshRenderNormals, OneNormalPerGroupOfFacesLinkedBySmoothingBits) {
  struct Group {
    uint32_t mask;
    std::vector<int> faces;  // whose face normals the group's normal sums
  };
  struct Case {
    const char* name;
    uint32_t groups[4];
    std::vector<Group> expected;
  };
  // In "joined across a later face", face 3 has bits 2|4 and so links face 1 (4) with face 2 (2)
  // into mask 6, while face 0's bit 1 shares nothing and stays alone.
  const Case cases[] = {
      {"all smooth", {1, 1, 1, 1}, {{1, {0, 1, 2, 3}}}},
      {"two groups", {1, 1, 2, 2}, {{1, {0, 1}}, {2, {2, 3}}}},
      {"a face in groups 1 and 2 joins them", {1, 2, 3, 0}, {{3, {0, 1, 2}}}},
      {"joined across a later face", {1, 4, 2, 6}, {{1, {0}}, {6, {1, 2, 3}}}},
      {"flat faces take no part", {0, 8, 0, 0}, {{8, {1}}}},
      {"all flat", {0, 0, 0, 0}, {}},
      {"four groups", {1, 2, 4, 8}, {{1, {0}}, {2, {1}}, {4, {2}}, {8, {3}}}},
  };
  for (const Case& c : cases) {
    Mesh mesh = Pyramid(c.groups);
    mesh.buildRenderNormals();
    const RVertex& apex = mesh.getRVert(0);
    // The low part of rFlags is read as the number of normals at the vertex; the flag bit above it
    // appears in the specified-normal test.
    ASSERT_EQ(apex.rFlags, c.expected.size()) << c.name;
    std::vector<RNormal> normals = apex.ern;
    // A single normal is held in rn; ern holds them otherwise, and is expected empty when every
    // face is flat.
    if (c.expected.size() == 1) normals = {apex.rn};
    ASSERT_EQ(normals.size(), c.expected.size()) << c.name;
    for (size_t g = 0; g < normals.size(); ++g) {
      Point3 sum;
      for (int f : c.expected[g].faces) sum = sum + mesh.getFaceNormal(f);
      EXPECT_EQ(normals[g].getSmGroup(), c.expected[g].mask) << c.name;
      ExpectNear(normals[g].getNormal(), Normalize(sum), c.name);
    }
  }
}

TEST(MeshRenderNormals, FaceNormalsAreUnitAndCounterClockwise) {
  const uint32_t smooth[4] = {1, 1, 1, 1};
  Mesh mesh = Pyramid(smooth);
  mesh.buildRenderNormals();
  // Face 0's edges (1,0,-1) and (0,1,-1) cross to (1,1,1), which points outward, so
  // counterclockwise winding seen from outside is expected.
  const float s = 0.57735026f;  // 1 / sqrt(3)
  ExpectNear(mesh.getFaceNormal(0), {s, s, s}, "face 0");
  ExpectNear(mesh.getFaceNormal(2), {-s, -s, s}, "face 2");
  // The four unit face normals cancel in x and y, so their sum (0,0,4s) normalizes to straight up.
  ExpectNear(mesh.getRVert(0).rn.getNormal(), {0, 0, 1}, "apex");
}

TEST(MeshRenderNormals, SpecifiedVertexNormalIsKept) {
  const uint32_t smooth[4] = {1, 1, 1, 1};
  Mesh mesh = Pyramid(smooth);
  mesh.setNormal(0, {0, 3, 0});
  mesh.buildRenderNormals();
  // The given normal is kept at length 3, not normalized; SPECIFIED_NORMAL marks it while the
  // count stays 1, and vertex 1 carries no such flag.
  EXPECT_EQ(mesh.getRVert(0).rFlags, SPECIFIED_NORMAL | 1);
  EXPECT_EQ(mesh.getRVert(0).rn.getNormal(), (Point3{0, 3, 0}));
  EXPECT_EQ(mesh.getRVert(1).rFlags, 1u);
}

TEST(MeshFace, MaterialIdIsTheUpperHalfOfTheFlags) {
  Face face;
  face.flags = 0x0000ABCD;
  // setMatID replaces the upper 16 bits and keeps the lower ones, 0xABCD here.
  face.setMatID(0x1234);
  EXPECT_EQ(face.flags, 0x1234ABCDu);
  EXPECT_EQ(face.getMatID(), 0x1234);
}

}  // namespace
