/*
 * Tests the mesh resolution step by walking nodes through ResolveMesh one at a time. A fixture
 * holds the host scene, the walk's records and name counters, and an open "mesh.bin" writer, with
 * ReadTestMesh supplying each object's mesh from a per-test map. Each test builds its own fixture
 * before filling meshesByObject, because the constructor clears that map. It then resolves nodes,
 * checks the MeshRecords they get, and calls Bytes() once at the end to close the file and compare
 * or parse what the builder wrote.
 */
#include "core/walk/mesh_resolution.h"

#include <gtest/gtest.h>

#include <map>

#include "base/text.h"
#include "core/scene/scene_exporter.h"
#include "core/write/mesh_builder.h"
#include "core/write/scene_document.h"
#include "host/scene/scene_builder.h"
#include "mesh_bytes.h"
#include "test_folder.h"

namespace {

// The host's render meshes for these tests, by object name; every request is counted.
std::map<std::wstring, MeshInput> meshesByObject;
// Counts every call, including those that find no mesh, so a test can prove that a second instance
// never asks the host again.
int meshRequests = 0;

// Returns false and leaves mesh untouched for any object missing from the map; resolution then
// records zero counts or no parts.
bool ReadTestMesh(const ExportNode& node, MeshInput& mesh) {
  ++meshRequests;
  // The key is the object's name, not the node's: every node Resolve adds is named "Node", so only
  // the object tells meshes apart.
  auto found = meshesByObject.find(node.node->GetObjectRef()->GetObjectName());
  if (found == meshesByObject.end()) return false;
  mesh = found->second;
  return true;
}

// A host scene, the lists of a scene walk and an open "mesh.bin".
struct ResolutionFixture {
  Interface host;
  TestFolder folder;
  SceneRecords records;
  NameCounters counters;
  BufferWriter buffer;
  // Declared after records, counters and buffer, so member order constructs those first.
  MeshContext context{records.meshes, counters, buffer, ReadTestMesh};

  ResolutionFixture() {
    SetCOREInterface(&host);
    // Resolve returns references into this vector, so a reallocation would leave them dangling; no
    // test here resolves more than 16 nodes.
    records.nodes.reserve(16);  // tests hold on to the entries they resolve
    meshesByObject.clear();
    meshRequests = 0;
    EXPECT_TRUE(buffer.Open(Utf8ToWide(folder.File("mesh.bin"))));
  }
  // Clears the global host pointer so no later test sees this fixture's destroyed host.
  ~ResolutionFixture() { SetCOREInterface(nullptr); }

  Object* Geometry(const wchar_t* name) { return AddObject(host, std::make_unique<Object>(GEOMOBJECT_CLASS_ID, name)); }

  const MaterialRecord* Material(MaterialRecord record) {
    records.materials.push_back(std::make_unique<MaterialRecord>(std::move(record)));
    return records.materials.back().get();
  }

  // Walks one more node through the mesh resolution, as the scene walk does.
  ExportNode& Resolve(Object* object, const MaterialRecord* material, bool multi = false, bool mirrored = false) {
    INode* node = AddNode(host, nullptr, L"Node", object);
    // Negating the x axis gives the transform a negative determinant, which is what makes the node
    // mirrored.
    if (mirrored) node->transform = MakeMatrix({-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0});
    ExportNode entry;
    entry.node = node;
    entry.isMultiMaterial = multi;
    entry.material = material;
    records.nodes.push_back(entry);
    // Resolves the stored entry rather than the local copy, so the mesh it sets stays on the
    // element the test reads back.
    ResolveMesh(records.nodes.back(), context);
    return records.nodes.back();
  }

