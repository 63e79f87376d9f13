/*
 * Checks that BuildSceneDocument turns scene records into the expected JSON document, and that
 * WriteSceneDocumentFile lays a document out on disk byte for byte. DocumentFixture stands in for
 * a scene walk: it owns material and mesh records, appends nodes that point at them, and builds or
 * renders the document on demand, so each test fills its records first and reads the document
 * last. ColourRecord and MeshOf make records whose byte sizes follow the same per-vertex and
 * index-width rules that the offset assertions recompute. The camera tests fill the views through
 * ReadCameraViews against an in-memory host, and the last tests pin the name suffix format and the
 * file's line endings.
 */
#include "core/write/scene_document.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/files.h"
#include "base/text.h"
#include "core/host/camera_views.h"
#include "core/model/name_suffix.h"
#include "host/scene/scene_builder.h"
#include "package/json_text.h"

namespace {

// Records filled by hand, as a walk would leave them: no host is involved in writing.
struct DocumentFixture {
  // Materials and meshes are held through unique_ptr, so the raw pointers handed to nodes stay
  // valid while the vectors grow; the fixture must outlive every pointer it returns.
  SceneRecords records;

  // Moves the record into the owned list and returns its stable address, for Export to store in a
  // node.
  MaterialRecord* Material(MaterialRecord record) {
    records.materials.push_back(std::make_unique<MaterialRecord>(std::move(record)));
    return records.materials.back().get();
  }

  // Same ownership as Material: the returned pointer lives as long as the fixture does.
  MeshRecord* Mesh(MeshRecord record) {
    records.meshes.push_back(std::make_unique<MeshRecord>(std::move(record)));
    return records.meshes.back().get();
  }

  // Appends one node by value. The default Matrix3{} is written out as the identity, as the first
  // test's transform text shows, and multi marks a node whose material is resolved per mesh part
  // through sub-materials.
  void Export(const wchar_t* name, const MaterialRecord* material, const MeshRecord* mesh, bool multi = false,
              Matrix3 transform = Matrix3{}) {
    ExportNode node;
    node.isMultiMaterial = multi;
    node.material = material;
    node.mesh = mesh;
    node.name = name;
    node.transform = transform;
    records.nodes.push_back(node);
  }

