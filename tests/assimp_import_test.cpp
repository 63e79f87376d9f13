// Opening common 3D files through Assimp into the host stand-in, then exporting them with the
// core: the files are small OBJ, MTL, glTF, GLB, DAE and STL texts written by the tests.
#include "app/import/assimp_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/import/assimp_scene.h"
#include "core/OrvaneCore.h"
#include "core/host/camera_views.h"
#include "gltf_writer.h"
#include "host_fixture.h"
#include "sdk/bitmap.h"
#include "sdk/text.h"
#include "test_folder.h"
#include "zip_reader.h"

namespace {

// The eight corners of a cube from -1 to 1, and its six sides as quads seen from outside.
const char kCubeVertices[] =
    "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n";
const int kCubeSides[6][4] = {{1, 4, 3, 2}, {5, 6, 7, 8}, {1, 2, 6, 5}, {4, 8, 7, 3}, {1, 5, 8, 4}, {2, 3, 7, 6}};

enum class CubeNormals { PerSide, PerCorner, None };

std::string CubeObj(CubeNormals normals) {
  std::string obj = std::string("o Cube\n") + kCubeVertices;
  if (normals == CubeNormals::PerSide) obj += "vn 0 0 -1\nvn 0 0 1\nvn 0 -1 0\nvn 0 1 0\nvn -1 0 0\nvn 1 0 0\n";
  if (normals == CubeNormals::PerCorner) {
    obj += "vn -1 -1 -1\nvn 1 -1 -1\nvn 1 1 -1\nvn -1 1 -1\nvn -1 -1 1\nvn 1 -1 1\nvn 1 1 1\nvn -1 1 1\n";
  }
  for (int side = 0; side < 6; ++side) {
    obj += "f";
    for (int v : kCubeSides[side]) {
      obj += " " + std::to_string(v);
      if (normals == CubeNormals::PerSide) obj += "//" + std::to_string(side + 1);
      if (normals == CubeNormals::PerCorner) obj += "//" + std::to_string(v);
    }
    obj += "\n";
  }
  return obj;
}

// A width x height image made and written by the host's bitmaps, in the format of the path's
// extension; its file's bytes.
std::string WriteImage(const std::string& path, int width, int height) {
  BitmapInfo info;
  info.SetName(Utf8ToWide(path));
  info.SetType(BMM_TRUE_32);
  info.SetWidth(static_cast<uint16_t>(width));
  info.SetHeight(static_cast<uint16_t>(height));
  Bitmap* image = TheManager->Create(&info);
  std::vector<BMM_Color_fl> row(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) row[x] = {x / float(width), y / float(height), 0.5f, 1};
    image->PutPixels(0, y, width, row.data());
  }
  EXPECT_EQ(image->OpenOutput(&info), BMMRES_SUCCESS);
  EXPECT_EQ(image->Write(&info), BMMRES_SUCCESS);
  image->Close(&info);
  image->DeleteThis();
  return ReadBytes(path);
}

// Two triangles of a unit square in the glTF's XY plane facing +Z, with texture coordinates.
struct GltfSquare {
  int positions, normals, texcoords, indices;
};

GltfSquare AddSquare(GltfWriter& gltf) {
  return {gltf.AddFloats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, 3, true),
          gltf.AddFloats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, 3), gltf.AddFloats({0, 1, 1, 1, 1, 0, 0, 0}, 2),
          gltf.AddIndices({0, 1, 2, 2, 3, 0})};
}

std::string Primitive(const GltfSquare& square, int material = -1) {
  std::string primitive = "{\"attributes\":{\"POSITION\":" + std::to_string(square.positions) +
                          ",\"NORMAL\":" + std::to_string(square.normals) +
                          ",\"TEXCOORD_0\":" + std::to_string(square.texcoords) +
                          "},\"indices\":" + std::to_string(square.indices);
  if (material >= 0) primitive += ",\"material\":" + std::to_string(material);
  return primitive + "}";
}

