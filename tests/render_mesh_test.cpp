/*
 * Tests how ReadRenderMesh turns an export walk entry into a MeshInput, and how CornerNormal and
 * CornerNormalsOf derive one normal per face corner from it. The input does not copy the host's
 * mesh: hostMesh points at the mesh the object hands out, and the input owns that mesh only when
 * the object asks for it to be deleted. Each corner's normal comes from a specified normal, from
 * render normals chosen by smoothing group, or from the face normal. Other tests cover nodes that
 * give no mesh, evaluation at the host's current time, and objects holding several meshes.
 */
#include "core/host/render_mesh.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "core/write/mesh_builder.h"
#include "host/scene/scene_builder.h"
#include "host_fixture.h"

namespace {

// The walk's entry for a node's only render mesh (-1) or one of several.
ExportNode EntryOf(INode* node, int32_t renderMeshIndex = -1) {
  ExportNode entry;
  entry.node = node;
  entry.renderMeshIndex = renderMeshIndex;
  return entry;
}

// Each axis is compared separately within 1e-5, and `what` labels the failure.
void ExpectNear(Point3 actual, Point3 expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

// Reads the render mesh of the node's only render mesh.
MeshInput Read(INode* node, bool* found = nullptr) {
  // A failed read returns the default MeshInput, so callers that leave out `found` check hostMesh
  // or the normals instead.
  MeshInput mesh;
  bool read = ReadRenderMesh(EntryOf(node), mesh);
  if (found != nullptr) *found = read;
  return mesh;
}

// One counter-clockwise triangle in the XY plane (face normal +Z) in smoothing groups smGroup.
Mesh OneTriangle(uint32_t smGroup) {
  Mesh mesh;
  mesh.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  Face face;
  // Corners 0, 1, 2 run counter-clockwise seen from +Z: (1,0,0) x (0,1,0) = (0,0,1).
  face.v[0] = 0, face.v[1] = 1, face.v[2] = 2;
  face.smGroup = smGroup;
  mesh.faces = {face};
  return mesh;
}

TEST(ReadRenderMesh, FlatBoxCornersTakeTheirSideNormal) {
  HostFixture f;
  Mesh box = MakeBoxMesh(4, 2, 1);
  box.faces[2].setMatID(7);
  INode* node = AddNode(f.host, nullptr, L"Box", AddMeshObject(f.host, L"Box001", box));

  bool found = false;
  MeshInput mesh = Read(node, &found);
  ASSERT_TRUE(found);
  // The builder reads the node's own mesh in place: nothing of it is copied.
  ASSERT_EQ(mesh.hostMesh, &static_cast<TriObject*>(node->GetObjectRef())->mesh);
  EXPECT_TRUE(mesh.vertices.empty() && mesh.faces.empty() && mesh.textureVertices.empty());
  const Mesh& host = *mesh.hostMesh;
  EXPECT_EQ(host.verts.size(), 8u);
  // The box spans x in [-2, 2] and y in [-1, 1] and rests on z = 0, so its last vertex is (2, 1,
  // 1).
  EXPECT_EQ(host.verts[7], (Point3{2, 1, 1}));
  ASSERT_EQ(host.faces.size(), 12u);
  EXPECT_EQ(host.faces[3].v[0], 7u);
  EXPECT_EQ(host.faces[3].smGroup, 2u);
  EXPECT_EQ(host.faces[2].getMatID(), 7);
  EXPECT_EQ(host.tVerts.size(), 4u);
  ASSERT_EQ(host.tvFace.size(), 12u);
  EXPECT_EQ(host.tvFace[1].t[2], 0u);

  // Each side's two faces are consecutive, so corner c lies on side c / 6. Corner 20, for example,
  // is on face 6 and side 3, +X.
  const Point3 sideNormals[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
  const std::vector<Point3> normals = CornerNormalsOf(mesh);
  ASSERT_EQ(normals.size(), 36u);
  for (size_t corner = 0; corner < 36; ++corner) ExpectNear(normals[corner], sideNormals[corner / 6], "box corner");
}

TEST(ReadRenderMesh, SmoothSphereCornersShareTheVertexNormal) {
  HostFixture f;
  INode* node = AddNode(f.host, nullptr, L"Ball", AddMeshObject(f.host, L"Sphere001", MakeSphereMesh(10, 8)));
  MeshInput mesh = Read(node);
  ASSERT_NE(mesh.hostMesh, nullptr);
  const Mesh& host = *mesh.hostMesh;
  // With 8 segments the sphere has 2 poles and 3 rings of 8, giving 26 vertices. Its 48 faces are
  // two fans of 8 at the poles plus two bands of 8 quads split into triangles.
  ASSERT_EQ(host.verts.size(), 2u + 3 * 8);
  ASSERT_EQ(host.faces.size(), 2u * 8 + 2 * 2 * 8);
  const std::vector<Point3> normals = CornerNormalsOf(mesh);
  ASSERT_EQ(normals.size(), 3 * host.faces.size());
  // One normal per vertex, whichever face it is seen from, of unit length and pointing outwards.
  std::map<uint32_t, Point3> normalOfVertex;
  for (size_t corner = 0; corner < normals.size(); ++corner) {
    // Corner c is slot c % 3 of face c / 3. Corner 7, for example, is face 2, slot 1.
    uint32_t v = host.faces[corner / 3].v[corner % 3];
    Point3 normal = normals[corner];
    // emplace keeps the first normal seen for a vertex and returns it, so every later corner on
    // that vertex must match it exactly.
    EXPECT_EQ(normalOfVertex.emplace(v, normal).first->second, normal) << "vertex " << v;
    EXPECT_NEAR(DotProd(normal, normal), 1.0f, 1e-5f);
    // The sphere is centred on the origin, so a vertex's direction from the origin is its outward
    // direction. The 0.95 leaves room for averaging over neighbouring faces.
    EXPECT_GT(DotProd(normal, Normalize(host.verts[v])), 0.95f) << "vertex " << v;
  }
  EXPECT_EQ(normalOfVertex.size(), host.verts.size());
  ExpectNear(normalOfVertex[0], {0, 0, 1}, "north pole");

  // The texture seam: the 3 ring vertices at u = 0 are also met with u = 1; all others once.
  std::set<std::pair<uint32_t, float>> vertexWithU;
  // A vertex met with two different u values adds two (vertex, u) pairs to the set.
  for (size_t corner = 0; corner < host.tvFace.size() * 3; ++corner) {
    uint32_t t = host.tvFace[corner / 3].t[corner % 3];
    vertexWithU.emplace(host.faces[corner / 3].v[corner % 3], host.tVerts[t].x);
  }
  // 26 vertices plus the 3 repeated along the seam gives 29 pairs. Vertex 1 is one of the seam
  // vertices.
  EXPECT_EQ(vertexWithU.size(), host.verts.size() + 3);
  EXPECT_EQ(vertexWithU.count({1, 0.0f}) + vertexWithU.count({1, 1.0f}), 2u);
}

TEST(ReadRenderMesh, FaceWithoutSmoothingGroupTakesItsFaceNormalAtEveryCorner) {
  HostFixture f;
  Mesh box = MakeBoxMesh(2, 2, 2);
  for (Face& face : box.faces) face.smGroup = 1;
  box.faces[0].smGroup = box.faces[1].smGroup = 0;  // the bottom
  INode* node = AddNode(f.host, nullptr, L"Box", AddMeshObject(f.host, L"Box001", box));
  const std::vector<Point3> normals = CornerNormalsOf(Read(node));
  // Corners 0 to 5 belong to faces 0 and 1, the ungrouped bottom.
  for (int corner = 0; corner < 6; ++corner) ExpectNear(normals[corner], {0, 0, -1}, "flat bottom");
  // Its smooth neighbours share normals among themselves only. Vertex 0 (face 4, corner 0) lies
  // on two front faces and one left face, each counting once, and on the bottom, not counting.
  ExpectNear(normals[4 * 3], Normalize({-1, -2, 0}), "smooth side");
}

TEST(ReadRenderMesh, NormalSpecificationChoosesByIndexWithFirstNormalAsFallback) {
  HostFixture f;
  Mesh mesh = OneTriangle(1);
  mesh.verts.push_back({1, 1, 0});
  Face second;
  second.v[0] = 1, second.v[1] = 3, second.v[2] = 2;
  mesh.faces.push_back(second);
  MeshNormalSpec spec;
  spec.normals = {{1, 0, 0}, {0, 2, 0}};
  spec.faceNormals = {{1, 2, -1}};  // covers face 0 only
  mesh.normalSpec = spec;
  INode* node = AddNode(f.host, nullptr, L"Tri", AddMeshObject(f.host, L"Tri", mesh));

  MeshInput input = Read(node);
  // In range, not below the count, negative, then a face that the specified normals do not cover.
  const Point3 expected[6] = {{0, 2, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
  const std::vector<Point3> normals = CornerNormalsOf(input);
  ASSERT_EQ(normals.size(), 6u);
  for (int corner = 0; corner < 6; ++corner) EXPECT_EQ(normals[corner], expected[corner]) << corner;
}

TEST(ReadRenderMesh, NormalSpecificationWithoutFacesOrNormals) {
  HostFixture f;
  Mesh withoutFaces = OneTriangle(0);
  withoutFaces.normalSpec = MeshNormalSpec{{{5, 5, 5}}, {}};
  Mesh withoutNormals = OneTriangle(0);
  withoutNormals.normalSpec = MeshNormalSpec{{}, {{0, 0, 0}}};
  // No face: the specified normals are passed over for the render normals (here the face normal).
  MeshInput passedOver = Read(AddNode(f.host, nullptr, L"A", AddMeshObject(f.host, L"A", withoutFaces)));
  EXPECT_EQ(CornerNormalsOf(passedOver)[0], (Point3{0, 0, 1}));
  MeshInput empty = Read(AddNode(f.host, nullptr, L"B", AddMeshObject(f.host, L"B", withoutNormals)));
  // With a face entry but no normals there is nothing to index or fall back on, and corner 0 reads
  // the zero vector.
  EXPECT_EQ(CornerNormalsOf(empty)[0], (Point3{0, 0, 0}));
}

TEST(CornerNormal, RenderVertexRules) {
  struct Case {
    const char* name;
    uint32_t faceGroups;
    RVertex vertex;
    Point3 expected;
  };
  const Point3 a{1, 0, 0}, b{0, 1, 0}, faceNormal{0, 0, 1};
  // A vertex is {SPECIFIED_NORMAL with the number of render normals, the single normal with its
  // groups, the list used when there are several}. A group mask that matches nothing gives zero
  // rather than the face normal. A face in group 0 takes its face normal unless the normal is
  // specified.
  const Case cases[] = {
      {"specified normal, even on a flat face", 0, {SPECIFIED_NORMAL | 1, {{0, 0, 5}, 0}, {}}, {0, 0, 5}},
      {"one render normal, whatever its groups", 1, {1, {a, 4}, {}}, a},
      {"groups 1 and 2 seen from mask 3: the last match", 3, {2, {}, {{a, 1}, {b, 2}}}, b},
      {"groups 1 and 2 seen from mask 1", 1, {2, {}, {{a, 1}, {b, 2}}}, a},
      {"no render normal shares a bit", 3, {2, {}, {{a, 4}, {b, 8}}}, {0, 0, 0}},
      {"no render normals", 1, {0, {}, {}}, faceNormal},
      {"flat face at a smoothed vertex", 0, {2, {}, {{a, 1}, {b, 2}}}, faceNormal},
  };
  for (const Case& c : cases) {
    Mesh mesh = OneTriangle(c.faceGroups);
    // Render normals are built first, then vertex 0 is overwritten, so CornerNormal sees the
    // case's vertex and not the built one.
    mesh.buildRenderNormals();
    mesh.getRVert(0) = c.vertex;
    EXPECT_EQ(CornerNormal(mesh, 0, 0), c.expected) << c.name;
  }
}

// A mesh whose deletion a test can see.
struct TrackedMesh : Mesh {
  // `deletions` points at the recording object's counter, so that object must outlive every
  // TrackedMesh it hands out.
  TrackedMesh(const Mesh& mesh, int* deletionCount) : Mesh(mesh), deletions(deletionCount) {}
  ~TrackedMesh() override { ++*deletions; }
  int* deletions;
};

// A geometry object that records what it is asked and hands out a mesh, its own or a new one.
class RecordingObject : public GeomObject {
 public:
  struct Request {
    TimeValue time;
    INode* node;
    float screenW, screenH;
    int projType;
    float fov, pixelSize;
    bool identityTransforms;
    Point2 projected;
  };

  // handsOver decides whether each request gets a fresh TrackedMesh for the caller to delete or
  // the object's own mesh, which the object keeps.
  RecordingObject(SClass_ID superClass, Mesh m, bool handsOver)
      : GeomObject(L"Recorder", superClass), mesh(std::move(m)), handOver(handsOver) {}

  Mesh* GetRenderMesh(TimeValue t, INode* node, View& view, bool& needDelete) override {
    // Each of the four rows is compared with those of a default-constructed Matrix3.
    auto isIdentity = [](const Matrix3& m) {
      for (int i = 0; i < 4; ++i) {
        if (!(m.GetRow(i) == Matrix3{}.GetRow(i))) return false;
      }
      return true;
    };
    // Besides the view's fields, this records where the view projects (3,4,5), so a test can check
    // the projection the reader supplies.
    requests.push_back({t, node, view.screenW, view.screenH, view.projType, view.fov, view.pixelSize,
                        isIdentity(view.worldToView) && isIdentity(view.affineTM), view.ViewToScreen({3, 4, 5})});
    needDelete = handOver;
    return handOver ? new TrackedMesh(mesh, &deletions) : &mesh;
  }

  Mesh mesh;
  bool handOver;
  int deletions = 0;
  std::vector<Request> requests;
};

TEST(ReadRenderMesh, AsksAtTheCurrentTimeThroughANullView) {
  HostFixture f;
  f.host.currentTime = 160;
  auto* object = static_cast<RecordingObject*>(
      AddObject(f.host, std::make_unique<RecordingObject>(GEOMOBJECT_CLASS_ID, OneTriangle(1), false)));
  INode* node = AddNode(f.host, nullptr, L"N", object);
  bool found = false;
  Read(node, &found);
  ASSERT_TRUE(found);
  ASSERT_EQ(object->requests.size(), 1u);
  const RecordingObject::Request& r = object->requests[0];
  EXPECT_EQ(r.time, 160);
  EXPECT_EQ(r.node, node);
  EXPECT_EQ(r.screenW, 0.0f);
  EXPECT_EQ(r.screenH, 480.0f);
  EXPECT_EQ(r.projType, -1);
  EXPECT_EQ(r.fov, 0.0f);
  EXPECT_EQ(r.pixelSize, 0.0f);
  EXPECT_TRUE(r.identityTransforms);
  // The view passes x and y through unchanged, so (3,4,5) lands at (3,4).
  EXPECT_EQ(r.projected.x, 3.0f);
  EXPECT_EQ(r.projected.y, 4.0f);
}

// A mesh handed over for deletion lives as long as the input that reads it, then goes once.
TEST(ReadRenderMesh, DeletesTheMeshOnlyWhenTheHostHandsItOver) {
  for (bool handOver : {false, true}) {
    HostFixture f;
    auto* object = static_cast<RecordingObject*>(
        AddObject(f.host, std::make_unique<RecordingObject>(GEOMOBJECT_CLASS_ID, OneTriangle(1), handOver)));
    INode* node = AddNode(f.host, nullptr, L"N", object);
    {
      MeshInput mesh = Read(node);
      ASSERT_NE(mesh.hostMesh, nullptr);
      EXPECT_EQ(mesh.hostMesh->faces.size(), 1u) << handOver;
      // hostMesh aliases the object's own mesh only when the mesh is not handed over.
      EXPECT_EQ(mesh.hostMesh == &object->mesh, !handOver);
      EXPECT_EQ(object->deletions, 0);
      MeshInput reread = Read(node);  // a second reading replaces the first one's mesh
      // The move assignment deletes the mesh the first input held, making 1 deletion. reread gives
      // up its mesh without deleting it.
      mesh = std::move(reread);
      EXPECT_EQ(object->deletions, handOver ? 1 : 0);
    }
    // Leaving the scope destroys the input holding the second mesh, making 2 deletions. The
    // moved-from reread deletes nothing.
    EXPECT_EQ(object->deletions, handOver ? 2 : 0);
  }
}

TEST(ReadRenderMesh, GivesNoMeshWithoutGeometryObject) {
  struct Case {
    const char* name;
    std::function<Object*(Interface&)> object;
  };
  // A null object, a shape that still has a mesh, a light and a plain GeomObject all yield no
  // mesh.
  const Case cases[] = {
      {"no object", [](Interface&) -> Object* { return nullptr; }},
      {"renderable spline with a mesh",
       [](Interface& host) {
         return AddObject(host, std::make_unique<RecordingObject>(SHAPE_CLASS_ID, OneTriangle(1), false));
       }},
      {"light", [](Interface& host) { return AddObject(host, std::make_unique<Object>(LIGHT_CLASS_ID, L"Omni")); }},
      {"geometry without render mesh",
       [](Interface& host) { return AddObject(host, std::make_unique<GeomObject>(L"Empty")); }},
  };
  for (const Case& c : cases) {
    HostFixture f;
    MeshInput mesh;
    // The stray vertex shows that a failed read leaves the output untouched.
    mesh.vertices = {{9, 9, 9}};
    EXPECT_FALSE(ReadRenderMesh(EntryOf(AddNode(f.host, nullptr, L"N", c.object(f.host))), mesh)) << c.name;
    EXPECT_EQ(mesh.vertices.size(), 1u) << c.name;
  }
}

TEST(ReadRenderMesh, EvaluatesTheNodeAtTheCurrentTime) {
  HostFixture f;
  Object* box = AddMeshObject(f.host, L"Box", MakeBoxMesh(1, 1, 1));
  Object* light = AddObject(f.host, std::make_unique<Object>(LIGHT_CLASS_ID, L"Omni"));
  INode* becomesLight = AddNode(f.host, nullptr, L"A", box);
  // At time 10, node A evaluates to the light and node B to the box, so the object a node refers
  // to does not decide the result.
  becomesLight->evaluatedFrom[10] = light;
  INode* becomesBox = AddNode(f.host, nullptr, L"B", light);
  becomesBox->evaluatedFrom[10] = box;

  f.host.currentTime = 10;
  // found starts out true, so the false below has to be written by the read.
  bool found = true;
  Read(becomesLight, &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(Read(becomesBox, &found).hostMesh->faces.size(), 12u);
  EXPECT_TRUE(found);
}

TEST(ReadRenderMesh, SeveralRenderMeshesAreAskedByNumber) {
  HostFixture f;
  auto multi = std::make_unique<MultiMeshObject>(L"Scatter");
  multi->meshes = {MakeBoxMesh(1, 1, 1), OneTriangle(0), MakeSphereMesh(1, 4)};
  Object* object = AddObject(f.host, std::move(multi));
  INode* node = AddNode(f.host, nullptr, L"Scatter", object);

  // The box has 12 faces, the triangle 1 and the 4-segment sphere 8.
  const size_t faces[] = {12, 1, 8};
  for (int32_t i = 0; i < 3; ++i) {
    MeshInput mesh;
    ASSERT_TRUE(ReadRenderMesh(EntryOf(node, i), mesh));
    ASSERT_NE(mesh.hostMesh, nullptr);
    EXPECT_EQ(mesh.hostMesh->faces.size(), faces[i]) << i;
    EXPECT_EQ(CornerNormalsOf(mesh).size(), 3 * faces[i]) << i;
  }
  // The one render mesh joins them all; the triangle has no texture, so the join has none.
  MeshInput joined = Read(node);
  ASSERT_NE(joined.hostMesh, nullptr);
  const Mesh& join = *joined.hostMesh;
  ASSERT_EQ(join.faces.size(), 21u);
  EXPECT_EQ(join.faces[12].v[0], 8u);
  EXPECT_EQ(join.faces[12].v[1], 9u);
  EXPECT_EQ(join.faces[12].v[2], 10u);
  EXPECT_TRUE(join.tVerts.empty() || join.tvFace.size() != join.faces.size());
}

}  // namespace