  // The version string passes straight into the document's "version" member, which the first test
  // reads back.
  Json::Value Document() { return BuildSceneDocument(records, "0.5.5"); }
  // Renders with the same styled writer the tests match against, so the whitespace in the expected
  // fragments is significant.
  std::string Text() { return StyledJsonText(Document()); }
};

MaterialRecord ColourRecord(const wchar_t* name, Point3 diffuse, float opacity) {
  MaterialRecord record;
  record.name = name;
  record.diffuse = diffuse;
  record.shownOpacity = opacity;
  return record;
}

// Sizes follow the rules the document checks: 18 bytes per vertex, or 26 with texture coordinates,
// and an index width of 1, 2 or 4 bytes chosen by vertex count. For 3 vertices and 1 triangle that
// gives 54 vertex bytes and 3 index bytes, which is why a second mesh starts at offset 57.
MeshRecord MeshOf(const wchar_t* name, int32_t vertexCount, int32_t triangles, bool texCoords = false) {
  MeshRecord mesh;
  mesh.name = name;
  mesh.vertexCount = vertexCount;
  mesh.hasTexCoords = texCoords;
  mesh.vertexBytes = vertexCount * (texCoords ? 26 : 18);
  // These thresholds match the byte, short and int index types: 254 is the last count with
  // one-byte indices and 65534 the last with two-byte indices.
  int width = vertexCount <= 254 ? 1 : vertexCount <= 65534 ? 2 : 4;
  mesh.indexBytes = triangles * 3 * width;
  return mesh;
}

Json::Value Reals(double x, double y, double z) {
  Json::Value array(Json::arrayValue);
  array.append(x);
  array.append(y);
  array.append(z);
  return array;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Without any texture the document has no "textures" member and only the vf28 attribute set, and a
// plain material carries just its diffuse colour plus its shown opacity as "transparent".
TEST(SceneDocument, SceneWithoutTexturesHasOnlyVf28AndPlainMaterials) {
  DocumentFixture f;
  const MaterialRecord* material = f.Material(ColourRecord(L"White_0000", {1, 1, 1}, 0.75f));
  const MeshRecord* mesh = f.Mesh(MeshOf(L"Box_0000", 3, 1));
  f.Export(L"A", material, mesh);

  Json::Value doc = f.Document();
  EXPECT_FALSE(doc.isMember("textures"));
  EXPECT_EQ(doc["attributes"].getMemberNames(), Json::Value::Members{"vf28"});
  EXPECT_EQ(doc["meshes"]["Box_0000"]["attribute"], "vf28");
  EXPECT_EQ(doc["materials"]["White_0000"].getMemberNames(), (Json::Value::Members{"diffuse", "transparent"}));
  EXPECT_EQ(doc["materials"]["White_0000"]["transparent"].asDouble(), 0.75);
  EXPECT_EQ(doc["version"], "0.5.5");

  // The fragments are matched with their exact indentation. ErrorMaterial is written even though
  // no node uses it, and its numbers come out as whole numbers, while recorded colours and
  // transforms are written as reals with a decimal point; the units come out as feet with scaling
  // 1.
  std::string text = f.Text();
  EXPECT_TRUE(Contains(text,
                       "\"ErrorMaterial\" : {\n"
                       "         \"diffuse\" : [ 1, 0, 0 ],\n"
                       "         \"transparent\" : 1\n"));
  EXPECT_TRUE(Contains(text, "\"diffuse\" : [ 1.0, 1.0, 1.0 ]"));
  EXPECT_TRUE(Contains(text, "\"transform\" : [ 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0 ]"));
  EXPECT_TRUE(Contains(text, "      \"scaling\" : 1,\n      \"unit\" : \"feet\"\n"));
  EXPECT_TRUE(Contains(text, "            \"visible\" : true\n"));
}

// Node keys get the counter suffix of their export order, here 0000 for the only node, under the
// fixed "Workset1" layer.
TEST(SceneDocument, NodesCarryTheirNamesAndTransformationsAsRecorded) {
  DocumentFixture f;
  const MaterialRecord* material = f.Material(ColourRecord(L"Color_0000", {0, 0, 0}, 1));
  f.Export(L"Lamp", material, f.Mesh(MeshOf(L"Box_0000", 0, 0)), false,
           MakeMatrix({0, 1, 0}, {-1, 0, 0}, {0, 0, 2}, {1.5f, -2, 30}));
  Json::Value node = f.Document()["scene"]["layers"]["Workset1"]["nodes"]["Lamp_0000"];
  // The transform is flattened row by row, in the order x axis, y axis, z axis, then translation,
  // giving twelve reals in the order MakeMatrix took them; the streamed text shows the actual
  // array on failure.
  EXPECT_TRUE(
      Contains(StyledJsonText(node["transform"]), "[ 0.0, 1.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, 2.0, 1.5, -2.0, 30.0 ]"))
      << StyledJsonText(node["transform"]);
}

// Each case sits on one side of an index-width threshold. Meshes are laid out back to back in
// record order, with vertices first and indices right after.
TEST(SceneDocument, MeshesCarryRunningOffsetsAndIndexTypes) {
  struct Case {
    int32_t vertices;
    const char* indexType;
  };
  const Case cases[] = {{254, "byte"}, {255, "short"}, {65534, "short"}, {65535, "int"}};
  DocumentFixture f;
  const MaterialRecord* material = f.Material(ColourRecord(L"Color_0000", {0, 0, 0}, 1));
  int counter = 0;
  for (const Case& c : cases) {
    // Mesh names Box_0000 to Box_0003 come from the loop counter; each case has 2 triangles, so
    // its index bytes are 6 times the index width.
    const MeshRecord* mesh = f.Mesh(MeshOf(WithSuffix(L"Box", counter++).c_str(), c.vertices, 2));
    f.Export(L"N", material, mesh);
  }
  Json::Value meshes = f.Document()["meshes"];
  // The running total is recomputed the way the writer lays it out: the first case, 254 vertices,
  // takes 254 × 18 = 4572 vertex bytes plus 2 × 3 × 1 = 6 index bytes, so the second mesh starts
  // at 4578.
  int64_t offset = 0;
  counter = 0;
  for (const Case& c : cases) {
    Json::Value mesh = meshes[WideToUtf8(WithSuffix(L"Box", counter++))];
    int width = c.vertices <= 254 ? 1 : c.vertices <= 65534 ? 2 : 4;
    EXPECT_EQ(mesh["indexType"], c.indexType) << c.vertices;
    EXPECT_EQ(mesh["vertices"]["byteOffset"].asInt64(), offset);
    EXPECT_EQ(mesh["vertices"]["byteLength"].asInt64(), c.vertices * 18);
    EXPECT_EQ(mesh["indices"]["byteOffset"].asInt64(), offset + c.vertices * 18);
    EXPECT_EQ(mesh["indices"]["byteLength"].asInt64(), 2 * 3 * width);
    offset += c.vertices * 18 + 2 * 3 * width;
  }
}

// A multi-material node is written once per mesh part. Each entry takes the sub-material whose
// slot equals the part's material id, or ErrorMaterial when that slot is empty.
TEST(SceneDocument, MultiMaterialNodeNamesSubMaterialsOrErrorMaterialPerPart) {
  DocumentFixture f;
  MaterialRecord mix = ColourRecord(L"Mix_0000", {0, 0, 0}, 1);
  for (uint16_t slot : {0, 1, 2}) {
    // Slot s holds a sub-material named with the suffix (s + 1, s), so slot 0 is Red_0001_0000 and
    // slot 2 is Red_0003_0002.
    mix.subMaterials.emplace(slot, ColourRecord(WithSuffix(L"Red", slot + 1, slot).c_str(), {1, 0, 0}, 1));
  }
  const MaterialRecord* material = f.Material(mix);
  MeshRecord split = MeshOf(L"Box_0000", 0, 0);
  MeshRecord part0 = MeshOf(L"Box_0001_0000", 3, 1);
  MeshRecord part3 = MeshOf(L"Box_0002_0003", 4, 2, true);
  // No sub-material sits at slot 3, so this part must fall back to ErrorMaterial. It also has
  // texture coordinates, so its 4 vertices take 104 bytes.
  part3.materialId = 3;
  split.parts = {part0, part3};
  const MeshRecord* mesh = f.Mesh(split);
  // Counter 7 first, so the suffixes show the padding of the second node's counter too.
  for (int i = 0; i < 7; ++i) {
    // Each plain node's mesh has zero vertices and adds no bytes, so the split mesh, recorded
    // first, keeps its part offsets at 0 and 57.
    f.Export(L"Plain", f.Material(ColourRecord(L"C", {0, 0, 0}, 1)), f.Mesh(MeshOf(L"M", 0, 0)));
  }
  // The multi node comes eighth, so its parts take node counters 7 and 8, each with the part's
  // material id as the second suffix; its wide name appears in the keys as UTF-8.
  f.Export(L"Tab\u00e9", material, mesh, true);

  Json::Value doc = f.Document();
  Json::Value nodes = doc["scene"]["layers"]["Workset1"]["nodes"];
  EXPECT_EQ(nodes["Tab\xc3\xa9_0007_0000"]["material"], "Red_0001_0000");
  EXPECT_EQ(nodes["Tab\xc3\xa9_0007_0000"]["mesh"], "Box_0001_0000");
  EXPECT_EQ(nodes["Tab\xc3\xa9_0008_0003"]["material"], "ErrorMaterial");
  EXPECT_EQ(nodes["Tab\xc3\xa9_0008_0003"]["mesh"], "Box_0002_0003");
  // The multi material itself is written only through its sub-materials; the split mesh only
  // through its parts, the second part after the first at offset 54 + 3.
  EXPECT_FALSE(doc["materials"].isMember("Mix_0000"));
  // The slot-2 sub-material is written although no part uses it.
  EXPECT_TRUE(doc["materials"].isMember("Red_0003_0002"));
  EXPECT_FALSE(doc["meshes"].isMember("Box_0000"));
  EXPECT_EQ(doc["meshes"]["Box_0002_0003"]["vertices"]["byteOffset"].asInt(), 57);
  EXPECT_EQ(doc["meshes"]["Box_0002_0003"]["attribute"], "vf30");
}

// A material with a texture key is linked to the texture entry of that key. The mesh with texture
// coordinates adds the vf30 attribute alongside vf28, and vf30's TEXCOORD_0 has two components.
TEST(SceneDocument, TexturesAddVf30AndMaterialTextureMembers) {
  DocumentFixture f;
  MaterialRecord textured = ColourRecord(L"Wood_0000", {1, 1, 1}, 1);
  textured.textureKey = L"texture_0000";
  float uv[4] = {0.25f, 0.5f, 2, 3};
  std::copy(uv, uv + 4, textured.uvTransform);
  const MaterialRecord* material = f.Material(textured);
  // This entry's uri is the one the document writes. The jpg is written with format rgb, with
  // mipmap and repeat on.
  f.records.textures.push_back({L"texture_0000", L"texture_0000.jpg", L"/maps/wood.jpg", L"/maps/wood.jpg"});
  f.Export(L"A", material, f.Mesh(MeshOf(L"Box_0000", 3, 1, true)));

  Json::Value doc = f.Document();
  EXPECT_EQ(doc["attributes"].getMemberNames(), (Json::Value::Members{"vf28", "vf30"}));
  EXPECT_EQ(doc["attributes"]["vf30"]["TEXCOORD_0"]["size"], 2);
  Json::Value texture = doc["textures"]["texture_0000"];
  EXPECT_EQ(texture["format"], "rgb");
  EXPECT_EQ(texture["mipmap"], true);
  EXPECT_EQ(texture["repeat"], true);
  EXPECT_EQ(texture["uri"], "texture_0000.jpg");
  EXPECT_EQ(doc["materials"]["Wood_0000"]["diffuseTexture"], "texture_0000");
  // The four uvTransform floats are written as reals under the lower-case "uvtransform" key.
  EXPECT_TRUE(Contains(f.Text(), "\"uvtransform\" : [ 0.25, 0.5, 2.0, 3.0 ]"));
}

// Views are read from the host at the walk; the document writes them as read.
TEST(SceneDocument, ViewsComeFromCamerasInWalkOrder) {
  DocumentFixture f;
  Interface host;
  // One camera object is shared by two nodes. Each node gives its own view, suffixed in list
  // order, and the hidden second node still gets one.
  Object* camera = AddObject(host, std::make_unique<CameraObject>(L"Cam", 1.0f, 250.0f));
  INode* first = AddNode(host, nullptr, L"Cam", camera);
  // The rows are x axis, y axis, z axis and translation. The eye is the translation (5, -100, 30),
  // and the view direction is the negated z axis normalised: (0, 2, 0) / 2 = (0, 1, 0).
  first->transform = MakeMatrix({1, 0, 0}, {0, 0, 1}, {0, -2, 0}, {5, -100, 30});
  INode* second = AddNode(host, nullptr, L"Cam", camera);
  second->hidden = true;
  f.records.cameras = {first, second};
  f.records.views = ReadCameraViews(f.records.cameras, host);

  Json::Value views = f.Document()["camera"]["views"];
  EXPECT_EQ(views.getMemberNames(), (Json::Value::Members{"Cam_0000", "Cam_0001"}));
  Json::Value view = views["Cam_0000"];
  EXPECT_EQ(view["eye"], Reals(5, -100, 30));
  EXPECT_EQ(view["view"], Reals(0, 1, 0));
  // The camera's fov of 1 radian is converted to degrees in float arithmetic, so the expected
  // value is built from the same float product rather than from a rounded constant.
  EXPECT_EQ(view["fov"].asDouble(), double(1.0f * 57.2957763671875f));
  // The distance is the second CameraObject argument, 250, passed through unchanged.
  EXPECT_EQ(view["distance"].asDouble(), 250.0);
}

// With an empty camera list, ReadCameraViews falls back to the active viewport and names its
// single view DefaultCamera_0000.
TEST(SceneDocument, WithoutCamerasTheActiveViewportGivesDefaultCamera) {
  DocumentFixture f;
  Interface host;
  ViewExp& viewport = host.GetActiveViewExp();
  // World-to-view of a viewer at (0, -50, 0) looking along +Y: the inverse maps view -Z to +Y.
  Matrix3 placement = MakeMatrix({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, -50, 0});
  // The viewport holds the world-to-view matrix, so the placement is inverted before it is stored.
  // Eye and direction come back from it with rounding error only, hence EXPECT_NEAR.
  viewport.affineTM = Inverse(placement);
  viewport.fov = 0.5f;
  viewport.focalDistance = 42.5f;
  f.records.views = ReadCameraViews({}, host);

  Json::Value views = f.Document()["camera"]["views"];
  ASSERT_EQ(views.getMemberNames(), Json::Value::Members{"DefaultCamera_0000"});
  Json::Value view = views["DefaultCamera_0000"];
  EXPECT_NEAR(view["eye"][1].asDouble(), -50.0, 1e-5);
  EXPECT_NEAR(view["view"][1].asDouble(), 1.0, 1e-6);
  // The fov of 0.5 radian and the focal distance of 42.5 pass through like a camera's, with the
  // same float degree conversion.
  EXPECT_EQ(view["fov"].asDouble(), double(0.5f * 57.2957763671875f));
  EXPECT_EQ(view["distance"].asDouble(), 42.5);
}

// Suffixes pad to at least four digits and never truncate: 10000 keeps all five digits, and a
// second number gets its own padded suffix.
TEST(SceneDocument, SuffixesPadToFourDigits) {
  EXPECT_EQ(WithSuffix(L"Box", 7), L"Box_0007");
  EXPECT_EQ(WithSuffix(L"Box", 9999), L"Box_9999");
  EXPECT_EQ(WithSuffix(L"Box", 10000), L"Box_10000");
  EXPECT_EQ(WithSuffix(L"Box", 12, 3), L"Box_0012_0003");
}

// Members come out sorted, so "a" comes before "b" although it was inserted after it. The layout
// uses three-space indentation and ends every line with CRLF, the last line included. The expected
// bytes begin directly with the brace, so no byte order mark may precede it.
TEST(SceneDocumentFile, IsWrittenWithCrLfAndNoByteOrderMark) {
  Json::Value doc;
  doc["b"]["c"] = "x";
  doc["a"] = 1;
  std::wstring path = GetTempFolder() + L"orvane_document_test.m3d";
  ASSERT_TRUE(WriteSceneDocumentFile(path, doc));
  std::ifstream in(WideToUtf8(path), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "{\r\n   \"a\" : 1,\r\n   \"b\" : {\r\n      \"c\" : \"x\"\r\n   }\r\n}\r\n");
}

}  // namespace
