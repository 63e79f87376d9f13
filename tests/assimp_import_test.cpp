// Opening common 3D files through Assimp into the host stand-in, then exporting them with the
// core: the files are small OBJ, MTL, glTF, GLB, DAE and STL texts written by the tests.
#include "app/import/assimp_import.h"

#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "app/import/assimp_scene.h"
#include "base/text.h"
#include "core/host/camera_views.h"
#include "core/host/render_mesh.h"
#include "core/orvane_core.h"
#include "gltf_writer.h"
#include "host/scene/scene_builder.h"
#include "host_fixture.h"
#include "image_writers.h"
#include "sdk/bitmap.h"
#include "sdk/image_files.h"
#include "test_folder.h"
#include "zip_reader.h"

namespace {

// The eight corners of a cube from -1 to 1, and its six sides as quads seen from outside.
const char kCubeVertices[] = "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n";
// Face indices are 1-based, as OBJ faces count vertices from 1. Side k matches the k-th "vn" line
// of the per-side normals in CubeObj: the sides lie at z = -1, z = +1, y = -1, y = +1, x = -1 and
// x = +1, in that order. For example, {1, 4, 3, 2} uses only corners with z = -1, so it takes "vn
// 0 0 -1".
const int kCubeSides[6][4] = {{1, 4, 3, 2}, {5, 6, 7, 8}, {1, 2, 6, 5}, {4, 8, 7, 3}, {1, 5, 8, 4}, {2, 3, 7, 6}};

// PerSide gives each of the six sides its own normal, so each corner carries three normals.
// PerCorner gives one normal per position, shared by the three sides that meet there. None writes
// no normals at all, which leaves shading to the host's smoothing groups.
enum class CubeNormals { PerSide, PerCorner, None };

// Builds the cube as OBJ text. Faces are written "f v//n", a position and a normal index with no
// texture coordinate, or just "f v" when there are no normals. Each side stays one quad, so the
// importer must split it into two triangles.
std::string CubeObj(CubeNormals normals) {
  std::string obj = std::string("o Cube\n") + kCubeVertices;
  // These six lines are in the same order as kCubeSides, so side index + 1 names the right normal.
  if (normals == CubeNormals::PerSide) obj += "vn 0 0 -1\nvn 0 0 1\nvn 0 -1 0\nvn 0 1 0\nvn -1 0 0\nvn 1 0 0\n";
  if (normals == CubeNormals::PerCorner) {
    // Listed in vertex order, so normal i points outward through corner i. That is why a corner's
    // normal index can simply repeat its position index.
    obj += "vn -1 -1 -1\nvn 1 -1 -1\nvn 1 1 -1\nvn -1 1 -1\nvn -1 -1 1\nvn 1 -1 1\nvn 1 1 1\nvn -1 1 1\n";
  }
  for (int side = 0; side < 6; ++side) {
    obj += "f";
    for (int v : kCubeSides[side]) {
      obj += " " + std::to_string(v);
      // Side 1 gets "//1" on all four corners, making the whole quad flat.
      if (normals == CubeNormals::PerSide) obj += "//" + std::to_string(side + 1);
      // The normal index equals the position index, so a position has the same normal on every
      // side it touches.
      if (normals == CubeNormals::PerCorner) obj += "//" + std::to_string(v);
    }
    obj += "\n";
  }
  return obj;
}

// A width x height image made and written by the host's bitmaps, in the format of the path's
// extension; its file's bytes.
std::string WriteImage(const std::string& path, int width, int height) {
  // Creates the parent folders so that nested names such as "maps/wood grain.png" can be written.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Red rises with x and green with y, so no two columns or rows are alike. A packed copy
  // therefore only compares equal if its bytes are unchanged. EXPECT_TRUE records a failed write
  // but still returns whatever bytes exist.
  EXPECT_TRUE(PaintImageFile(Utf8ToWide(path), width, height, [&](int x, int y) {
    return BMM_Color_fl{x / float(width), y / float(height), 0.5f, 1};
  }));
  // Returns the bytes as written, so a test can compare an archive entry byte for byte.
  return ReadBytes(path);
}

// Two triangles of a unit square in the glTF's XY plane facing +Z, with texture coordinates.
struct GltfSquare {
  // Accessor indices returned by the writer, used in the primitive's attributes.
  int positions, normals, texcoords, indices;
};

GltfSquare AddSquare(GltfWriter& gltf) {
  // Positions run (0,0,0), (1,0,0), (1,1,0), (0,1,0), and every normal is +Z. The texture V is
  // flipped, because glTF measures V from the top: corner (0,0) gets uv (0,1). Indices 0-1-2 and
  // 2-3-0 wind counter-clockwise seen from +Z.
  return {gltf.AddFloats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, 3, true),
          gltf.AddFloats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, 3), gltf.AddFloats({0, 1, 1, 1, 1, 0, 0, 0}, 2),
          gltf.AddIndices({0, 1, 2, 2, 3, 0})};
}

// Builds the JSON of one mesh primitive over the square's accessors. A negative material leaves
// out the "material" member. With normals false, the NORMAL attribute is dropped, so whoever reads
// the file must derive normals itself.
std::string Primitive(const GltfSquare& square, int material = -1, bool normals = true) {
  std::string primitive = "{\"attributes\":{\"POSITION\":" + std::to_string(square.positions) +
                          (normals ? ",\"NORMAL\":" + std::to_string(square.normals) : "") +
                          ",\"TEXCOORD_0\":" + std::to_string(square.texcoords) +
                          "},\"indices\":" + std::to_string(square.indices);
  // glTF material indices start at 0, so -1 is free to mean "none".
  if (material >= 0) primitive += ",\"material\":" + std::to_string(material);
  return primitive + "}";
}

// A test's folder, host and core: files are written, imported, then exported as the headless
// host would, with the upload stopped at the closed loopback port the test main sets.
struct ImportFixture {
  // The folder that every file of one test is written to and read from, including the exported
  // archive and the document.
  TestFolder folder;
  HostFixture fixture;
  // Binds to the fixture's host. Members are initialised in declaration order, so fixture must
  // stay declared above this reference.
  Interface& host = fixture.host;
  OrvaneCore core{false};

  // Writes bytes to a path relative to the test folder, creating its folders, and returns the full
  // path for the later calls that need one.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = folder.File(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the path is returned. Binary mode keeps "\n" and image bytes unaltered.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // The reason is always produced but copied out only when a caller asks for it. Tests that only
  // need the result pass nothing.
  bool Import(const std::string& name, std::string* error = nullptr) {
    std::string reason;
    // The name is resolved inside the test folder, so the scene file's own folder is where
    // relative map names are searched.
    const bool imported = ImportAssimpFile(folder.File(name), host, &reason);
    if (error != nullptr) *error = reason;
    return imported;
  }

  // Runs the full export with a fixed token and archive name. The tests then read "scene.m3d" and
  // "main.m3d" from the test folder, and the host log for warnings. The upload after it cannot
  // succeed, by the fixture's setup.
  void Export() { core.ExportSceneAndTell(L"token", L"scene.m3d", false); }
  // The walk alone, into "mesh.bin" of the test folder.
  ExportStop Walk(SceneRecords& records) {
    // Only the scene walk, with the core's own hooks: the mesh buffer is written, but no archive
    // is made. The returned ExportStop tells whether the walk finished or stopped early.
    return WalkSceneIntoBuffer(records, Utf8ToWide(folder.File("mesh.bin")), core.sceneExporter.hooks, nullptr);
  }

  // The entries of the exported archive by name, with their content.
  std::map<std::string, std::string> ArchiveEntries() {
    std::map<std::string, std::string> entries;
    // An empty error string is what the reader reports for a well-formed archive.
    const ZipArchiveView archive = ReadZip(ReadBytes(folder.File("scene.m3d")));
    EXPECT_EQ(archive.error, "");
    for (const ZipEntryView& entry : archive.entries) {
      bool ok = false;
      // Keyed by the central directory name. If a name appeared twice, the map would keep the
      // content of the last entry with that name.
      entries[entry.central.name] = EntryContent(entry, ok);
      EXPECT_TRUE(ok) << entry.central.name;
    }
    return entries;
  }

  // The warnings in the host's log, in order.
  std::vector<std::string> Warnings() {
    std::vector<std::string> warnings;
    // Only SYSLOG_WARN entries count. Other log types, such as the "Nothing to export" record, are
    // skipped.
    for (const LogRecord& entry : host.Log()->Entries()) {
      if (entry.type == SYSLOG_WARN) warnings.push_back(WideToUtf8(entry.text));
    }
    return warnings;
  }

  std::vector<INode*> NodesWith(SClass_ID superClass) {
    std::vector<INode*> found;
    // Nodes without an object, such as the scene root, are skipped. Results come in the host's
    // node order, which the tests index into.
    for (const auto& node : host.nodes) {
      if (node->object != nullptr && node->object->SuperClassID() == superClass) found.push_back(node.get());
    }
    return found;
  }
};

// A per-component tolerance of 1e-5. This absorbs float rounding in axis turns and inversions
// without hiding a wrong axis.
void ExpectNear(Point3 actual, Point3 expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-5f);
  EXPECT_NEAR(actual.y, expected.y, 1e-5f);
  EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

