/*
 * Drives the whole export against an in-memory host. Each test builds a scene, installs the host
 * through HostFixture and creates an OrvaneCore; it then either runs ExportSceneAndTell and reads
 * the written files back from the TestFolder, or calls WalkSceneIntoBuffer directly with the
 * core's exporter hooks to inspect the records. The host must be installed before the export runs,
 * and the fixture removes it again when destroyed. Outputs are compared byte for byte: against a
 * golden document, against a second run, and as empty or absent files. Other tests pin which nodes
 * the walk takes, the progress positions and host refreshes, and the 64-bit buffer size.
 */
#include "core/scene/scene_exporter.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/files.h"
#include "base/text.h"
#include "core/orvane_core.h"
#include "core/write/package_name.h"
#include "examples/example_scene.h"
#include "host/scene/scene_builder.h"
#include "sdk/image_files.h"
#include "test_folder.h"

namespace {

// The host of one test, installed as the process's host interface.
struct HostFixture {
  // The host lives inside the fixture, so resetting the global interface in the destructor keeps a
  // later test from reaching a destroyed host.
  Interface host;
  HostFixture() { SetCOREInterface(&host); }
  ~HostFixture() { SetCOREInterface(nullptr); }
};

// Adjacent literal concatenation joins the configured test data folder and the file name at
// compile time.
const char kGoldenPath[] = ORVANE_TEST_DATA_DIR "/example_scene.m3d";

// ORVANE_UPDATE_GOLDEN=1 rewrites the golden file from the current output, for review in the diff.
TEST(SceneExport, ExampleSceneDocumentMatchesGolden) {
  TestFolder folder;
  HostFixture fixture;
  BuildExampleScene(fixture.host);
  OrvaneCore core(false);
  // Writes main.m3d and mesh.bin into the test folder, which the read below takes the document
  // from.
  core.ExportSceneAndTell(L"token", L"Example Studio.m3d", false);

  std::string document = ReadBytes(folder.File("main.m3d"));
  ASSERT_FALSE(document.empty());
  // With the variable set, the golden file is overwritten before the comparison, so that run
  // compares the document with itself; without it, any byte change in the document fails the test.
  if (std::getenv("ORVANE_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(kGoldenPath, std::ios::binary) << document;
  }
  EXPECT_EQ(document, ReadBytes(kGoldenPath));
}

TEST(SceneExport, ExampleSceneWritesItsTextureFiles) {
  TestFolder folder;
  HostFixture fixture;
  BuildExampleScene(fixture.host);
  OrvaneCore core(false);
  SceneRecords records;
  const std::wstring temp = GetTempFolder();
  // The walk writes its buffer to mesh.bin in the temp folder and must finish with
  // ExportStop::None before the texture list means anything.
  ASSERT_EQ(WalkSceneIntoBuffer(records, temp + L"mesh.bin", core.sceneExporter.hooks, nullptr), ExportStop::None);

  const std::wstring maps = temp + L"Example Studio maps/";
  struct Expected {
    const wchar_t* uri;
    std::wstring sourcePath, packagePath;
    int width, height;
  };
  const Expected expected[] = {
      // Rendered; found again in the map folder and re-encoded; masked; packed unchanged.
      {L"texture_0000.jpg", temp + L"texture_0000.jpg", temp + L"texture_0000.jpg", 1024, 1024},
      {L"texture_0001.jpg", maps + L"wood_planks.jpg", temp + L"texture_0001.jpg", 1024, 1024},
      {L"texture_0002.png", maps + L"frosted.png", temp + L"texture_0002.png", 256, 256},
      {L"texture_0003.png", maps + L"tiles.png", maps + L"tiles.png", 512, 512},
  };
  const std::vector<TextureEntry>& textures = records.textures;
  // This is an ASSERT so that the loop below never reads past the expected table.
  ASSERT_EQ(textures.size(), std::size(expected));
  for (size_t i = 0; i < textures.size(); ++i) {
    SCOPED_TRACE(WideToUtf8(expected[i].uri));
    EXPECT_EQ(textures[i].uri, expected[i].uri);
    EXPECT_EQ(textures[i].sourcePath, expected[i].sourcePath);
    EXPECT_EQ(textures[i].packagePath, expected[i].packagePath);
    RgbaImage image;
    // Each image is reloaded from its package path, the file that would be packed, so the sizes
    // prove what was written there or reused from there.
    ASSERT_TRUE(LoadImageFile(textures[i].packagePath, image));
    EXPECT_EQ(image.width, expected[i].width);
    EXPECT_EQ(image.height, expected[i].height);
  }
  // The glass mask fades from 0.9 at the top to 0.2 at the bottom.
  RgbaImage glass;
  ASSERT_TRUE(LoadImageFile(temp + L"texture_0002.png", glass));
  // With four bytes per pixel, byte 3 is the first pixel's alpha and the last byte is the last
  // pixel's alpha: 0.9 × 255 ≈ 229.5 and 0.2 × 255 = 51, with 2 allowed either way.
  EXPECT_NEAR(glass.pixels[3], 229, 2);
  EXPECT_NEAR(glass.pixels[glass.pixels.size() - 1], 52, 2);
}

// Exporting twice under the same names must give identical document and buffer bytes, so any
// per-run value written into either file fails this test.
TEST(SceneExport, SameSceneTwiceGivesIdenticalFiles) {
  TestFolder folder;
  HostFixture fixture;
  BuildExampleScene(fixture.host);
  OrvaneCore core(false);
  core.ExportSceneAndTell(L"token", L"a.m3d", false);
  std::string firstDocument = ReadBytes(folder.File("main.m3d"));
  std::string firstBuffer = ReadBytes(folder.File("mesh.bin"));
  core.ExportSceneAndTell(L"token", L"a.m3d", false);
  EXPECT_EQ(ReadBytes(folder.File("main.m3d")), firstDocument);
  EXPECT_EQ(ReadBytes(folder.File("mesh.bin")), firstBuffer);
}

// With no geometry, the buffer is still created, empty, but no document is written and the host's
// interface is never refreshed.
TEST(SceneExport, SceneOfCamerasAndLightsWritesOnlyAnEmptyBuffer) {
  TestFolder folder;
  HostFixture fixture;
  Object* camera = AddObject(fixture.host, std::make_unique<CameraObject>(L"Cam", 1.0f, 10.0f));
  Object* light = AddObject(fixture.host, std::make_unique<Object>(LIGHT_CLASS_ID, L"Omni"));
  AddNode(fixture.host, nullptr, L"Cam", camera);
  AddNode(fixture.host, nullptr, L"Omni", light);
  OrvaneCore core(false);
  core.ExportSceneAndTell(L"token", L"a.m3d", false);
  EXPECT_TRUE(folder.Exists("mesh.bin"));
  EXPECT_EQ(ReadBytes(folder.File("mesh.bin")), "");
  EXPECT_FALSE(folder.Exists("main.m3d"));
  EXPECT_EQ(fixture.host.refreshCount, 0);
}

// There is no fixture here, so the interface is cleared explicitly; the export must then leave out
// the document.
TEST(SceneExport, WithoutHostNothingButTheBufferIsWritten) {
  TestFolder folder;
  SetCOREInterface(nullptr);
  OrvaneCore core(false);
  core.ExportSceneAndTell(L"token", L"a.m3d", false);
  EXPECT_FALSE(folder.Exists("main.m3d"));
}

// Only visible, renderable geometry and shape nodes become export nodes. A hidden parent is
// skipped while its visible child is still walked, and a hidden camera is still collected for the
// views.
TEST(SceneExport, WalkTakesVisibleRenderableGeometryInPostOrder) {
  HostFixture fixture;
  Interface& host = fixture.host;
  auto geometry = [&](const wchar_t* name) {
    return AddObject(host, std::make_unique<Object>(GEOMOBJECT_CLASS_ID, name));
  };
  Object* camera = AddObject(host, std::make_unique<CameraObject>(L"Cam", 1.0f, 10.0f));
  Object* helper = AddObject(host, std::make_unique<Object>(HELPER_CLASS_ID, L"Dummy"));
  Object* spline = AddObject(host, std::make_unique<Object>(SHAPE_CLASS_ID, L"Line"));
  // Here the object itself is flagged unrenderable, whereas "Off" below flags its node; either
  // flag keeps the geometry out.
  Object* unrenderable = geometry(L"Ghost");
  unrenderable->renderable = false;
  auto scatter = std::make_unique<MultiMeshObject>(L"Multi");
  // Three render meshes in one object make D appear three times, with render mesh indices 0 to 2.
  scatter->meshes.assign(3, MakeBoxMesh(1, 1, 1));
  Object* multi = AddObject(host, std::move(scatter));
  Object* light = AddObject(host, std::make_unique<Object>(LIGHT_CLASS_ID, L"Omni"));

  // Root: A (children B, C), D; A is hidden, C a camera, D has three render meshes.
  INode* a = AddNode(host, nullptr, L"A", geometry(L"A"));
  a->hidden = true;
  AddNode(host, a, L"B", geometry(L"B"));
  INode* c = AddNode(host, a, L"C", camera);
  c->hidden = true;
  AddNode(host, nullptr, L"D", multi);
  AddNode(host, nullptr, L"Helper", helper);
  AddNode(host, nullptr, L"Omni", light);
  AddNode(host, nullptr, L"Line", spline);
  AddNode(host, nullptr, L"Ghost", unrenderable);
  AddNode(host, nullptr, L"Off", geometry(L"Off"))->renderable = false;
  // A node without an object is walked but yields no entry.
  AddNode(host, nullptr, L"Empty");

  TestFolder folder;
  OrvaneCore core(false);
  SceneRecords records;
  ASSERT_EQ(WalkSceneIntoBuffer(records, Utf8ToWide(folder.File("mesh.bin")), core.sceneExporter.hooks, nullptr),
            ExportStop::None);
  std::vector<std::pair<std::wstring, int>> walked;
  // renderMeshIndex is -1 for the objects that give a single mesh, here B and Line.
  for (const ExportNode& node : records.nodes) walked.emplace_back(node.node->GetName(), node.renderMeshIndex);
  const std::vector<std::pair<std::wstring, int>> expected = {
      {L"B", -1}, {L"D", 0}, {L"D", 1}, {L"D", 2}, {L"Line", -1}};
  EXPECT_EQ(walked, expected);
  ASSERT_EQ(records.cameras.size(), 1u);
  EXPECT_EQ(records.cameras[0], c);
  // The three entries of D share one mesh record; one progress refresh per node plus the first.
  EXPECT_EQ(records.meshes.size(), 3u);
  EXPECT_EQ(host.refreshCount, 6);
}

}  // namespace

namespace {

// Kept at namespace scope because the observer below is a capture-free lambda; it is cleared
// before each use.
std::vector<int> progressSeen;

TEST(SceneExport, WalkReportsProgressBeforeEachNodeAndNever100) {
  TestFolder folder;
  HostFixture fixture;
  // Three single-mesh boxes, so each node moves the bar by a third.
  for (const wchar_t* name : {L"A", L"B", L"C"}) {
    Object* box = AddMeshObject(fixture.host, name, MakeBoxMesh(1, 1, 1));
    AddNode(fixture.host, nullptr, name, box);
  }
  OrvaneCore core(false);
  core.ShowExportDialog();
  // Cleared after the dialog opens and just before the observer is set, so only the walk's
  // positions are recorded.
  progressSeen.clear();
  SetProgressObserver([](HWND, int position, int, int) { progressSeen.push_back(position); });
  SceneRecords records;
  ASSERT_EQ(WalkSceneIntoBuffer(records, Utf8ToWide(folder.File("mesh.bin")), core.sceneExporter.hooks, nullptr),
            ExportStop::None);
  SetProgressObserver(nullptr);
  // An initial 0, then one position before each of the three nodes, computed as i × 100 / 3 in
  // whole numbers: 0, 33 and 66. The bar never reaches 100 during the walk.
  EXPECT_EQ(progressSeen, (std::vector<int>{0, 0, 33, 66}));
  // Every move of the bar is followed by a refresh of the host's interface.
  EXPECT_EQ(fixture.host.refreshCount, 4);
  core.CloseExportDialog();
}

}  // namespace

namespace {

// The package name comes from the scene file. For main.max it must not be main.m3d, since the JSON
// scene document is written under that name.
TEST(SceneExport, SceneNamedMainKeepsItsDocumentApartFromThePackage) {
  TestFolder folder;
  HostFixture fixture;
  BuildExampleScene(fixture.host);
  fixture.host.currentFileName = L"main.max";
  OrvaneCore core(false);
  core.ExportSceneAndTell(L"token", PackageNameFromSceneFile(L"main.max"), false);
  std::string document = ReadBytes(folder.File("main.m3d"));
  // rfind with a start of 0 only tests a prefix: the document must begin with its brace followed
  // by CRLF.
  ASSERT_EQ(document.rfind("{\r\n", 0), 0u) << "main.m3d is no longer the scene document";
  // The archive went to another name and packs the real document.
  std::string archive = ReadBytes(folder.File("package_main.m3d"));
  // The archive begins with the ZIP local file header signature and mentions main.m3d, the name
  // the document was packed under.
  EXPECT_EQ(archive.rfind("PK\x03\x04", 0), 0u);
  EXPECT_NE(archive.find("main.m3d"), std::string::npos);
}

// BufferBytes adds the vertex and index bytes of each whole mesh and, for a split mesh, of each
// part, in 64-bit arithmetic: 2,000,000,000 + 100,000,000 + 2 × (26 + 3) = 2,100,000,058, more
// than INT32_MAX.
TEST(SceneExport, BufferBytesCountWholeMeshesAndPartsPast32Bits) {
  std::vector<std::unique_ptr<MeshRecord>> meshes;
  auto whole = std::make_unique<MeshRecord>();
  whole->vertexBytes = 2000000000;
  whole->indexBytes = 100000000;
  auto split = std::make_unique<MeshRecord>();
  MeshRecord part;
  part.vertexBytes = 26;
  part.indexBytes = 3;
  split->parts = {part, part};
  meshes.push_back(std::move(whole));
  meshes.push_back(std::move(split));
  EXPECT_EQ(BufferBytes(meshes), int64_t{2100000000} + 58);
  // Raising one field to INT32_MAX alone pushes the total past the 32-bit range, which a 32-bit
  // total could not hold.
  meshes[0]->vertexBytes = INT32_MAX;
  EXPECT_GT(BufferBytes(meshes), INT32_MAX);
}

}  // namespace