  // Closes the writer, so call it only after the last Resolve.
  std::string Bytes() {
    EXPECT_TRUE(buffer.Close());
    return ReadBytes(folder.File("mesh.bin"));
  }
};

MaterialRecord Plain(const wchar_t* name) {
  MaterialRecord record;
  record.name = name;
  return record;
}

MaterialRecord Textured(const wchar_t* name) {
  MaterialRecord record = Plain(name);
  // A texture key makes the material textured: parts under it get texture coordinates and 26-byte
  // vertices instead of 18.
  record.textureKey = L"texture_0000";
  return record;
}

// Sub-materials in slots 1 (plain) and 4 (textured).
MaterialRecord MultiMaterial() {
  MaterialRecord record = Plain(L"Multi_0000");
  record.subMaterials.emplace(1, Plain(L"Red_0001_0001"));
  record.subMaterials.emplace(4, Textured(L"Wood_0002_0004"));
  return record;
}

// The flat box with material ID 4 on its first two sides and ID 1 on the rest.
MeshInput TwoIdBox() {
  MeshInput mesh = FlatBox();
  // Each side is two faces, so faces 0 to 3 are the first two sides (ID 4) and the remaining eight
  // faces are ID 1.
  for (size_t f = 0; f < mesh.faces.size(); ++f) mesh.faces[f].materialId = f < 4 ? 4 : 1;
  return mesh;
}

// Instances share the mesh of the first: it is built once, with that node's winding.
TEST(MeshResolution, InstancesShareTheFirstNodesMesh) {
  // Runs both orders so the shared mesh's winding follows the first node whether or not that node
  // is mirrored.
  for (bool firstMirrored : {false, true}) {
    SCOPED_TRACE(firstMirrored);
    ResolutionFixture fixture;
    meshesByObject[L"Box"] = FlatBox();
    Object* box = fixture.Geometry(L"Box");
    const MaterialRecord* material = fixture.Material(Plain(L"Gray_0000"));
    const ExportNode& first = fixture.Resolve(box, material, false, firstMirrored);
    const ExportNode& second = fixture.Resolve(box, material, false, !firstMirrored);
    EXPECT_EQ(meshRequests, 1);
    ASSERT_EQ(fixture.records.meshes.size(), 1u);
    EXPECT_EQ(first.mesh, fixture.records.meshes[0].get());
    EXPECT_EQ(second.mesh, first.mesh);
    EXPECT_EQ(first.mesh->name, L"Box_0000");
    EXPECT_EQ(fixture.counters.mesh, 1);

    TestFolder expectedFolder;
    BufferWriter expected;
    ASSERT_TRUE(expected.Open(Utf8ToWide(expectedFolder.File("expected.bin"))));
    WholeMeshOptions options;
    options.mirrored = firstMirrored;
    // Builds the expected bytes directly with the first node's mirroring; a match proves the
    // second node wrote nothing.
    BuildWholeMesh(FlatBox(), options, expected);
    ASSERT_TRUE(expected.Close());
    EXPECT_EQ(fixture.Bytes(), ReadBytes(expectedFolder.File("expected.bin")));
  }
}

TEST(MeshResolution, NamesMeshesAndPartsByTheMeshCounter) {
  ResolutionFixture fixture;
  meshesByObject[L"Crate"] = FlatBox();
  meshesByObject[L"Multi"] = TwoIdBox();
  meshesByObject[L"Next"] = Strip(3);
  const ExportNode& crate = fixture.Resolve(fixture.Geometry(L"Crate"), fixture.Material(Textured(L"Wood_0000")));
  const ExportNode& multi = fixture.Resolve(fixture.Geometry(L"Multi"), fixture.Material(MultiMaterial()), true);
  const ExportNode& next = fixture.Resolve(fixture.Geometry(L"Next"), crate.material);

  EXPECT_EQ(crate.mesh->name, L"Crate_0000");
  EXPECT_TRUE(crate.mesh->hasTexCoords);
  // Per-side normals split the 8 corners into 6 sides of 4, giving 24 vertices. There are 12
  // triangles of 3 one-byte indices, hence 36 index bytes.
  EXPECT_EQ(crate.mesh->vertexCount, 24);
  EXPECT_EQ(crate.mesh->vertexBytes, 24 * 26);
  EXPECT_EQ(crate.mesh->indexBytes, 36);

  // The whole record of a split mesh holds no geometry itself.
  const MeshRecord& split = *multi.mesh;
  // The counter numbers Crate 0000, this whole record 0001, its parts 0002 and 0003, and Next
  // 0004. A part's last suffix is its material ID.
  EXPECT_EQ(split.name, L"Multi_0001");
  EXPECT_EQ(split.vertexCount + split.vertexBytes + split.indexBytes, 0);
  EXPECT_FALSE(split.hasTexCoords);
  ASSERT_EQ(split.parts.size(), 2u);
  const MeshRecord& red = split.parts[0];
  const MeshRecord& wood = split.parts[1];
  EXPECT_EQ(red.name, L"Multi_0002_0001");
  EXPECT_EQ(red.materialId, 1);
  EXPECT_FALSE(red.hasTexCoords);
  EXPECT_EQ(red.vertexCount, 16);  // four sides of four vertices
  EXPECT_EQ(red.vertexBytes, 16 * 18);
  EXPECT_EQ(wood.name, L"Multi_0003_0004");
  EXPECT_EQ(wood.materialId, 4);
  EXPECT_TRUE(wood.hasTexCoords);
  EXPECT_EQ(wood.vertexCount, 8);
  EXPECT_EQ(wood.vertexBytes, 8 * 26);
  for (const MeshRecord& part : split.parts) {
    EXPECT_EQ(part.hostObject, split.hostObject);
    EXPECT_TRUE(part.parts.empty());
  }

  EXPECT_EQ(next.mesh->name, L"Next_0004");
  // Five names were drawn: three whole meshes plus two parts.
  EXPECT_EQ(fixture.counters.mesh, 5);
  const int32_t total = crate.mesh->vertexBytes + crate.mesh->indexBytes + red.vertexBytes + red.indexBytes +
                        wood.vertexBytes + wood.indexBytes + next.mesh->vertexBytes + next.mesh->indexBytes;
  // The file holds only the geometry blocks: their summed sizes equal its length.
  EXPECT_EQ(fixture.Bytes().size(), size_t(total));
}

TEST(MeshResolution, NoMeshFromTheHostGivesZeroCountsOrNoParts) {
  ResolutionFixture fixture;
  // Neither "Spline" nor "Empty" is in the map, so the reader returns false for both.
  const ExportNode& whole = fixture.Resolve(fixture.Geometry(L"Spline"), fixture.Material(Textured(L"Wood_0000")));
  const ExportNode& multi = fixture.Resolve(fixture.Geometry(L"Empty"), fixture.Material(MultiMaterial()), true);
  EXPECT_EQ(meshRequests, 2);
  EXPECT_EQ(whole.mesh->name, L"Spline_0000");
  EXPECT_EQ(whole.mesh->vertexCount, 0);
  EXPECT_EQ(whole.mesh->vertexBytes + whole.mesh->indexBytes, 0);
  EXPECT_EQ(multi.mesh->name, L"Empty_0001");
  EXPECT_TRUE(multi.mesh->parts.empty());
  EXPECT_EQ(fixture.counters.mesh, 2);
  EXPECT_EQ(fixture.Bytes(), "");
}

// The scene walk's own reader: the stand-in host has no render meshes in this build.
TEST(MeshResolution, DefaultReaderIsTheHostsRenderMesh) {
  ResolutionFixture fixture;
  // Swapping the reader means ReadTestMesh is never called, which the request count of 0 confirms.
  fixture.context.readMesh = ReadRenderMesh;
  const ExportNode& node = fixture.Resolve(fixture.Geometry(L"Box"), fixture.Material(Plain(L"Gray_0000")));
  EXPECT_EQ(meshRequests, 0);
  EXPECT_EQ(node.mesh->vertexCount, 0);
}

// The document's "meshes" entries address the blocks where the builder wrote them.
TEST(MeshResolution, DocumentOffsetsAddressTheWrittenBlocks) {
  ResolutionFixture fixture;
  meshesByObject[L"Crate"] = FlatBox();
  meshesByObject[L"Multi"] = TwoIdBox();
  // 300 vertices exceed what a byte index can address, so this strip needs two-byte indices.
  meshesByObject[L"Strip"] = Strip(300);
  const MaterialRecord* wood = fixture.Material(Textured(L"Wood_0000"));
  fixture.Resolve(fixture.Geometry(L"Strip"), wood);
  fixture.Resolve(fixture.Geometry(L"Multi"), fixture.Material(MultiMaterial()), true);
  fixture.Resolve(fixture.Geometry(L"Crate"), fixture.Material(Plain(L"Gray_0000")), false, true);
  const std::string bytes = fixture.Bytes();

  const Json::Value meshes = BuildSceneDocument(fixture.records, "0.5.5")["meshes"];
  // Four entries: Strip, the two Multi parts and Crate. The geometry-less whole Multi record gets
  // none.
  ASSERT_EQ(meshes.size(), 4u);
  size_t end = 0;
  for (const std::string& name : meshes.getMemberNames()) {
    SCOPED_TRACE(name);
    const Json::Value& entry = meshes[name];
    const bool textured = entry["attribute"].asString() == "vf30";
    const int width = entry["indexType"].asString() == "byte" ? 1 : entry["indexType"].asString() == "short" ? 2 : 4;
    const size_t vertexOffset = entry["vertices"]["byteOffset"].asUInt();
    // Vertex count comes from block length over stride, e.g. 8 * 26 = 208 bytes for the wood part
    // gives 8.
    const int vertexCount = entry["vertices"]["byteLength"].asInt() / (textured ? 26 : 18);
    const size_t indexOffset = entry["indices"]["byteOffset"].asUInt();
    const int indexCount = entry["indices"]["byteLength"].asInt() / width;
    // Each mesh's index block starts right where its vertex block ends.
    EXPECT_EQ(indexOffset, vertexOffset + entry["vertices"]["byteLength"].asUInt());
    // Tracks the furthest block end; equality with the file size below shows the last block ends
    // the file.
    end = std::max(end, indexOffset + entry["indices"]["byteLength"].asUInt());
    // Every index read at the entry's offsets falls inside its vertex block, and the first
    // vertex is host vertex 0 of each of these meshes.
    for (uint32_t index : ReadIndices(bytes, indexOffset, indexCount, width)) EXPECT_LT(index, uint32_t(vertexCount));
    // Host vertex 0 sits at the origin in both FlatBox and Strip.
    EXPECT_EQ(ReadVertices(bytes, vertexOffset, 1, textured)[0].position, (Point3{0, 0, 0}));
  }
  EXPECT_EQ(meshes["Strip_0000"]["indexType"].asString(), "short");
  EXPECT_EQ(meshes["Strip_0000"]["attribute"].asString(), "vf30");
  EXPECT_EQ(meshes["Multi_0003_0004"]["attribute"].asString(), "vf30");
  EXPECT_EQ(meshes["Multi_0002_0001"]["attribute"].asString(), "vf28");
  EXPECT_EQ(end, bytes.size());
}

}  // namespace