// Whatever the normals, the host mesh joins corners by position. The export then splits vertices
// wherever normals differ.
TEST(AssimpImport, ObjCubeJoinsPositionsAndExportsByItsNormals) {
  struct Case {
    const char* name;
    CubeNormals normals;
    int exportedVertices;
    // For example, 24 vertices × 18 bytes + 36 = 468, and 8 × 18 + 36 = 180.
    size_t bufferBytes;  // 18-byte vertices and 36 one-byte indices
  };
  // The exported counts: per-side normals give every position three distinct normals, so 8 × 3 =
  // 24 vertices. Shared or smoothed normals keep the 8 positions.
  const Case cases[] = {
      {"flat sides", CubeNormals::PerSide, 24, 468},
      {"shared normals", CubeNormals::PerCorner, 8, 180},
      {"no normals: smoothed by the host", CubeNormals::None, 8, 180},
  };
  // Every case gets a new fixture, so no nodes, logs or files carry over between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportFixture f;
    f.Write("cube.obj", CubeObj(c.normals));
    ASSERT_TRUE(f.Import("cube.obj"));

    const std::vector<INode*> geometry = f.NodesWith(GEOMOBJECT_CLASS_ID);
    ASSERT_EQ(geometry.size(), 1u);
    // The node takes the name of the OBJ "o" line.
    EXPECT_EQ(geometry[0]->GetName(), L"Cube");
    const Mesh& mesh = static_cast<TriObject*>(geometry[0]->GetObjectRef())->mesh;
    // Six quads become twelve triangles over the eight joined positions.
    EXPECT_EQ(mesh.getNumVerts(), 8);
    EXPECT_EQ(mesh.getNumFaces(), 12);
    // Explicit normals from the file are kept in normalSpec. Without them there is none, and the
    // host derives normals.
    EXPECT_EQ(mesh.normalSpec.has_value(), c.normals != CubeNormals::None);
    // Without file normals, every face goes into smoothing group 1, so the host smooths across the
    // whole cube. With file normals the groups stay 0, because the explicit normals decide.
    EXPECT_EQ(mesh.faces[0].smGroup, c.normals == CubeNormals::None ? 1u : 0u);

    SceneRecords records;
    // The walk must finish with ExportStop::None before its records and buffer mean anything.
    ASSERT_EQ(f.Walk(records), ExportStop::None);
    ASSERT_EQ(records.meshes.size(), 1u);
    EXPECT_EQ(records.meshes[0]->vertexCount, c.exportedVertices);
    EXPECT_EQ(ReadBytes(f.folder.File("mesh.bin")).size(), c.bufferBytes);
  }
}


// An OBJ gives every face corner a vertex of its own: the host keeps each distinct texture
// coordinate once, and every corner still reads the value the file gave it, -0 kept apart from 0.
TEST(AssimpImport, ObjTextureCoordinatesAreKeptOncePerDistinctValue) {
  // Two quads and one triangle give 4 + 4 + 3 = 11 corners and 2 + 2 + 1 = 5 triangles. The vt
  // lines hold seven values, the last being -0 0.
  ImportFixture f;
  f.Write("quads.obj",
          "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\n"
          "vt 0 0\nvt 0.5 0\nvt 0.5 1\nvt 0 1\nvt 1 0\nvt 1 1\nvt -0 0\n"
          "f 1/1 2/2 3/3 4/4\nf 2/2 5/5 6/6 3/3\nf 1/7 2/2 4/4\n");
  ASSERT_TRUE(f.Import("quads.obj"));
  const std::vector<INode*> geometry = f.NodesWith(GEOMOBJECT_CLASS_ID);
  ASSERT_EQ(geometry.size(), 1u);
  const Mesh& mesh = static_cast<TriObject*>(geometry[0]->GetObjectRef())->mesh;
  ASSERT_EQ(mesh.getNumFaces(), 5);
  ASSERT_EQ(mesh.tvFace.size(), 5u);
  // Seven distinct values: "-0 0" differs from "0 0" in its sign bit, so it is not merged with the
  // first vt.
  EXPECT_EQ(mesh.getNumTVerts(), 7);  // eleven corners' worth, seven distinct values

  // Per position, the texture coordinates its corners were given in the file.
  const std::map<std::pair<float, float>, std::vector<float>> given = {
      {{0, 0}, {0, 0}}, {{1, 0}, {0.5f, 0}}, {{1, 1}, {0.5f, 1}}, {{0, 1}, {0, 1}}, {{2, 0}, {1, 0}}, {{2, 1}, {1, 1}}};
  int negativeZeros = 0;
  for (int face = 0; face < mesh.getNumFaces(); ++face) {
    for (int corner = 0; corner < 3; ++corner) {
      // The position of this corner, through the face's vertex index.
      const Point3 p = mesh.verts[mesh.faces[face].v[corner]];
      const uint32_t t = mesh.tvFace[face].t[corner];
      // The index is checked before it is used to read tVerts, so a bad index fails the test
      // instead of reading past the end.
      ASSERT_LT(t, mesh.tVerts.size());
      const Point3 uv = mesh.tVerts[t];
      // at() throws for a position that is not in the file. gtest reports that as a failure of the
      // test.
      const std::vector<float>& expected = given.at({p.x, p.y});
      // EXPECT_EQ sees -0 and 0 as equal, so the sign is checked separately just below.
      EXPECT_EQ(uv.x, expected[0]);
      EXPECT_EQ(uv.y, expected[1]);
      // Only the triangle's first corner, given "1/7", should read the -0 value.
      if (std::signbit(uv.x)) ++negativeZeros;
    }
  }
  // Exactly one corner keeps -0, so merging the seven values did not drop the negative zero.
  EXPECT_EQ(negativeZeros, 1);
}

// A mesh that a later object still needs keeps its arrays; at its last use its positions and
// texture coordinates go once the host mesh holds them, and the host mesh is the same.
TEST(AssimpImport, MeshArraysAreFreedOnlyAtTheirLastUse) {
  // A hand-made Assimp mesh. The fourth position repeats the first, while the fourth texture
  // coordinate, (0,1,0), differs from all the others.
  auto part = std::make_unique<aiMesh>();
  part->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
  part->mNumVertices = 4;
  // Arrays given to an aiMesh belong to it, and its destructor releases the ones that are still
  // set. The test then reads the members as null once they have been handed over.
  part->mVertices = new aiVector3D[4]{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}};
  part->mTextureCoords[0] = new aiVector3D[4]{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  part->mNumFaces = 2;
  part->mFaces = new aiFace[2];
  for (unsigned f = 0; f < 2; ++f) {
    part->mFaces[f].mNumIndices = 3;
    // Face 0 is {0, 1, 2} and face 1 is {0, 2, 3}.
    part->mFaces[f].mIndices = new unsigned[3]{0, 1 + f, 2 + f};
  }

  struct Build {
    Mesh mesh;
    WorldBox bounds;
  };
  // Each entry names the part, the number its faces carry as material ID (1 for the second copy,
  // as faces[3] checks) and whether this is the part's last use.
  auto build = [&](bool lastUse) {
    Build built;
    // The same mesh twice in one object, as a node's list may name it.
    built.mesh = BuildObjectMesh({{part.get(), 0, lastUse}, {part.get(), 1, lastUse}}, built.bounds);
    return built;
  };
  // Not the last use, so both arrays must still be in place for a later object.
  const Build first = build(false);
  ASSERT_NE(part->mVertices, nullptr);
  ASSERT_NE(part->mTextureCoords[0], nullptr);
  // At the last use, positions and texture coordinates are released once copied into the host
  // mesh. The mesh itself must be the same, as checked below.
  const Build last = build(true);
  EXPECT_EQ(part->mVertices, nullptr);
  EXPECT_EQ(part->mTextureCoords[0], nullptr);

  for (const Build* built : {&first, &last}) {
    const Mesh& mesh = built->mesh;
    // 4 positions per copy, with the fourth equal to the first, and both copies joined: 3 distinct
    // positions.
    EXPECT_EQ(mesh.getNumVerts(), 3);  // the fourth position repeats the first
    // Two triangles per copy, two copies.
    ASSERT_EQ(mesh.getNumFaces(), 4);
    // Texture coordinates are not joined across parts, even when the values are equal: 4 + 4 = 8.
    EXPECT_EQ(mesh.getNumTVerts(), 8);  // four per part
    EXPECT_EQ(mesh.faces[3].getMatID(), 1);
    // Face 1, corner 2 is aiMesh index 3, so it must read that corner's own uv (0,1,0). Its
    // position (0,0,0) is joined with the first one.
    EXPECT_EQ(mesh.tVerts[mesh.tvFace[1].t[2]], (Point3{0, 1, 0}));
    EXPECT_EQ(mesh.verts[mesh.faces[1].v[2]], (Point3{0, 0, 0}));
  }
  // Releasing the arrays at the last use must not change what the host mesh or its bounds hold.
  EXPECT_EQ(first.mesh.verts, last.mesh.verts);
  EXPECT_EQ(first.bounds.max, last.bounds.max);
}
// The scene lies in a subfolder. The host's current file name is the bare name, while its path is
// the full one.
TEST(AssimpImport, SetsTheSceneFileAndReportsTheStepOnStandardError) {
  ImportFixture f;
  f.Write("models/cube.obj", CubeObj(CubeNormals::None));
  // Only what the import writes to standard error is captured.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(f.Import("models/cube.obj"));
  const std::string report = testing::internal::GetCapturedStderr();

  EXPECT_EQ(f.host.GetCurFileName(), L"cube.obj");
  EXPECT_EQ(f.host.GetCurFilePath(), Utf8ToWide(f.folder.File("models/cube.obj")));
  // The report must start with "imported cube.obj in ", end in " s\n" and be a single line.
  EXPECT_EQ(report.rfind("imported cube.obj in ", 0), 0u) << report;
  EXPECT_EQ(report.substr(report.size() - 3), " s\n");
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1);
}