// A test's folder, host and core: files are written, imported, then exported as the headless
// host would, with the upload stopped at the closed loopback port the test main sets.
struct ImportFixture {
  TestFolder folder;
  HostFixture fixture;
  Interface& host = fixture.host;
  OrvaneCore core{false};

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = folder.File(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  bool Import(const std::string& name, std::string* error = nullptr) {
    std::string reason;
    const bool imported = ImportAssimpFile(folder.File(name), host, &reason);
    if (error != nullptr) *error = reason;
    return imported;
  }

  void Export() { core.sceneExporter.ExportScene(L"token", L"scene.m3d", false); }

  // The entries of the exported archive by name, with their content.
  std::map<std::string, std::string> ArchiveEntries() {
    std::map<std::string, std::string> entries;
    const ZipArchiveView archive = ReadZip(ReadBytes(folder.File("scene.m3d")));
    EXPECT_EQ(archive.error, "");
    for (const ZipEntryView& entry : archive.entries) {
      bool ok = false;
      entries[entry.central.name] = EntryContent(entry, ok);
      EXPECT_TRUE(ok) << entry.central.name;
    }
    return entries;
  }

  std::vector<INode*> NodesWith(SClass_ID superClass) {
    std::vector<INode*> found;
    for (const auto& node : host.nodes) {
      if (node->object != nullptr && node->object->SuperClassID() == superClass) found.push_back(node.get());
    }
    return found;
  }
};

void ExpectNear(Point3 actual, Point3 expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-5f);
  EXPECT_NEAR(actual.y, expected.y, 1e-5f);
  EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

TEST(AssimpImport, ObjCubeJoinsPositionsAndExportsByItsNormals) {
  struct Case {
    const char* name;
    CubeNormals normals;
    int exportedVertices;
    size_t bufferBytes;  // 18-byte vertices and 36 one-byte indices
  };
  const Case cases[] = {
      {"flat sides", CubeNormals::PerSide, 24, 468},
      {"shared normals", CubeNormals::PerCorner, 8, 180},
      {"no normals: smoothed by the host", CubeNormals::None, 8, 180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportFixture f;
    f.Write("cube.obj", CubeObj(c.normals));
    ASSERT_TRUE(f.Import("cube.obj"));

    const std::vector<INode*> geometry = f.NodesWith(GEOMOBJECT_CLASS_ID);
    ASSERT_EQ(geometry.size(), 1u);
    EXPECT_EQ(geometry[0]->GetName(), L"Cube");
    const Mesh& mesh = static_cast<TriObject*>(geometry[0]->GetObjectRef())->mesh;
    EXPECT_EQ(mesh.getNumVerts(), 8);
    EXPECT_EQ(mesh.getNumFaces(), 12);
    EXPECT_EQ(mesh.normalSpec.has_value(), c.normals != CubeNormals::None);
    EXPECT_EQ(mesh.faces[0].smGroup, c.normals == CubeNormals::None ? 1u : 0u);

    ASSERT_TRUE(f.core.sceneExporter.BuildMeshBuffer(Utf8ToWide(f.folder.File("mesh.bin"))));
    ASSERT_EQ(f.core.sceneExporter.meshes.size(), 1u);
    EXPECT_EQ(f.core.sceneExporter.meshes[0]->vertexCount, c.exportedVertices);
    EXPECT_EQ(ReadBytes(f.folder.File("mesh.bin")).size(), c.bufferBytes);
  }
}

TEST(AssimpImport, SetsTheSceneFileAndReportsTheStepOnStandardError) {
  ImportFixture f;
  f.Write("models/cube.obj", CubeObj(CubeNormals::None));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(f.Import("models/cube.obj"));
  const std::string report = testing::internal::GetCapturedStderr();

  EXPECT_EQ(f.host.GetCurFileName(), L"cube.obj");
  EXPECT_EQ(f.host.GetCurFilePath(), Utf8ToWide(f.folder.File("models/cube.obj")));
  EXPECT_EQ(report.rfind("imported cube.obj in ", 0), 0u) << report;
  EXPECT_EQ(report.substr(report.size() - 3), " s\n");
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1);
}

TEST(AssimpImport, ObjObjectSwitchingMaterialsGetsMultiMaterialAndTwoParts) {
  ImportFixture f;
  f.Write("two.mtl", "newmtl Red\nKd 1 0 0\nd 0.5\nnewmtl Blue\nKd 0 0 1\n");
  std::string obj = std::string("mtllib two.mtl\no Box\n") + kCubeVertices;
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
  const Mesh& mesh = static_cast<TriObject*>(geometry[0]->GetObjectRef())->mesh;
  int redFaces = 0;
  for (const Face& face : mesh.faces) redFaces += face.getMatID() == 1;
  EXPECT_EQ(redFaces, 8);

  f.core.sceneExporter.BuildMeshBuffer(Utf8ToWide(f.folder.File("mesh.bin")));
  ASSERT_EQ(f.core.sceneExporter.meshes.size(), 1u);
  const MeshRecord& record = *f.core.sceneExporter.meshes[0];
  ASSERT_EQ(record.parts.size(), 2u);
  EXPECT_EQ(record.parts[0].materialId, 0);
  EXPECT_EQ(record.parts[1].materialId, 1);
}

TEST(AssimpImport, GltfMeshOnThreeNodesIsOneObjectAndOneMeshRecord) {
  ImportFixture f;
  GltfWriter gltf;
  const GltfSquare square = AddSquare(gltf);
  f.Write("three.gltf", gltf.Text(
      "\"scene\":0,\"scenes\":[{\"nodes\":[0,1,2]}],\"nodes\":["
      "{\"name\":\"A\",\"mesh\":0},"
      "{\"name\":\"B\",\"mesh\":0,\"translation\":[1,2,3]},"
      "{\"name\":\"Mirror\",\"mesh\":0,\"scale\":[-1,1,1]}],"
      "\"meshes\":[{\"name\":\"Square\",\"primitives\":[" + Primitive(square) + "]}]"));
  ASSERT_TRUE(f.Import("three.gltf"));

  const std::vector<INode*> geometry = f.NodesWith(GEOMOBJECT_CLASS_ID);
  ASSERT_EQ(geometry.size(), 3u);
  for (INode* node : geometry) EXPECT_EQ(node->GetObjectRef(), geometry[0]->GetObjectRef());
  EXPECT_EQ(geometry[0]->GetObjectRef()->GetObjectName(), L"Square");
  // Y-up turned to Z-up at the top: glTF (x, y, z) lies at host (x, -z, y).
  const Matrix3 b = geometry[1]->GetObjTMAfterWSM(0);
  ExpectNear(b.GetRow(3), {1, -3, 2});
  ExpectNear(b.GetRow(1), {0, 0, 1});
  const Matrix3 mirror = geometry[2]->GetObjTMAfterWSM(0);
  EXPECT_LT(DotProd(CrossProd(mirror.GetRow(0), mirror.GetRow(1)), mirror.GetRow(2)), 0);

  f.Export();
  EXPECT_EQ(f.core.sceneExporter.nodes.size(), 3u);
  const std::string document = ReadBytes(f.folder.File("main.m3d"));
  EXPECT_NE(document.find("Square_0000"), std::string::npos);
  EXPECT_EQ(document.find("Square_0001"), std::string::npos);
}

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
    f.Write("camera.gltf", gltf.Text(
        std::string("\"scene\":0,\"scenes\":[{\"nodes\":[0,1]}],\"nodes\":[{\"mesh\":0},"
                    "{\"name\":\"Cam\",\"camera\":0,\"translation\":[0,1,10],\"rotation\":") + c.rotation + "}],"
        "\"cameras\":[{\"type\":\"perspective\",\"perspective\":{\"yfov\":0.5,\"aspectRatio\":1.5,\"znear\":0.1}}],"
        "\"meshes\":[{\"primitives\":[" + Primitive(square) + "]}]"));
    ASSERT_TRUE(f.Import("camera.gltf"));
    ASSERT_EQ(f.NodesWith(CAMERA_CLASS_ID).size(), 1u);

    f.Export();
    const std::vector<CameraView> views = ReadCameraViews(f.core.sceneExporter.cameras, f.host);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].name, L"Cam_0000");
    ExpectNear(views[0].eye, {0, -10, 1});
    ExpectNear(views[0].view, c.view);
    const auto* camera = static_cast<CameraObject*>(f.NodesWith(CAMERA_CLASS_ID)[0]->GetObjectRef());
    EXPECT_NEAR(camera->fov, 2 * std::atan(std::tan(0.25) * 1.5), 1e-4);
    // No target in the file: the distance to the middle of the scene, host (0.5, 0, 0.5).
    EXPECT_NEAR(views[0].distance, std::sqrt(0.25 + 100 + 0.25), 1e-3);
  }
}

}  // namespace