// Blue covers sides 0 and 1, Red sides 2 to 5, so 4 sides × 2 triangles = 8 faces carry Red's
// slot, ID 1.
TEST(AssimpImport, ObjObjectSwitchingMaterialsGetsMultiMaterialAndTwoParts) {
  ImportFixture f;
  // "d 0.5" becomes Red's opacity, and "map_d" becomes its opacity map. That is the bitmap found
  // in sub-texmap 6 below.
  f.Write("two.mtl", "newmtl Red\nKd 1 0 0\nd 0.5\nmap_d red_mask.png\nnewmtl Blue\nKd 0 0 1\n");
  std::string obj = std::string("mtllib two.mtl\no Box\n") + kCubeVertices;
  // The "usemtl" lines are written just before the first side they apply to.
  for (int side = 0; side < 6; ++side) {
    if (side == 0) obj += "usemtl Blue\n";
    if (side == 2) obj += "usemtl Red\n";
    obj += "f " + std::to_string(kCubeSides[side][0]) + " " + std::to_string(kCubeSides[side][1]) + " " +
           std::to_string(kCubeSides[side][2]) + " " + std::to_string(kCubeSides[side][3]) + "\n";
  }
  f.Write("box.obj", obj);
  ASSERT_TRUE(f.Import("box.obj"));

  const std::vector<INode*> geometry = f.NodesWith(GEOMOBJECT_CLASS_ID);
  ASSERT_EQ(geometry.size(), 1u);
  // More than one material in the object gives a multi-material with one slot per material used.
  Mtl* multi = geometry[0]->GetMtl();
  ASSERT_NE(multi, nullptr);
  EXPECT_EQ(multi->ClassID(), MULTI_SUBOBJECT_CLASS_ID);
  ASSERT_EQ(multi->NumSubMtls(), 2);
  // Slots in order of first use; faces carry the slot as material ID.
  EXPECT_EQ(multi->GetSubMtl(0)->GetName(), L"Blue");
  EXPECT_EQ(multi->GetSubMtl(1)->GetName(), L"Red");
  auto* red = static_cast<StdMat*>(multi->GetSubMtl(1));
  EXPECT_FLOAT_EQ(red->GetDiffuse().r, 1);
  EXPECT_FLOAT_EQ(red->GetOpacity(0), 0.5f);
  auto* mask = dynamic_cast<BitmapTex*>(red->GetSubTexmap(6));
  ASSERT_NE(mask, nullptr);
  // The map name is resolved against the MTL's folder to a full path, even though no such file
  // exists.
  EXPECT_EQ(mask->GetMapName(), Utf8ToWide(f.folder.File("red_mask.png")));
  const Mesh& mesh = static_cast<TriObject*>(geometry[0]->GetObjectRef())->mesh;
  int redFaces = 0;
  for (const Face& face : mesh.faces) redFaces += face.getMatID() == 1;
  EXPECT_EQ(redFaces, 8);

  SceneRecords records;
  // The walk's result is not checked here, only the parts it records.
  f.Walk(records);
  ASSERT_EQ(records.meshes.size(), 1u);
  const MeshRecord& record = *records.meshes[0];
  // One part per material ID, in ID order.
  ASSERT_EQ(record.parts.size(), 2u);
  EXPECT_EQ(record.parts[0].materialId, 0);
  EXPECT_EQ(record.parts[1].materialId, 1);
}

// One glTF mesh named by three nodes must become one host object shared by three nodes. The
// document must likewise refer to one mesh record three times.
TEST(AssimpImport, GltfMeshOnThreeNodesIsOneObjectAndOneMeshRecord) {
  ImportFixture f;
  GltfWriter gltf;
  const GltfSquare square = AddSquare(gltf);
  // A plain node, one translated by (1,2,3) and one mirrored in glTF X.
  f.Write("three.gltf", gltf.Text("\"scene\":0,\"scenes\":[{\"nodes\":[0,1,2]}],\"nodes\":["
                                  "{\"name\":\"A\",\"mesh\":0},"
                                  "{\"name\":\"B\",\"mesh\":0,\"translation\":[1,2,3]},"
                                  "{\"name\":\"Mirror\",\"mesh\":0,\"scale\":[-1,1,1]}],"
                                  "\"meshes\":[{\"name\":\"Square\",\"primitives\":[" +
                                  Primitive(square) + "]}]"));
  ASSERT_TRUE(f.Import("three.gltf"));

  const std::vector<INode*> geometry = f.NodesWith(GEOMOBJECT_CLASS_ID);
  ASSERT_EQ(geometry.size(), 3u);
  for (INode* node : geometry) EXPECT_EQ(node->GetObjectRef(), geometry[0]->GetObjectRef());
  EXPECT_EQ(geometry[0]->GetObjectRef()->GetObjectName(), L"Square");
  // Y-up turned to Z-up at the top: glTF (x, y, z) lies at host (x, -z, y).
  const Matrix3 b = geometry[1]->GetObjTMAfterWSM(0);
  // The translation (1,2,3) lands at host (1, -3, 2).
  ExpectNear(b.GetRow(3), {1, -3, 2});
  // The node's local Y axis, glTF up, points along host +Z.
  ExpectNear(b.GetRow(1), {0, 0, 1});
  const Matrix3 mirror = geometry[2]->GetObjTMAfterWSM(0);
  // A negative triple product of the three axes means the mirror was kept as a left-handed
  // transform.
  EXPECT_LT(DotProd(CrossProd(mirror.GetRow(0), mirror.GetRow(1)), mirror.GetRow(2)), 0);

  f.Export();
  const std::string document = ReadBytes(f.folder.File("main.m3d"));
  // Three node entries, all on the one mesh.
  size_t nodes = 0;
  // The pattern includes the spacing of the written document. Each match after the first is
  // searched from one past the last hit.
  for (size_t at = document.find("\"mesh\" : \"Square_0000\""); at != std::string::npos;
       at = document.find("\"mesh\" : \"Square_0000\"", at + 1)) {
    ++nodes;
  }
  EXPECT_EQ(nodes, 3u);
  EXPECT_NE(document.find("Square_0000"), std::string::npos);
  // No second mesh record, so the three nodes were not exported as three copies.
  EXPECT_EQ(document.find("Square_0001"), std::string::npos);
}

// Two primitives over the same square, the second without normals: one object whose positions
// are joined across both, the second's normals made smooth from its faces.
TEST(AssimpImport, PartsWithoutNormalsBesidePartsWithThemGetSmoothNormals) {
  ImportFixture f;
  GltfWriter gltf;
  const GltfSquare square = AddSquare(gltf);
  // Copies the square's positions, texture coordinates and indices, and replaces only the normals.
  // The two primitives therefore lie on the same four positions.
  GltfSquare tilted = square;
  // (0, 0.6, 0.8) has unit length, since 0.36 + 0.64 = 1. Finding it unchanged shows the file's
  // normals were kept.
  tilted.normals = gltf.AddFloats({0, 0.6f, 0.8f, 0, 0.6f, 0.8f, 0, 0.6f, 0.8f, 0, 0.6f, 0.8f}, 3);
  f.Write("mixed.gltf",
          gltf.Text("\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],\"meshes\":[{\"primitives\":[" +
                    Primitive(tilted, 0) + "," + Primitive(square, 0, false) + "]}],\"materials\":[{}]"));
  ASSERT_TRUE(f.Import("mixed.gltf"));

  const std::vector<INode*> geometry = f.NodesWith(GEOMOBJECT_CLASS_ID);
  ASSERT_EQ(geometry.size(), 1u);
  Mesh& mesh = static_cast<TriObject*>(geometry[0]->GetObjectRef())->mesh;
  // Positions are joined across both parts: 4. Texture coordinates stay per part: 4 + 4 = 8.
  EXPECT_EQ(mesh.getNumVerts(), 4);
  ASSERT_EQ(mesh.getNumFaces(), 4);
  EXPECT_EQ(mesh.getNumTVerts(), 8);
  // Normals must be built before CornerNormal can read them.
  mesh.buildRenderNormals();
  for (int face = 0; face < 4; ++face) {
    // Faces 0 and 1 come from the first primitive and keep its tilted normals. Faces 2 and 3 get
    // the flat square's own normal, +Z.
    const Point3 expected = face < 2 ? Point3{0, 0.6f, 0.8f} : Point3{0, 0, 1};
    for (int corner = 0; corner < 3; ++corner) ExpectNear(CornerNormal(mesh, face, corner), expected);
  }
}

// Group has no mesh, but has a child, so it becomes a helper. Lamp carries only a light. Screen
// carries both a mesh and a camera. Leaf is a mesh under Group.
TEST(AssimpImport, LightsEmptyNodesAndSharedNodesGetNodesOfTheirOwn) {
  ImportFixture f;
  GltfWriter gltf;
  const GltfSquare square = AddSquare(gltf);
  f.Write("kinds.gltf",
          gltf.Text("\"extensionsUsed\":[\"KHR_lights_punctual\"],"
                    "\"extensions\":{\"KHR_lights_punctual\":{\"lights\":[{\"type\":\"point\"}]}},"
                    "\"scene\":0,\"scenes\":[{\"nodes\":[0,1,2]}],\"nodes\":["
                    "{\"name\":\"Group\",\"children\":[3]},"
                    "{\"name\":\"Lamp\",\"extensions\":{\"KHR_lights_punctual\":{\"light\":0}}},"
                    "{\"name\":\"Screen\",\"mesh\":0,\"camera\":0,\"translation\":[0,0,5]},"
                    "{\"name\":\"Leaf\",\"mesh\":0}],"
                    "\"cameras\":[{\"type\":\"perspective\",\"perspective\":{\"yfov\":0.5,\"znear\":0.1}}],"
                    "\"meshes\":[{\"primitives\":[" +
                    Primitive(square) + "]}]"));
  ASSERT_TRUE(f.Import("kinds.gltf"));

  ASSERT_EQ(f.NodesWith(HELPER_CLASS_ID).size(), 1u);
  EXPECT_EQ(f.NodesWith(HELPER_CLASS_ID)[0]->GetName(), L"Group");
  EXPECT_EQ(f.NodesWith(HELPER_CLASS_ID)[0]->GetChildNode(0)->GetName(), L"Leaf");
  ASSERT_EQ(f.NodesWith(LIGHT_CLASS_ID).size(), 1u);
  EXPECT_EQ(f.NodesWith(LIGHT_CLASS_ID)[0]->GetName(), L"Lamp");
  // A node with geometry and a camera: the camera goes on a child of the same name and place.
  const std::vector<INode*> cameras = f.NodesWith(CAMERA_CLASS_ID);
  ASSERT_EQ(cameras.size(), 1u);
  // The camera's child node keeps the parent's name. Its parent is the geometry node.
  EXPECT_EQ(cameras[0]->GetName(), L"Screen");
  EXPECT_EQ(cameras[0]->parent->GetName(), L"Screen");
  EXPECT_EQ(cameras[0]->parent->GetObjectRef()->SuperClassID(), GEOMOBJECT_CLASS_ID);
  // The glTF translation (0,0,5) lies at host (0, -5, 0).
  ExpectNear(cameras[0]->GetObjTMAfterWSM(0).GetRow(3), {0, -5, 0});
  // Screen and Leaf are the two geometry nodes. The camera's node is a separate one.
  EXPECT_EQ(f.NodesWith(GEOMOBJECT_CLASS_ID).size(), 2u);
}

// A glTF camera looks along its local -Z, and glTF (x, y, z) lies at host (x, -z, y). Unrotated,
// -Z = (0,0,-1) therefore looks along host (0,1,0). A quarter turn about +Y turns -Z to -X, which
// is host (-1,0,0).
TEST(AssimpImport, GltfCameraLooksAlongItsNegativeZAfterTheAxisTurn) {
  struct Case {
    const char* name;
    const char* rotation;  // glTF quaternion x, y, z, w
    Point3 view;           // in host axes
  };
  const Case cases[] = {
      {"unrotated: along glTF -Z", "[0,0,0,1]", {0, 1, 0}},
      {"turned a quarter about glTF +Y: along glTF -X", "[0,0.70710678,0,0.70710678]", {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportFixture f;
    GltfWriter gltf;
    const GltfSquare square = AddSquare(gltf);
    f.Write(
        "camera.gltf",
        gltf.Text(
            std::string("\"scene\":0,\"scenes\":[{\"nodes\":[0,1]}],\"nodes\":[{\"mesh\":0},"
                        "{\"name\":\"Cam\",\"camera\":0,\"translation\":[0,1,10],\"rotation\":") +
            c.rotation +
            "}],"
            "\"cameras\":[{\"type\":\"perspective\",\"perspective\":{\"yfov\":0.5,\"aspectRatio\":1.5,\"znear\":0.1}}],"
            "\"meshes\":[{\"primitives\":[" +
            Primitive(square) + "]}]"));
    ASSERT_TRUE(f.Import("camera.gltf"));
    ASSERT_EQ(f.NodesWith(CAMERA_CLASS_ID).size(), 1u);

    SceneRecords records;
    f.Walk(records);
    const std::vector<CameraView> views = ReadCameraViews(records.cameras, f.host);
    ASSERT_EQ(views.size(), 1u);
    // The view's name is the node's name plus a four-digit index.
    EXPECT_EQ(views[0].name, L"Cam_0000");
    // The eye at glTF (0, 1, 10) lies at host (0, -10, 1).
    ExpectNear(views[0].eye, {0, -10, 1});
    ExpectNear(views[0].view, c.view);
    const auto* camera = static_cast<CameraObject*>(f.NodesWith(CAMERA_CLASS_ID)[0]->GetObjectRef());
    // glTF gives the vertical field of view. The host keeps the horizontal one:
    // 2·atan(tan(yfov/2)·aspect), with yfov 0.5 and aspect 1.5.
    EXPECT_NEAR(camera->fov, 2 * std::atan(std::tan(0.25) * 1.5), 1e-4);
    // No target in the file: the distance to the middle of the scene, host (0.5, 0, 0.5).
    EXPECT_NEAR(views[0].distance, std::sqrt(0.25 + 100 + 0.25), 1e-3);
  }
}

// A Collada scene of one triangle and one camera node placed by <lookat>, in the file's up axis.
std::string ColladaWithCamera(const std::string& upAxis, const std::string& optics, const std::string& lookAt) {
  // The optics text goes inside <perspective>. lookAt is nine numbers: the eye, the point looked
  // at, then the up direction, all in the file's axes.
  return "<?xml version=\"1.0\"?>\n"
         "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
         "<asset><up_axis>" +
         upAxis +
         "</up_axis></asset>\n"
         "<library_cameras><camera id=\"c\" name=\"Shot\"><optics><technique_common><perspective>" +
         optics +
         "<znear>0.1</znear><zfar>100</zfar></perspective></technique_common></optics></camera>"
         "</library_cameras>\n"
         "<library_geometries><geometry id=\"tri\" name=\"Tri\"><mesh>\n"
         "<source id=\"p\"><float_array id=\"pa\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array>\n"
         "<technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\"><param name=\"X\" type=\"float\"/>"
         "<param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common>"
         "</source>\n"
         "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>\n"
         "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2</p></triangles>\n"
         "</mesh></geometry></library_geometries>\n"
         "<library_visual_scenes><visual_scene id=\"S\">"
         "<node id=\"Tri\" name=\"Tri\"><instance_geometry url=\"#tri\"/></node>"
         "<node id=\"Shot\" name=\"Shot\"><lookat>" +
         lookAt +
         "</lookat><instance_camera url=\"#c\"/></node>"
         "</visual_scene></library_visual_scenes>\n"
         "<scene><instance_visual_scene url=\"#S\"/></scene></COLLADA>\n";
}

// A glTF scene of the unit square and a camera node, its parent's and its own members given.
std::string GltfWithCamera(const std::string& parent, const std::string& camera, const std::string& perspective) {
  // Node 1, "Rig", is the parent of node 2, "Shot". The given texts are spliced into their
  // members, and the camera's perspective gets znear added after them.
  GltfWriter gltf;
  const GltfSquare square = AddSquare(gltf);
  return gltf.Text(
      "\"scene\":0,\"scenes\":[{\"nodes\":[0,1]}],\"nodes\":[{\"mesh\":0},"
      "{\"name\":\"Rig\",\"children\":[2]," +
      parent + "},{\"name\":\"Shot\",\"camera\":0," + camera +
      "}],\"cameras\":[{\"type\":\"perspective\",\"perspective\":{" + perspective +
      ",\"znear\":0.1}}],\"meshes\":[{\"primitives\":[" + Primitive(square) + "]}]");
}

// Reads the first three elements of a JSON array as a point.
Point3 ViewPoint(const Json::Value& array) { return {array[0].asFloat(), array[1].asFloat(), array[2].asFloat()}; }

// The camera as the file has it reaches the camera node (placed without scale or mirror), the
// active viewport (which looks through it) and the first of the document's views.
TEST(AssimpImport, FileCamerasGiveTheirViewToTheNodeTheViewportAndTheDocument) {
  // Converts radians to degrees. The cases compare fields of view in degrees, as the document
  // stores them.
  const float kDegrees = 180 / 3.14159265f;
  // Seen from a quarter turn about glTF +Y and 30 degrees down, eye (10, 5.7735, 0): looking at
  // the origin along glTF (-0.866, -0.5, 0).
  const std::string lookingAtTheOrigin =
      "\"translation\":[10,5.7735027,0],\"rotation\":[-0.1830127,0.6830127,0.1830127,0.6830127]";
  // The Collada eye (10,-10,5) looks at the origin, so the direction is (-10,10,-5)/15. Removing
  // that direction's part from (0,0,1): (0,0,1) + (1/3)·(-2/3, 2/3, -1/3) = (-2/9, 2/9, 8/9),
  // normalised here.
  const Point3 fromCorner = Normalize({-10, 10, -5});
  const Point3 cornerUp = Normalize({-0.2222222f, 0.2222222f, 0.8888889f});
  struct Case {
    const char* name;
    const char* file;
    std::string content;
    Point3 eye, direction, up;  // in the host
    float fovDegrees;           // horizontal
  };
  // In the mirrored case, the Rig's scale (-2,2,2) moves the child's (1,0,5) to glTF (-2,0,10),
  // which is host (-2,-10,0). The camera still looks along host +Y unmirrored. With aspect 1, the
  // horizontal field of view equals yfov, 0.6. The Y-up Collada eye (10,5,10) is host (10,-10,5),
  // the same as the Z-up case.
  const Case cases[] = {
      {"glTF: vertical field of view and aspect ratio",
       "shot.gltf",
       GltfWithCamera("\"translation\":[0,0,0]", lookingAtTheOrigin, "\"yfov\":0.6,\"aspectRatio\":1.5"),
       {10, 0, 5.7735027f},
       {-0.8660254f, 0, -0.5f},
       {-0.5f, 0, 0.8660254f},
       2 * std::atan(std::tan(0.3f) * 1.5f) * kDegrees},
      {"glTF without aspect ratio: the render size's, 640 x 480",
       "shot.gltf",
       GltfWithCamera("\"translation\":[0,0,0]", lookingAtTheOrigin, "\"yfov\":0.6"),
       {10, 0, 5.7735027f},
       {-0.8660254f, 0, -0.5f},
       {-0.5f, 0, 0.8660254f},
       2 * std::atan(std::tan(0.3f) * 4 / 3) * kDegrees},
      {"glTF under a mirrored, scaled parent: right-handed and unscaled",
       "shot.gltf",
       GltfWithCamera("\"scale\":[-2,2,2]", "\"translation\":[1,0,5]", "\"yfov\":0.6,\"aspectRatio\":1"),
       {-2, -10, 0},
       {0, 1, 0},
       {0, 0, 1},
       0.6f * kDegrees},
      {"Collada, Z up, horizontal field of view",
       "shot.dae",
       ColladaWithCamera("Z_UP", "<xfov>50</xfov>", "10 -10 5  0 0 0  0 0 1"),
       {10, -10, 5},
       fromCorner,
       cornerUp,
       50},
      {"Collada, Y up, vertical field of view and aspect ratio",
       "shot.dae",
       ColladaWithCamera("Y_UP", "<yfov>30</yfov><aspect_ratio>2</aspect_ratio>", "10 5 10  0 0 0  0 1 0"),
       {10, -10, 5},
       fromCorner,
       cornerUp,
       2 * std::atan(std::tan(15 / kDegrees) * 2) * kDegrees},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportFixture f;
    f.Write(c.file, c.content);
    ASSERT_TRUE(f.Import(c.file));
    const std::vector<INode*> cameras = f.NodesWith(CAMERA_CLASS_ID);
    ASSERT_EQ(cameras.size(), 1u);

    // Row 3 is the eye and -row 2 the view. Row 1 is the up. Row 0 must equal view × up, which
    // fails for a scaled or left-handed placement.
    const Matrix3 tm = cameras[0]->GetObjTMAfterWSM(0);
    ExpectNear(tm.GetRow(3), c.eye);
    ExpectNear(-tm.GetRow(2), c.direction);
    ExpectNear(tm.GetRow(1), c.up);
    ExpectNear(tm.GetRow(0), CrossProd(c.direction, c.up));
    const auto* camera = static_cast<CameraObject*>(cameras[0]->GetObjectRef());
    EXPECT_NEAR(camera->fov * kDegrees, c.fovDegrees, 1e-3);

    // Importing a file with a camera makes the active viewport a camera view through that node,
    // with the same eye and field of view.
    const ViewExp& viewport = f.host.GetActiveViewExp();
    EXPECT_EQ(viewport.viewType, ViewType::Camera);
    EXPECT_EQ(viewport.camera, cameras[0]);
    ExpectNear(Inverse(viewport.GetAffineTM()).GetRow(3), c.eye);
    EXPECT_FLOAT_EQ(viewport.GetFOV(), camera->fov);

    f.Export();
    Json::Value document;
    std::istringstream text(ReadBytes(f.folder.File("main.m3d")));
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &document, nullptr));
    // Views are keyed by name. The document's fov is in degrees, and its view is the unit
    // direction in host axes.
    const Json::Value& views = document["camera"]["views"];
    ASSERT_EQ(views.size(), 1u);
    const Json::Value& view = views["Shot_0000"];
    ExpectNear(ViewPoint(view["eye"]), c.eye);
    ExpectNear(ViewPoint(view["view"]), c.direction);
    EXPECT_NEAR(view["fov"].asFloat(), c.fovDegrees, 1e-3);
  }
}

// A file without cameras opens in a perspective view of all of it, as zoom extents makes one:
// from the front, right and above, every corner of the scene's box within the picture the render
// size makes. The document's default view is that view.
TEST(AssimpImport, FileWithoutCamerasOpensInAViewOfTheWholeScene) {
  struct Case {
    const char* name;
    // For example, the bar's file point (100, 0, -40) is host (100, 40, 0).
    std::string obj;  // Y up: the host's (x, y, z) is the file's (x, -z, y)
    int width, height;
  };
  const Case cases[] = {
      {"a cube about the origin", CubeObj(CubeNormals::None), 640, 480},
      {"a long bar far from the origin", "v 100 0 -40\nv 300 0 -40\nv 300 2 -42\nv 100 2 -42\nf 1 2 3 4\n", 640, 480},
      {"a flat floor", "v 0 0 0\nv 50 0 0\nv 50 0 -20\nv 0 0 -20\nf 1 2 3 4\n", 640, 480},
      {"a tall pole in a wide picture", "v 0 0 0\nv 1 0 0\nv 1 300 0\nv 0 300 0\nf 1 2 3 4\n", 1000, 200},
      {"a tiny speck", "v 5 5 5\nv 5.001 5 5\nv 5 5.001 5\nf 1 2 3\n", 640, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportFixture f;
    // Set before the import, because the framing uses the render size's aspect. For example, 1000
    // × 200 leaves a vertical half-extent one fifth of the horizontal.
    f.host.renderSettings.renderWidth = c.width;
    f.host.renderSettings.renderHeight = c.height;
    f.Write("scene.obj", c.obj);
    ASSERT_TRUE(f.Import("scene.obj"));

    const ViewExp& viewport = f.host.GetActiveViewExp();
    EXPECT_EQ(viewport.viewType, ViewType::PerspUser);
    EXPECT_EQ(viewport.camera, nullptr);
    const Matrix3 worldToView = viewport.GetAffineTM();
    const Matrix3 placement = Inverse(worldToView);
    // The view's placement is the inverse of the world-to-view matrix. Row 3 is the eye and -row 2
    // the direction it looks.
    const Point3 eye = placement.GetRow(3), direction = Normalize(-placement.GetRow(2));

    const Mesh& mesh = static_cast<TriObject*>(f.NodesWith(GEOMOBJECT_CLASS_ID)[0]->GetObjectRef())->mesh;
    const Matrix3 tm = f.NodesWith(GEOMOBJECT_CLASS_ID)[0]->GetObjTMAfterWSM(0);
    // The world box of the one geometry node, from its vertices placed by the node's transform.
    Point3 low = TransformPoint(tm, mesh.verts[0]), high = low;
    for (const Point3& v : mesh.verts) {
      const Point3 p = TransformPoint(tm, v);
      low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
      high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    // Half the picture's width at unit depth, from the horizontal field of view. The height
    // follows from the render size's aspect.
    const float halfWidth = std::tan(viewport.GetFOV() / 2);
    const float halfHeight = halfWidth * static_cast<float>(c.height) / static_cast<float>(c.width);
    for (int corner = 0; corner < 8; ++corner) {
      // Bits 0, 1 and 2 of corner pick the high or low end of x, y and z, covering all eight
      // corners of the box.
      const Point3 p{(corner & 1) ? high.x : low.x, (corner & 2) ? high.y : low.y, (corner & 4) ? high.z : low.z};
      const Point3 inView = TransformPoint(worldToView, p);
      const float depth = -inView.z;  // the view looks along its -Z
      ASSERT_GT(depth, 0) << corner;
      // A point is inside the picture when its offset divided by its depth is within the
      // half-extent at unit depth.
      EXPECT_LE(std::fabs(inView.x / depth), halfWidth) << corner;
      EXPECT_LE(std::fabs(inView.y / depth), halfHeight) << corner;
    }
    const Point3 centre{(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2};
    EXPECT_LT(direction.z, 0) << "looks down";
    EXPECT_GT(eye.x, centre.x) << "from the right";
    EXPECT_LT(eye.y, centre.y) << "from the front";
    const Point3 toCentre = Normalize(centre - eye);
    // A cosine above 0.9999 allows less than about one degree between the view and the line to the
    // box's centre.
    EXPECT_GT(DotProd(toCentre, direction), 0.9999f) << "at the centre";
    // With no roll, the up row lies in the vertical plane of the view, so its z equals the cosine
    // of the view's elevation, sqrt(1 - direction.z²).
    EXPECT_NEAR(placement.GetRow(1).z, std::sqrt(1 - direction.z * direction.z), 1e-5) << "Z up, no roll";

    // With no camera records, the only view is the default one, and it must match the viewport.
    const std::vector<CameraView> views = ReadCameraViews({}, f.host);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].name, L"DefaultCamera_0000");
    ExpectNear(views[0].eye, eye);
    ExpectNear(views[0].view, direction);
  }
}

// The archive entry texture_0000.<ext> carries the image's own bytes: packed unchanged.
TEST(AssimpImport, TexturesByRelativePathAndEmbeddedInGlbArePacked) {
  // Each case must pack exactly one texture. The archive holds it, "mesh.bin" and "main.m3d",
  // three entries.
  struct Case {
    const char* name;
    const char* sceneFile;
    const char* entry;
  };
  const Case cases[] = {
      {"OBJ with a Windows relative path", "model.obj", "texture_0000.png"},
      {"glTF with a URI relative path", "model.gltf", "texture_0000.png"},
      {"GLB with the image in its buffer, used by two materials", "model.glb", "texture_0000.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportFixture f;
    std::string image;
    const std::string scene = c.sceneFile;
    if (scene == "model.obj") {
      image = WriteImage(f.folder.File("maps/wood grain.png"), 64, 32);
      // The MTL names the map with a backslash and a space, relative to the scene's folder.
      f.Write("model.mtl", "newmtl Wood\nKd 1 1 1\nmap_Kd maps\\wood grain.png\n");
      f.Write("model.obj",
              "mtllib model.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\n"
              "usemtl Wood\nf 1/1 2/2 3/3\n");
    } else {
      GltfWriter gltf;
      const GltfSquare square = AddSquare(gltf);
      std::string imageMember;
      if (scene == "model.gltf") {
        image = WriteImage(f.folder.File("maps/wood grain.png"), 64, 32);
        // The URI's %20 stands for the space of the file's name, so the importer must decode it.
        imageMember = "{\"uri\":\"maps/wood%20grain.png\"}";
      } else {
        // Only the bytes are used: the JPEG goes into the GLB's buffer, and the written file is
        // never named by the scene.
        image = WriteImage(f.folder.File("unused/wood.jpg"), 32, 32);
        imageMember = "{\"bufferView\":" + std::to_string(gltf.AddView(image)) + ",\"mimeType\":\"image/jpeg\"}";
      }
      // Two meshes with two materials that use the same texture 0. The walk must still record one
      // texture.
      const std::string members =
          "\"scene\":0,\"scenes\":[{\"nodes\":[0,1]}],\"nodes\":[{\"mesh\":0},{\"mesh\":1}],"
          "\"meshes\":[{\"primitives\":[" +
          Primitive(square, 0) +
          "]},"
          "{\"primitives\":[" +
          Primitive(square, 1) +
          "]}],"
          "\"materials\":[{\"name\":\"A\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}},"
          "{\"name\":\"B\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}],"
          "\"textures\":[{\"source\":0}],\"images\":[" +
          imageMember + "]";
      // The same members as a JSON text for ".gltf", or as a binary GLB with the buffer embedded
      // for ".glb".
      f.Write(scene, scene == "model.gltf" ? gltf.Text(members) : gltf.Binary(members));
    }
    ASSERT_TRUE(f.Import(scene));
    SceneRecords records;
    f.Walk(records);
    EXPECT_EQ(records.textures.size(), 1u);
    f.Export();

    std::map<std::string, std::string> entries = f.ArchiveEntries();
    ASSERT_EQ(entries.count(c.entry), 1u);
    EXPECT_EQ(entries[c.entry], image);
    EXPECT_EQ(entries.size(), 3u);
  }
}

// A 32 x 32 map of one colour, (0.2, 0.4, 0.6), in the format of the path's extension; its bytes.
std::string WriteSolidMap(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  TestImage image{32, 32, 3, {}};
  for (int i = 0; i < 32 * 32; ++i) image.samples.insert(image.samples.end(), {0.2f, 0.4f, 0.6f});
  std::string error;
  EXPECT_TRUE(WriteTestImage(path, image, TestImageOptions{}, &error)) << error;
  return ReadBytes(path);
}

// One triangle with UVs whose material's diffuse texture is named by path, as an FBX 7.4 text.
std::string FbxWithTexture(const std::string& path) {
  // In PolygonVertexIndex, a negative index ends a polygon as the bitwise NOT of the last vertex:
  // -3 is vertex 2. The connections hang the model on the root, the geometry and material on the
  // model, and the texture on the material's DiffuseColor.
  return "; FBX 7.4.0 project file\n"
         "FBXHeaderExtension: {\n FBXHeaderVersion: 1003\n FBXVersion: 7400\n}\n"
         "Objects: {\n"
         " Geometry: 100, \"Geometry::Tri\", \"Mesh\" {\n  Vertices: *9 {\n   a: 0,0,0,1,0,0,0,1,0\n  }\n"
         "  PolygonVertexIndex: *3 {\n   a: 0,1,-3\n  }\n"
         "  LayerElementUV: 0 {\n   Version: 101\n   Name: \"map1\"\n"
         "   MappingInformationType: \"ByPolygonVertex\"\n   ReferenceInformationType: \"IndexToDirect\"\n"
         "   UV: *6 {\n    a: 0,0,1,0,0,1\n   }\n   UVIndex: *3 {\n    a: 0,1,2\n   }\n  }\n"
         "  LayerElementMaterial: 0 {\n   Version: 101\n   MappingInformationType: \"AllSame\"\n"
         "   ReferenceInformationType: \"IndexToDirect\"\n   Materials: *1 {\n    a: 0\n   }\n  }\n"
         "  Layer: 0 {\n   Version: 100\n   LayerElement: {\n    Type: \"LayerElementUV\"\n    TypedIndex: 0\n   }\n"
         "   LayerElement: {\n    Type: \"LayerElementMaterial\"\n    TypedIndex: 0\n   }\n  }\n }\n"
         " Model: 200, \"Model::Tri\", \"Mesh\" {\n  Version: 232\n }\n"
         " Material: 300, \"Material::Wood\", \"\" {\n  Version: 102\n  Properties70: {\n"
         "   P: \"DiffuseColor\", \"Color\", \"\", \"A\",1,1,1\n  }\n }\n"
         " Texture: 400, \"Texture::wood\", \"\" {\n  Type: \"TextureVideoClip\"\n  Version: 202\n"
         "  RelativeFilename: \"" +
         path +
         "\"\n }\n}\n"
         "Connections: {\n C: \"OO\",200,0\n C: \"OO\",100,200\n C: \"OO\",300,200\n"
         " C: \"OP\",400,300, \"DiffuseColor\"\n}\n";
}

// One triangle whose material's diffuse texture is named by path, as a Collada document.
std::string DaeWithTexture(const std::string& path) {
  // The image is reached through a surface and a sampler parameter. The triangles' material symbol
  // "m" is bound to the "#wood" material by the node.
  return "<?xml version=\"1.0\"?>\n"
         "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
         "<library_images><image id=\"img\"><init_from>" +
         path +
         "</init_from></image></library_images>\n"
         "<library_effects><effect id=\"fx\"><profile_COMMON>\n"
         "<newparam sid=\"surf\"><surface type=\"2D\"><init_from>img</init_from></surface></newparam>\n"
         "<newparam sid=\"samp\"><sampler2D><source>surf</source></sampler2D></newparam>\n"
         "<technique sid=\"common\"><lambert><diffuse><texture texture=\"samp\" texcoord=\"TEX0\"/></diffuse>"
         "</lambert></technique>\n"
         "</profile_COMMON></effect></library_effects>\n"
         "<library_materials><material id=\"wood\" name=\"Wood\"><instance_effect url=\"#fx\"/></material>"
         "</library_materials>\n"
         "<library_geometries><geometry id=\"tri\" name=\"Tri\"><mesh>\n"
         "<source id=\"p\"><float_array id=\"pa\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array>\n"
         "<technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\"><param name=\"X\" type=\"float\"/>"
         "<param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common></source>\n"
         "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>\n"
         "<triangles count=\"1\" material=\"m\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2</p>"
         "</triangles>\n"
         "</mesh></geometry></library_geometries>\n"
         "<library_visual_scenes><visual_scene id=\"S\"><node id=\"Tri\" name=\"Tri\"><instance_geometry url=\"#tri\">"
         "<bind_material><technique_common><instance_material symbol=\"m\" target=\"#wood\"/></technique_common>"
         "</bind_material></instance_geometry></node></visual_scene></library_visual_scenes>\n"
         "<scene><instance_visual_scene url=\"#S\"/></scene></COLLADA>\n";
}

// Files made on another machine name their maps by its paths, in formats other than PNG and
// JPEG: each map is found by its name (beside the scene, below it, or in a map path) and packed,
// as it is when the package takes its format, else as a JPEG of the image.
TEST(AssimpImport, MapsOfOtherMachinesAndFormatsAreFoundAndPacked) {
  // The scene text lacks "mtllib", which is added per case together with an MTL beside the scene.
  const char* kObj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nusemtl Wood\nf 1/1 2/2 3/3\n";
  struct Case {
    const char* name;
    const char* sceneFile;
    std::string scene;    // the text of sceneFile ("mtllib" added for OBJ, with its MTL beside)
    const char* mapFile;  // where the map lies, in the test's folder
    const char* mapPath;  // a --map-path folder in the test's folder, or nullptr
    const char* entry;
    bool unchanged;
  };
  // PNG maps are packed as they are. TGA and BMP maps come out as JPEG. Each map lies under the
  // test folder, not at the path the file gives, so it can only be found by its name.
  const Case cases[] = {
      {"OBJ naming a PNG by another machine's path, in a subfolder", "model.obj", "map_Kd D:/projects/maps/wood.png",
       "textures/wood.png", nullptr, "texture_0000.png", true},
      {"OBJ naming a TGA by a Windows path, beside the scene", "model.obj", "map_Kd C:\\Users\\x\\wood.tga", "wood.tga",
       nullptr, "texture_0000.jpg", false},
      {"OBJ naming a PNG that only a map path holds", "scene/model.obj", "map_Kd D:/elsewhere/wood.png",
       "library/wood.png", "library", "texture_0000.png", true},
      {"DAE naming a TGA beside it, as the duck of Assimp's models does", "duck.dae", DaeWithTexture("./wood.tga"),
       "wood.tga", nullptr, "texture_0000.jpg", false},
      {"FBX naming a BMP on another drive, two levels down", "model.fbx",
       FbxWithTexture("D:\\projects\\maps\\wood.bmp"), "assets/maps/wood.bmp", nullptr, "texture_0000.jpg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportFixture f;
    // PNG maps use the gradient so their bytes can be compared. The others are solid so their
    // colour survives the JPEG.
    const std::string map = std::string(c.mapFile).find(".png") != std::string::npos
                                ? WriteImage(f.folder.File(c.mapFile), 64, 32)
                                : WriteSolidMap(f.folder.File(c.mapFile));
    const std::string scene = c.sceneFile;
    // The MTL takes the scene's stem and folder. mtllib names it without folders, since it lies
    // beside the scene.
    if (scene.size() > 4 && scene.substr(scene.size() - 4) == ".obj") {
      const std::string mtl = scene.substr(0, scene.size() - 4) + ".mtl";
      f.Write(mtl, "newmtl Wood\nKd 1 1 1\n" + c.scene + "\n");
      f.Write(scene, "mtllib " + std::filesystem::path(mtl).filename().string() + "\n" + kObj);
    } else {
      f.Write(scene, c.scene);
    }
    // Map paths must be set before the import, since maps are resolved while the file is read.
    if (c.mapPath != nullptr) f.host.mapFolders = {Utf8ToWide(f.folder.File(c.mapPath))};
    ASSERT_TRUE(f.Import(scene));
    f.Export();

    // No warning at all: each map was found.
    EXPECT_EQ(f.Warnings(), std::vector<std::string>{});
    std::map<std::string, std::string> entries = f.ArchiveEntries();
    ASSERT_EQ(entries.count(c.entry), 1u);
    if (c.unchanged) {
      EXPECT_EQ(entries[c.entry], map);
      continue;
    }
    // Written back to disk so the image loader can read the packed JPEG.
    const std::string packed = f.Write("packed.jpg", entries[c.entry]);
    RgbaImage image;
    ASSERT_TRUE(LoadImageFile(Utf8ToWide(packed), image));
    ASSERT_EQ(image.width, 32);
    // 0.2·255 = 51, 0.4·255 = 102 and 0.6·255 = 153. A tolerance of 3 absorbs the JPEG's loss on
    // the first pixel's red, green and blue.
    const uint8_t expected[3] = {51, 102, 153};
    for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(image.pixels[channel], expected[channel], 3);
  }
}

// An image embedded in a GLB in another format than PNG or JPEG is written out, read by its
// content and packed as a JPEG.
TEST(AssimpImport, EmbeddedBmpIsPackedAsAJpeg) {
  ImportFixture f;
  const std::string image = WriteSolidMap(f.folder.File("source/wood.bmp"));
  GltfWriter gltf;
  const GltfSquare square = AddSquare(gltf);
  // The BMP's bytes go into the GLB's buffer with mimeType image/bmp. The importer must tell the
  // format from the content to read it.
  const int view = gltf.AddView(image);
  f.Write("boat.glb", gltf.Binary("\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
                                  "\"meshes\":[{\"primitives\":[" +
                                  Primitive(square, 0) +
                                  "]}],\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}],"
                                  "\"textures\":[{\"source\":0}],\"images\":[{\"bufferView\":" +
                                  std::to_string(view) + ",\"mimeType\":\"image/bmp\"}]"));
  ASSERT_TRUE(f.Import("boat.glb"));
  f.Export();

  EXPECT_EQ(f.Warnings(), std::vector<std::string>{});
  std::map<std::string, std::string> entries = f.ArchiveEntries();
  ASSERT_EQ(entries.count("texture_0000.jpg"), 1u);
  RgbaImage packed;
  ASSERT_TRUE(LoadImageFile(Utf8ToWide(f.Write("packed.jpg", entries["texture_0000.jpg"])), packed));
  EXPECT_EQ(packed.width, 32);
  // Index 2 is the blue channel of the first pixel, 0.6·255 = 153.
  EXPECT_NEAR(packed.pixels[2], 153, 3);
}

// Two primitives with two materials share one embedded image. It must be written out as one file,
// and every bitmap map must name it.
TEST(AssimpImport, EmbeddedImageIsWrittenOnceToTheTemporaryFolder) {
  ImportFixture f;
  const std::string image = WriteImage(f.folder.File("source.png"), 16, 16);
  GltfWriter gltf;
  const GltfSquare square = AddSquare(gltf);
  const int view = gltf.AddView(image);
  // The GLB lies in "in/", but the image is expected at the test folder's top.
  f.Write("in/boat.glb", gltf.Binary("\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
                                     "\"meshes\":[{\"primitives\":[" +
                                     Primitive(square, 0) + "," + Primitive(square, 1) +
                                     "]}],"
                                     "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}},"
                                     "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}],"
                                     "\"textures\":[{\"source\":0}],\"images\":[{\"bufferView\":" +
                                     std::to_string(view) + ",\"mimeType\":\"image/png\"}]"));
  ASSERT_TRUE(f.Import("in/boat.glb"));

  // The file name is the scene's stem, "_embedded_", a four-digit index and the extension of its
  // mimeType. Its bytes must equal the embedded ones.
  EXPECT_EQ(ReadBytes(f.folder.File("boat_embedded_0000.png")), image);
  std::set<std::wstring> maps;
  for (const auto& map : f.host.texmaps) maps.insert(static_cast<BitmapTex*>(map.get())->GetMapName());
  // A set holding one name means both materials' maps point to that single file.
  EXPECT_EQ(maps, std::set<std::wstring>{Utf8ToWide(f.folder.File("boat_embedded_0000.png"))});
}

// The export goes on without the map, and the user reads one warning naming the file, its
// material, where the host looked and the option that adds a folder to look in.
TEST(AssimpImport, MissingTextureFileLeavesTheExportGoingWithoutIt) {
  // The MTL names a map that was never written. Import and export must still succeed.
  ImportFixture f;
  f.Write("lost.mtl", "newmtl Lost\nKd 1 1 1\nmap_Kd gone/missing.png\n");
  f.Write("lost.obj",
          "mtllib lost.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nusemtl Lost\nf 1/1 2/2 3/3\n");
  ASSERT_TRUE(f.Import("lost.obj"));
  f.Export();

  const std::map<std::string, std::string> entries = f.ArchiveEntries();
  // Only the mesh buffer and the document are packed. No texture entry is made for the missing
  // map.
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries.count("mesh.bin"), 1u);
  EXPECT_EQ(entries.count("main.m3d"), 1u);
  const std::vector<std::string> warnings = f.Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  // The warning gives the path as resolved against the scene's folder and the bare name that was
  // searched for. It names the two levels of subfolders searched and the --map-path option.
  EXPECT_EQ(warnings[0],
            "The bitmap \"" + f.folder.File("gone/missing.png") +
                "\" of material \"Lost\" was not found: "
                "\"missing.png\" was searched for in the scene's folder \"" +
                f.folder.File("") +
                "\" and its subfolders 2 levels down, and in no map path (add the folder that holds it with "
                "--map-path); the package is written without it.");
}

// Each case gives one glTF material over the square. The image file "paint.png" is never written,
// so only the map's name and UV settings are checked.
TEST(AssimpImport, GltfMaterialsGiveStandardMaterials) {
  struct Case {
    const char* name;
    const char* material;  // the glTF material's members
    Color diffuse;
    float opacity;
    float uv[4];  // U offset, V offset, U tiling, V tiling; NaN without texture
  };
  // A NaN in uv[0] marks "no texture". The other three elements of {none} are zero-initialised and
  // never read.
  const float none = NAN;
  // Without baseColorTexture the diffuse is the base colour factor. With a texture and no factor,
  // glTF's default factor gives white. In the transform case, V offset = 1 - 0.5 - 4 = -3.5, while
  // the U offset 0.25 and both tilings pass unchanged.
  const Case cases[] = {
      {"blended base colour alpha is the opacity",
       "\"alphaMode\":\"BLEND\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.2,0.4,0.6,0.5]}",
       {0.2f, 0.4f, 0.6f},
       0.5f,
       {none}},
      {"opaque mode ignores the alpha",
       "\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.2,0.4,0.6,0.5]}",
       {0.2f, 0.4f, 0.6f},
       1,
       {none}},
      // glTF measures V from the top: offset 0.5 at scale 4 is -3.5 from the bottom.
      {"texture transform as offsets and tiling",
       "\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0,\"extensions\":{\"KHR_texture_transform\":"
       "{\"offset\":[0.25,0.5],\"scale\":[2,4]}}}}",
       {1, 1, 1},
       1,
       {0.25f, -3.5f, 2, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportFixture f;
    GltfWriter gltf;
    const GltfSquare square = AddSquare(gltf);
    f.Write("m.gltf",
            gltf.Text("\"extensionsUsed\":[\"KHR_texture_transform\"],\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
                      "\"nodes\":[{\"mesh\":0}],\"meshes\":[{\"primitives\":[" +
                      Primitive(square, 0) +
                      "]}],"
                      "\"materials\":[{\"name\":\"Paint\"," +
                      std::string(c.material) +
                      "}],"
                      "\"textures\":[{\"source\":0}],\"images\":[{\"uri\":\"paint.png\"}]"));
    ASSERT_TRUE(f.Import("m.gltf"));

    const std::vector<INode*> geometry = f.NodesWith(GEOMOBJECT_CLASS_ID);
    ASSERT_EQ(geometry.size(), 1u);
    auto* material = dynamic_cast<StdMat*>(geometry[0]->GetMtl());
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetName(), L"Paint");
    EXPECT_FLOAT_EQ(material->GetDiffuse().r, c.diffuse.r);
    EXPECT_FLOAT_EQ(material->GetDiffuse().g, c.diffuse.g);
    EXPECT_FLOAT_EQ(material->GetDiffuse().b, c.diffuse.b);
    EXPECT_FLOAT_EQ(material->GetOpacity(0), c.opacity);
    // Sub-texmap 1 holds the diffuse map.
    auto* map = dynamic_cast<BitmapTex*>(material->GetSubTexmap(1));
    // A map must exist exactly when the case gives UV values.
    ASSERT_EQ(map != nullptr, !std::isnan(c.uv[0]));
    if (map == nullptr) continue;
    EXPECT_EQ(map->GetMapName(), Utf8ToWide(f.folder.File("paint.png")));
    const StdUVGen* uv = map->GetTheUVGen();
    EXPECT_FLOAT_EQ(uv->uOffset, c.uv[0]);
    EXPECT_FLOAT_EQ(uv->vOffset, c.uv[1]);
    EXPECT_FLOAT_EQ(uv->uTiling, c.uv[2]);
    EXPECT_FLOAT_EQ(uv->vTiling, c.uv[3]);
  }
}

// Half a GLB and a file that does not exist. Both must fail, with the file name, ": " and some
// reason after it.
TEST(AssimpImport, UnreadableFilesFailWithAssimpsReason) {
  ImportFixture f;
  GltfWriter gltf;
  const GltfSquare square = AddSquare(gltf);
  const std::string glb = gltf.Binary(
      "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
      "\"meshes\":[{\"primitives\":[" +
      Primitive(square) + "]}]");
  // Cut in half, so the header promises more data than the file holds.
  f.Write("cut.glb", glb.substr(0, glb.size() / 2));
  for (const char* name : {"cut.glb", "absent.obj"}) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_FALSE(f.Import(name, &error));
    EXPECT_EQ(error.rfind(std::string(name) + ": ", 0), 0u) << error;
    EXPECT_GT(error.size(), std::string(name).size() + 2);
  }
  // A failed import leaves the host's scene untouched: the root node only, and no current file.
  EXPECT_EQ(f.host.nodes.size(), 1u);  // the root alone
  EXPECT_TRUE(f.host.GetCurFileName().empty());
}

// A file of cameras only opens as a scene without geometry: there is nothing to export, but the
// file is not unreadable.
TEST(AssimpImport, CameraOnlyFileOpensWithNothingToExport) {
  // A valid glTF with only a camera node. The import succeeds, and the export stops with the
  // message read below.
  ImportFixture f;
  f.Write("camera only.gltf",
          "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
          "\"nodes\":[{\"name\":\"Cam\",\"camera\":0}],\"cameras\":[{\"type\":\"perspective\","
          "\"perspective\":{\"yfov\":0.5,\"znear\":0.1}}]}");
  std::string error;
  ASSERT_TRUE(f.Import("camera only.gltf", &error)) << error;
  EXPECT_TRUE(f.NodesWith(GEOMOBJECT_CLASS_ID).empty());
  EXPECT_EQ(f.NodesWith(CAMERA_CLASS_ID).size(), 1u);
  f.Export();
  // The last log record is the one that explains why nothing was written.
  EXPECT_EQ(f.host.Log()->Entries().back().text, L"Nothing to export: the scene has no visible, renderable geometry.");
}

// Whatever Assimp makes of a cut file, the import answers without crashing: a scene, or false
// with a reason.
TEST(AssimpImport, EveryTruncationOfAGlbIsReadOrRefused) {
  // Every prefix length from 0 to one byte short of the whole file. Each import must either
  // succeed or return a non-empty reason.
  TestFolder folder;
  GltfWriter gltf;
  const GltfSquare square = AddSquare(gltf);
  const std::string glb = gltf.Binary(
      "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
      "\"meshes\":[{\"primitives\":[" +
      Primitive(square) + "]}]");
  const std::string path = folder.File("cut.glb");
  // Standard error is captured and discarded so the import reports and Assimp's messages do not
  // flood the output.
  testing::internal::CaptureStderr();
  for (size_t size = 0; size < glb.size(); ++size) {
    // trunc rewrites the file at each length, so no bytes of a longer earlier write remain.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << glb.substr(0, size);
    // A new host per length, so one attempt's nodes or current file cannot affect the next.
    HostFixture fixture;
    std::string error;
    if (!ImportAssimpFile(path, fixture.host, &error)) {
      EXPECT_FALSE(error.empty()) << size;
    }
  }
  testing::internal::GetCapturedStderr();
}

// The node is placed at file (1,2,3). Z-up files keep it at host (1,2,3). Y-up files turn it to
// (1,-3,2), with the file's Z axis pointing to host -Y. The centimetre unit is not applied.
TEST(AssimpImport, FileAxesTurnToTheHostsZUpAndUnitsStay) {
  const char* kDae =
      "<?xml version=\"1.0\"?>\n"
      "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
      "<asset><unit name=\"centimeter\" meter=\"0.01\"/><up_axis>UP</up_axis></asset>\n"
      "<library_geometries><geometry id=\"tri\" name=\"Tri\"><mesh>\n"
      "<source id=\"p\"><float_array id=\"pa\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array>\n"
      "<technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\"><param name=\"X\" type=\"float\"/>"
      "<param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common></source>\n"
      "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>\n"
      "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2</p></triangles>\n"
      "</mesh></geometry></library_geometries>\n"
      "<library_visual_scenes><visual_scene id=\"S\"><node id=\"Tri\" name=\"Tri\"><translate>1 2 3</translate>"
      "<instance_geometry url=\"#tri\"/></node></visual_scene></library_visual_scenes>\n"
      "<scene><instance_visual_scene url=\"#S\"/></scene></COLLADA>\n";
  // "UP</" occurs only inside the up_axis element, so one replacement gives each variant.
  const std::string zUpDae = std::regex_replace(kDae, std::regex("UP</"), "Z_UP</");
  const std::string yUpDae = std::regex_replace(kDae, std::regex("UP</"), "Y_UP</");
  // STL carries no axis setting, so its coordinates are taken as Z up, unchanged. Its vertices are
  // positions in the mesh itself, so the node stays at the origin.
  const std::string stl =
      "solid Tri\nfacet normal 0 0 1\nouter loop\nvertex 1 2 3\nvertex 2 2 3\nvertex 1 3 3\n"
      "endloop\nendfacet\nendsolid Tri\n";
  const char* kFbx =
      "; FBX 7.4.0 project file\n"
      "FBXHeaderExtension: {\n FBXHeaderVersion: 1003\n FBXVersion: 7400\n}\n"
      "GlobalSettings: {\n Version: 1000\n Properties70: {\n"
      "  P: \"UpAxis\", \"int\", \"Integer\", \"\",UP\n  P: \"UpAxisSign\", \"int\", \"Integer\", \"\",1\n"
      "  P: \"FrontAxis\", \"int\", \"Integer\", \"\",FRONT\n  P: \"FrontAxisSign\", \"int\", \"Integer\", \"\",SIGN\n"
      "  P: \"CoordAxis\", \"int\", \"Integer\", \"\",0\n  P: \"CoordAxisSign\", \"int\", \"Integer\", \"\",1\n }\n}\n"
      "Objects: {\n"
      " Geometry: 100, \"Geometry::Tri\", \"Mesh\" {\n  Vertices: *9 {\n   a: 0,0,0,1,0,0,0,1,0\n  }\n"
      "  PolygonVertexIndex: *3 {\n   a: 0,1,-3\n  }\n }\n"
      " Model: 200, \"Model::Tri\", \"Mesh\" {\n  Version: 232\n  Properties70: {\n"
      "   P: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",1,2,3\n  }\n }\n}\n"
      "Connections: {\n C: \"OO\",200,0\n C: \"OO\",100,200\n}\n";
  // Fills the UpAxis, FrontAxis and FrontAxisSign values. Each placeholder is matched with its
  // leading comma and trailing newline, so no other text is replaced.
  auto fbx = [&](const char* up, const char* front, const char* sign) {
    std::string text = kFbx;
    text = std::regex_replace(text, std::regex(",UP\n"), std::string(",") + up + "\n");
    text = std::regex_replace(text, std::regex(",FRONT\n"), std::string(",") + front + "\n");
    return std::regex_replace(text, std::regex(",SIGN\n"), std::string(",") + sign + "\n");
  };
  struct Case {
    const char* file;
    std::string content;
    Point3 origin;  // where the file's point (0, 0, 0) of the node lies in the host
    Point3 xAxis;   // where the node's X axis points
    Point3 zAxis;
  };
  const Case cases[] = {
      {"z-up centimetres.dae", zUpDae, {1, 2, 3}, {1, 0, 0}, {0, 0, 1}},
      {"y-up centimetres.dae", yUpDae, {1, -3, 2}, {1, 0, 0}, {0, -1, 0}},
      {"z-up by use.stl", stl, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
      {"z-up front -y.fbx", fbx("2", "1", "-1"), {1, 2, 3}, {1, 0, 0}, {0, 0, 1}},
      {"y-up front +z.fbx", fbx("1", "2", "1"), {1, -3, 2}, {1, 0, 0}, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ImportFixture f;
    f.Write(c.file, c.content);
    ASSERT_TRUE(f.Import(c.file));
    const std::vector<INode*> geometry = f.NodesWith(GEOMOBJECT_CLASS_ID);
    ASSERT_EQ(geometry.size(), 1u);
    EXPECT_EQ(geometry[0]->GetName(), L"Tri");
    const Matrix3 tm = geometry[0]->GetObjTMAfterWSM(0);
    ExpectNear(tm.GetRow(3), c.origin);
    ExpectNear(tm.GetRow(0), c.xAxis);
    ExpectNear(tm.GetRow(2), c.zAxis);
    const Mesh& mesh = static_cast<TriObject*>(geometry[0]->GetObjectRef())->mesh;
    ASSERT_EQ(mesh.getNumVerts(), 3);
    // The first two vertices are 1 apart in the file. A difference of exactly 1 shows the
    // centimetre unit did not scale them.
    EXPECT_EQ(mesh.verts[1].x - mesh.verts[0].x, 1.0f);  // in the file's units
  }
}

// FbxAxes reads the six settings and HostAxesFrom builds the turn to the host's Z up. Axis numbers
// 0, 1 and 2 are X, Y and Z. Row r shows where the file's axis r lands.
TEST(AssimpImport, FbxAxisSettingsGiveTheTurnToZUp) {
  struct Case {
    const char* name;
    int settings[6];  // UpAxis, UpAxisSign, FrontAxis, FrontAxisSign, CoordAxis, CoordAxisSign
    Point3 rows[3];   // where the file's X, Y and Z axes land
  };
  // A CoordAxisSign of -1 sends the file's X to host -X. Up and front on the same axis give no
  // valid frame, so the turn is the identity.
  const Case cases[] = {
      {"Y up, front +Z", {1, 1, 2, 1, 0, 1}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
      {"Z up, front -Y: the host's own", {2, 1, 1, -1, 0, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      {"Y up, left-handed (X to the left)", {1, 1, 2, 1, 0, -1}, {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
      {"two axes the same: no turn", {1, 1, 1, 1, 0, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
  };
  const char* keys[6] = {"UpAxis", "UpAxisSign", "FrontAxis", "FrontAxisSign", "CoordAxis", "CoordAxisSign"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<aiMetadata> metadata(aiMetadata::Alloc(6));
    // Each slot gets its key and a 32-bit integer value, the type FbxAxes reads.
    for (unsigned i = 0; i < 6; ++i) metadata->Set(i, keys[i], static_cast<int32_t>(c.settings[i]));
    const Matrix3 turn = ToMatrix3(HostAxesFrom(FbxAxes(metadata.get())));
    for (int r = 0; r < 3; ++r) ExpectNear(turn.GetRow(r), c.rows[r]);
    // The turn has no translation.
    ExpectNear(turn.GetRow(3), {0, 0, 0});
  }
  // Without settings: Y up.
  ExpectNear(ToMatrix3(HostAxesFrom(FbxAxes(nullptr))).GetRow(1), {0, 0, 1});
}

}  // namespace
