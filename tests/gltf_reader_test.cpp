// The in-process glTF reader against Assimp's: the host scene made from each glTF file of
// Assimp's own test models (where Debian's assimp-testmodels is installed) and from small files
// written here must be the same whichever reader parsed it; then the refusals of damaged files.
#include "app/import/gltf_reader.h"

#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "reader_agreement.h"
#include "test_folder.h"

namespace {

using reader_agreement::ExpectSameScene;

// A glTF document under construction: one binary buffer of views and accessors, and the rest of
// the JSON as the case writes it.
struct GltfFile {
  // The single buffer's bytes; each view starts on a 4-byte boundary within it.
  std::string bin;
  // JSON texts of the bufferViews and accessors arrays, in index order, so an entry's position is
  // its index in the document.
  std::vector<std::string> views, accessors;

  // Pads the buffer to a multiple of 4, records a view at that offset, appends the bytes and
  // returns the view's index. For Square(), the six u8 indices end at byte 146, so the u32 indices
  // start at 148, and the strip's ten bytes end at 182, so the five positions start at 184.
  int View(const void* data, size_t size) {
    while (bin.size() % 4 != 0) bin.push_back('\0');
    views.push_back("{\"buffer\":0,\"byteOffset\":" + std::to_string(bin.size()) +
                    ",\"byteLength\":" + std::to_string(size) + "}");
    bin.append(static_cast<const char*>(data), size);
    return static_cast<int>(views.size()) - 1;
  }
  // An accessor over new bytes; extra is added to its JSON (e.g. ",\"normalized\":true").
  int Accessor(const void* data, size_t size, int componentType, const char* type, size_t count,
               const std::string& extra = "") {
    // Every accessor gets a view of its own, so in Square() accessor i reads view i; the
    // damaged-file cases rely on this when they name views 0, 3 and 8.
    const int view = View(data, size);
    accessors.push_back("{\"bufferView\":" + std::to_string(view) + ",\"componentType\":" +
                        std::to_string(componentType) + ",\"type\":\"" + type + "\",\"count\":" +
                        std::to_string(count) + extra + "}");
    return static_cast<int>(accessors.size()) - 1;
  }
  // Count is the number of elements, not of floats: 12 values as VEC3 give 4; 5126 is glTF's float
  // component type.
  int Floats(const std::vector<float>& values, const char* type, size_t components) {
    return Accessor(values.data(), values.size() * 4, 5126, type, values.size() / components);
  }
  template <class T>
  int Indices(const std::vector<T>& values, int componentType) {
    // Count is the number of indices and T's size gives the byte length, so the component type
    // passed must match T.
    return Accessor(values.data(), values.size() * sizeof(T), componentType, "SCALAR", values.size());
  }

  // With an empty bufferUri the buffer has no uri, as the binary container needs; its byteLength
  // is the unpadded size, while Glb pads the chunk.
  std::string Json(const std::string& rest, const std::string& bufferUri) const {
    std::string json = "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":" + std::to_string(bin.size());
    if (!bufferUri.empty()) json += ",\"uri\":\"" + bufferUri + "\"";
    json += "}],\"bufferViews\":[";
    for (size_t i = 0; i < views.size(); ++i) json += (i > 0 ? "," : "") + views[i];
    json += "],\"accessors\":[";
    for (size_t i = 0; i < accessors.size(); ++i) json += (i > 0 ? "," : "") + accessors[i];
    return json + "]," + rest + "}";
  }
  // The binary container: header, JSON chunk (padded with spaces), buffer chunk.
  std::string Glb(const std::string& rest) const {
    std::string json = Json(rest, "");
    while (json.size() % 4 != 0) json.push_back(' ');
    std::string data = bin;
    while (data.size() % 4 != 0) data.push_back('\0');
    std::string glb;
    auto word = [&glb](uint32_t value) { glb.append(reinterpret_cast<const char*>(&value), 4); };
    glb = "glTF";
    word(2);
    // Total length is the 12-byte header plus an 8-byte header for each of the two chunks, plus
    // their padded contents.
    word(static_cast<uint32_t>(12 + 8 + json.size() + 8 + data.size()));
    word(static_cast<uint32_t>(json.size()));
    // Each chunk is its length word, a type word, then its bytes; the JSON chunk comes first.
    word(0x4E4F534A);
    glb += json;
    word(static_cast<uint32_t>(data.size()));
    word(0x004E4942);
    return glb + data;
  }
};

// Accessors 0-7 of every case: a square of two triangles and what goes with it.
GltfFile Square() {
  GltfFile file;
  file.Floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, "VEC3", 3);         // 0 positions
  file.Floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3", 3);         // 1 normals
  file.Floats({0, 0, 1, 0, 1, 1, 0, 1}, "VEC2", 2);                     // 2 texture coordinates
  file.Indices(std::vector<uint16_t>{0, 1, 2, 0, 2, 3}, 5123);          // 3 u16
  file.Indices(std::vector<uint8_t>{0, 1, 2, 0, 2, 3}, 5121);           // 4 u8
  file.Indices(std::vector<uint32_t>{0, 1, 2, 0, 2, 3}, 5125);          // 5 u32
  file.Indices(std::vector<uint16_t>{0, 1, 3, 2, 0}, 5123);             // 6 a strip, and a fan's corners
  file.Floats({0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0, 1, 1, 1}, "VEC3", 3);  // 7 five positions
  return file;
}

// The stream is a temporary, closed at the end of its statement, so the file is complete before
// its path is returned.
std::string Write(const TestFolder& folder, const std::string& name, const std::string& bytes) {
  const std::string path = folder.File(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Lights 0 to 2 are a spot, a point and a directional light; the trailing comma lets the case's
// other members follow.
const char* const kLights =
    R"("extensionsUsed":["KHR_lights_punctual"],"extensions":{"KHR_lights_punctual":{"lights":[)"
    R"({"type":"spot","color":[1,0.5,0.25],"intensity":3,"spot":{"innerConeAngle":0.2,"outerConeAngle":0.5}},)"
    R"({"type":"point","intensity":20},{"type":"directional","color":[0,1,0],"intensity":2}]}},)";

TEST(GltfReader, AgreesWithAssimpOnItsOwnTestModels) {
  const std::filesystem::path folders[] = {"/usr/share/assimp/models/glTF2", "/usr/share/assimp/models/glTF"};
  int files = 0;
  for (const auto& folder : folders) {
    // An absent folder sets this error code and gives an empty iteration instead of throwing.
    std::error_code missing;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, missing);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
      const std::string extension = it->path().extension().string();
      if (extension != ".gltf" && extension != ".glb") continue;
      // ExpectSameScene makes its own assertions; its returned text is unused here.
      ExpectSameScene(it->path().string());
      ++files;
    }
  }
  // Skips only when neither folder held a glTF file; the check comes after both loops.
  if (files == 0) GTEST_SKIP() << "Debian's assimp-testmodels is not installed";
}

TEST(GltfReader, AgreesWithAssimpOnNodesMeshesMaterialsCamerasAndLights) {
  // A primitive of the square's positions, normals, coordinates and u16 indices, left open so a
  // case can add a material and close it.
  const std::string square = R"({"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},"indices":3)";
  // Each case names a few lines its scene must hold, so that agreement is not that of two
  // readers refusing the file or leaving the same thing out.
  struct Case {
    const char* name;
    std::string rest;
    std::vector<std::string> expected;
  };
  // In the modes case the strip of five indices, the fan of five positions and the strip of five
  // positions make three triangles each, nine faces; lines, points and the loop add none. The mesh
  // without indices takes its four positions three at a time: one face. The camera with aspect
  // ratio 1.5 has fov 2·atan(1.5·tan(0.3)) ≈ 0.868878, and the spot's cone of 22.9183 and 57.2958
  // is its 0.2 and 0.5 radian half-angles doubled, in degrees.
  const Case cases[] = {
      {"every index type, and none",
       R"("scenes":[{"nodes":[0,1,2,3]}],"nodes":[{"mesh":0},{"mesh":1,"translation":[2,0,0]},)"
       R"({"mesh":2,"translation":[4,0,0]},{"mesh":3,"translation":[6,0,0]}],"meshes":[)"
       R"({"primitives":[{"attributes":{"POSITION":0},"indices":3}]},{"primitives":[{"attributes":{"POSITION":0},"indices":4}]},)"
       R"({"primitives":[{"attributes":{"POSITION":0},"indices":5}]},{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1}}]}])",
       {"object meshes[2] super 16", "verts 4 faces 1 tverts 0 normals 1"}},
      {"strips, fans, lines and points",
       R"("scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],"meshes":[{"name":"modes","primitives":[)"
       R"({"attributes":{"POSITION":0},"indices":6,"mode":5},{"attributes":{"POSITION":7},"mode":6},)"
       R"({"attributes":{"POSITION":0},"mode":1},{"attributes":{"POSITION":0},"mode":0},)"
       R"({"attributes":{"POSITION":7},"mode":5},{"attributes":{"POSITION":0},"indices":3,"mode":2}]}])",
       {"object modes-0 super 16\n verts 8 faces 9"}},
      {"a node tree of matrices and rotations, a mesh on two nodes, several primitives and materials",
       R"("scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"name":"top","children":[1,2],"rotation":[0,0.7071068,0,0.7071068],)"
       R"("scale":[2,2,2]},{"mesh":0,"matrix":[1,0,0,0,0,0,1,0,0,-1,0,0,5,6,7,1]},{"name":"copy","mesh":0,"children":[3]},)"
       R"({"mesh":1,"translation":[0,0,3]}],"meshes":[{"primitives":[)" + square + R"(,"material":1},)" + square +
           R"(,"material":0},)" + square + R"(}]},{"name":"plain","primitives":[)" + square + R"(,"material":1}]}],)"
           R"("materials":[{"name":"Red","pbrMetallicRoughness":{"baseColorFactor":[1,0,0,0.5]},"alphaMode":"BLEND"},)"
           R"({"pbrMetallicRoughness":{"baseColorFactor":[0,1,0,0.25]}}])",
       {"material Multimaterial class 512", "material Red class 2\n  diffuse 1 0 0 opacity 0.5", "node nodes[3] under copy"}},
      {"textures beside the file and embedded, with their transforms",
       R"("extensionsUsed":["KHR_texture_transform"],"scenes":[{"nodes":[0,1,2]}],"nodes":[{"mesh":0},)"
       R"({"mesh":1,"translation":[2,0,0]},{"mesh":2,"translation":[4,0,0]}],"meshes":[)"
       R"({"primitives":[)" + square + R"(,"material":0}]},{"primitives":[)" + square + R"(,"material":1}]},)"
           R"({"primitives":[)" + square + R"(,"material":2}]}],"materials":[)"
           R"({"name":"Beside","pbrMetallicRoughness":{"baseColorTexture":{"index":0,"extensions":{"KHR_texture_transform":)"
           R"({"offset":[0.25,0.5],"scale":[2,3],"rotation":0.3}}}}},)"
           R"({"name":"Inline","pbrMetallicRoughness":{"baseColorTexture":{"index":1}},"emissiveTexture":{"index":2}},)"
           R"({"name":"Spaces","pbrMetallicRoughness":{"baseColorTexture":{"index":2}}}],)"
           R"("textures":[{"source":0},{"source":1},{"source":2}],"images":[{"uri":"wood.png"},)"
           R"({"uri":"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="},)"
           R"({"uri":"my%20bark.png"}])",
       {"wood.png offset 0.590184 -2.12371 tiling 2 3", "square_embedded_0000.png offset 0 0", "my%20bark.png"}},
      {"cameras: perspective with and without aspect ratio, orthographic",
       R"("scenes":[{"nodes":[0,1,2,3]}],"nodes":[{"mesh":0},{"name":"Wide","camera":0,"translation":[0,1,5]},)"
       R"({"camera":1,"translation":[1,1,5],"rotation":[0,0.3826834,0,0.9238795]},{"camera":2,"translation":[0,5,0]}],)"
       R"("meshes":[{"primitives":[)" + square + R"(}]}],"cameras":[{"type":"perspective","perspective":)"
           R"({"yfov":0.6,"aspectRatio":1.5,"znear":0.1,"zfar":100}},{"type":"perspective","perspective":{"yfov":0.8,"znear":0.1}},)"
           R"({"type":"orthographic","orthographic":{"xmag":2,"ymag":1,"znear":0.1,"zfar":10}}])",
       {"node Wide under Scene Root\n", "camera fov 0.868878", "camera fov 0.785398"}},
      {"lights of every kind, one on a node with a mesh",
       std::string(kLights) +
           R"("scenes":[{"nodes":[0,1,2]}],"nodes":[{"mesh":0,"extensions":{"KHR_lights_punctual":{"light":1}}},)"
           R"({"name":"Spot","translation":[0,3,0],"rotation":[-0.7071068,0,0,0.7071068],"extensions":{"KHR_lights_punctual":{"light":0}}},)"
           R"({"name":"Sun","extensions":{"KHR_lights_punctual":{"light":2}}}],"meshes":[{"primitives":[)" + square + "}]}]",
       {"light 1 color 1 0.5 0.25 intens 3 cone 22.9183 57.2958 decay 2 1", "light 2 color 0 1 0 intens 2", "light 0 color 1 1 1 intens 20"}},
      {"a scene of several roots, a shared child",
       R"("scenes":[{"nodes":[0,1]}],"nodes":[{"children":[2]},{"children":[2],"translation":[3,0,0]},{"mesh":0}],)"
       R"("meshes":[{"primitives":[)" + square + "}]}]",
       {"node nodes[2] under nodes[1]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh square and folder, so files of one case never satisfy the
    // next.
    GltfFile file = Square();
    TestFolder folder;
    Write(folder, "square.bin", file.bin);
    // The same document twice, as text with its buffer in square.bin beside it and as a container
    // holding the buffer; both must agree with Assimp, and their returned texts are searched
    // below.
    const std::string text = ExpectSameScene(Write(folder, "square.gltf", file.Json(c.rest, "square.bin")));
    const std::string binary = ExpectSameScene(Write(folder, "square.glb", file.Glb(c.rest)));
    for (const std::string& what : c.expected) {
      EXPECT_NE(text.find(what), std::string::npos) << what << " in\n" << text;
      EXPECT_NE(binary.find(what), std::string::npos) << what << " in\n" << binary;
    }
  }
}

// Images in the binary buffer and through data: URIs become the embedded textures Assimp makes:
// the same bytes, the same format hint, in the order the materials meet them.
TEST(GltfReader, EmbedsImagesAsAssimpDoes) {
  GltfFile file = Square();
  // A PNG header and bytes that are no picture; the reader must copy them unchanged, as the memcmp
  // below checks.
  const std::string png = "\x89PNG\r\n\x1a\n-not-really-a-picture";
  // The image bytes get view 8, after the square's eight.
  const int view = file.View(png.data(), png.size());
  const std::string rest =
      R"("scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],"meshes":[{"primitives":[)"
      R"({"attributes":{"POSITION":0,"TEXCOORD_0":2},"indices":3,"material":0},)"
      R"({"attributes":{"POSITION":0,"TEXCOORD_0":2},"indices":3,"material":1}]}],)"
      R"("materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":1}}},{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
      R"("textures":[{"source":0},{"source":1}],"images":[{"bufferView":)" +
      std::to_string(view) + R"(,"mimeType":"image/png"},{"uri":"data:image/jpeg;base64,/9j/4AAQ"}])";
  TestFolder folder;
  const std::string path = Write(folder, "inline.glb", file.Glb(rest));
  ExpectSameScene(path);
  std::string error;
  // After agreeing with Assimp, the scene from this reader is inspected directly.
  ScenePointer scene = ReadGltfFile(path, &error);
  ASSERT_NE(scene, nullptr) << error;
  // Material 0 uses texture 1, the data URI, so it is embedded first with hint jpg; its eight
  // base64 characters make 6 bytes. The buffer image comes second and keeps its exact bytes.
  ASSERT_EQ(scene->mNumTextures, 2u);
  EXPECT_STREQ(scene->mTextures[0]->achFormatHint, "jpg");
  EXPECT_EQ(scene->mTextures[0]->mWidth, 6u);
  EXPECT_STREQ(scene->mTextures[1]->achFormatHint, "png");
  ASSERT_EQ(scene->mTextures[1]->mWidth, png.size());
  EXPECT_EQ(std::memcmp(scene->mTextures[1]->pcData, png.data(), png.size()), 0);
}

// Assimp copies the bytes of normalised integer texture coordinates into floats; glTF means them
// as fractions of the type's range, which this reader gives (and integers as their values).
TEST(GltfReader, ReadsNormalisedAndIntegerComponentsAsFractions) {
  GltfFile file = Square();
  // Corners (0,0), (1,0), (1,1), (0,1) at full scale; the signed arrays put the last two corners
  // at y = -1, with -127 and -128 both meaning -1.
  const uint8_t u8[] = {0, 0, 255, 0, 255, 255, 0, 255};
  const uint16_t u16[] = {0, 0, 65535, 0, 65535, 65535, 0, 65535};
  const int8_t s8[] = {0, 0, 127, 0, 127, -127, 0, -128};
  const int16_t s16[] = {0, 0, 32767, 0, 32767, -32767, 0, -32768};
  const uint16_t whole[] = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0};
  const int uvU8 = file.Accessor(u8, sizeof u8, 5121, "VEC2", 4, ",\"normalized\":true");
  const int uvU16 = file.Accessor(u16, sizeof u16, 5123, "VEC2", 4, ",\"normalized\":true");
  const int uvS8 = file.Accessor(s8, sizeof s8, 5120, "VEC2", 4, ",\"normalized\":true");
  const int uvS16 = file.Accessor(s16, sizeof s16, 5122, "VEC2", 4, ",\"normalized\":true");
  // Plain unsigned shorts without normalized, so 2 stays 2, as the check of vertex 2 against
  // (2,2,0) shows.
  const int positions = file.Accessor(whole, sizeof whole, 5123, "VEC3", 4);
  std::string meshes;
  for (int uv : {uvU8, uvU16, uvS8, uvS16}) {
    meshes += R"({"primitives":[{"attributes":{"POSITION":)" + std::to_string(positions) + R"(,"TEXCOORD_0":)" +
              std::to_string(uv) + R"(},"indices":3}]},)";
  }
  // Drops the comma after the last mesh.
  meshes.pop_back();
  const std::string glb = file.Glb(
      R"("scenes":[{"nodes":[0,1,2,3]}],"nodes":[{"mesh":0},{"mesh":1},{"mesh":2},{"mesh":3}],"meshes":[)" + meshes + "]");
  std::string error;
  ScenePointer scene = ParseGltf(reinterpret_cast<const unsigned char*>(glb.data()), glb.size(), nullptr, &error);
  ASSERT_NE(scene, nullptr) << error;
  ASSERT_EQ(scene->mNumMeshes, 4u);
  // Each v becomes 1 - v: corner (1,1) gives (1,0), and a signed (1,-1) gives (1,2).
  const float expected[4][4][2] = {
      {{0, 1}, {1, 1}, {1, 0}, {0, 0}},
      {{0, 1}, {1, 1}, {1, 0}, {0, 0}},
      {{0, 1}, {1, 1}, {1, 2}, {0, 2}},  // -1 (from -127 and from -128) flips to 2
      {{0, 1}, {1, 1}, {1, 2}, {0, 2}},
  };
  for (unsigned m = 0; m < 4; ++m) {
    const aiMesh& mesh = *scene->mMeshes[m];
    ASSERT_NE(mesh.mTextureCoords[0], nullptr);
    for (unsigned v = 0; v < 4; ++v) {
      EXPECT_FLOAT_EQ(mesh.mTextureCoords[0][v].x, expected[m][v][0]) << m << " " << v;
      EXPECT_FLOAT_EQ(mesh.mTextureCoords[0][v].y, expected[m][v][1]) << m << " " << v;
    }
    EXPECT_EQ(mesh.mVertices[2], aiVector3D(2, 2, 0));
  }
}

// Each damaged container below is the square with three extra accessors; the reader must return no
// scene and an error naming the fault.
TEST(GltfReader, RefusesDamagedFiles) {
  const std::string mesh = R"("scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],"meshes":[{"primitives":[)";
  struct Case {
    const char* name;
    std::string rest;  // after the square's accessors; a trailing accessor is added where named
    const char* error;
  };
  // Nodes 0-199 a chain, and 200-399 another whose end lists node 0 again: each alone within
  // the depth bound, the second with the first under it beyond it.
  std::string chains = R"("scenes":[{"nodes":[0,200]}],"nodes":[)";
  for (int i = 0; i < 400; ++i) {
    // Node i points to i+1, except 199, which ends the first chain, and 399, which points back to
    // node 0: from root 200 the path runs 200 nodes, then 200 more, 400 deep.
    const int child = i == 199 ? -1 : i == 399 ? 0 : i + 1;
    chains += (i > 0 ? "," : "") + (child >= 0 ? "{\"children\":[" + std::to_string(child) + "]}" : std::string("{}"));
  }
  chains += "]";
  const Case cases[] = {
      {"a shared node that puts its chain deeper than the bound", chains, "nest deeper than 256"},
      {"an accessor past its view's end", mesh + R"({"attributes":{"POSITION":8}}]}])", "reaches past the end"},
      {"an index accessor past its view's end", mesh + R"({"attributes":{"POSITION":0},"indices":9}]}])", "reaches past the end"},
      {"every index past the vertices", mesh + R"({"attributes":{"POSITION":0},"indices":10}]}])", "has no faces"},
      {"an accessor that is not there", mesh + R"({"attributes":{"POSITION":40}}]}])", "accessor 40"},
      {"indices of floats", mesh + R"({"attributes":{"POSITION":0},"indices":1}]}])", "not unsigned integers"},
      {"a node that is its own grandparent",
       R"("scenes":[{"nodes":[0]}],"nodes":[{"children":[1]},{"children":[0]}])", "its own ancestor"},
      {"a child that is not there", R"("scenes":[{"nodes":[0]}],"nodes":[{"children":[7]}])", "names node 7"},
      {"no scene", R"("scene":3,"scenes":[{"nodes":[]}])", "no scene"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GltfFile file = Square();
    // 8: positions claiming more elements than their view holds; 9: indices likewise;
    // 10: indices all past the square's four vertices.
    file.accessors.push_back(R"({"bufferView":0,"componentType":5126,"type":"VEC3","count":5})");
    // Accessor 9 reads six shorts from byte 4 of view 3, which holds 12 bytes: it needs 16.
    file.accessors.push_back(R"({"bufferView":3,"byteOffset":4,"componentType":5123,"type":"SCALAR","count":6})");
    // Accessor 10: each triangle, (4,5,6) and (0,1,9), names a vertex past 3, so none can be kept.
    file.Indices(std::vector<uint16_t>{4, 5, 6, 0, 1, 9}, 5123);
    const std::string glb = file.Glb(c.rest);
    std::string error;
    ScenePointer scene = ParseGltf(reinterpret_cast<const unsigned char*>(glb.data()), glb.size(), nullptr, &error);
    EXPECT_EQ(scene, nullptr);
    // Only the reason's substring is checked, so the wording around it may change.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }

  // Views outside their buffer, read by an accessor and by an image; JSON nested beyond the bound.
  const std::string outside = R"({"buffer":0,"byteOffset":16,"byteLength":4294967295})";
  // Both readers go through view 8, appended after the square's eight views; its offset 16 and
  // length of 4294967295 bytes reach far beyond the buffer.
  const std::string readers[] = {
      mesh + R"({"attributes":{"POSITION":8}}]}])",
      mesh + R"({"attributes":{"POSITION":0},"indices":3,"material":0}]}],"materials":[{"pbrMetallicRoughness":)"
             R"({"baseColorTexture":{"index":0}}}],"textures":[{"source":0}],"images":[{"bufferView":8,"mimeType":"image/png"}])",
  };
  std::string error;
  for (const std::string& rest : readers) {
    GltfFile file = Square();
    // The extra view becomes index 8 and the extra accessor 8 reads it for the first case; the
    // image in the second names the view directly.
    file.views.push_back(outside);
    file.accessors.push_back(R"({"bufferView":8,"componentType":5126,"type":"VEC3","count":1})");
    const std::string glb = file.Glb(rest);
    EXPECT_EQ(ParseGltf(reinterpret_cast<const unsigned char*>(glb.data()), glb.size(), nullptr, &error), nullptr);
    EXPECT_NE(error.find("outside its buffer"), std::string::npos) << error;
  }
  // A JSON text of 100000 nested arrays, to be refused for its depth.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(ParseGltf(reinterpret_cast<const unsigned char*>(deep.data()), deep.size(), nullptr, &error), nullptr);
  EXPECT_NE(error.find("nests deeper"), std::string::npos) << error;
}

// Every cut of a good container is read or refused with a reason; cuts inside the chunks are
// refused as cut short.
TEST(GltfReader, EveryTruncatedContainerIsRefused) {
  GltfFile file = Square();
  const std::string glb =
      file.Glb(R"("scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":3}]}])");
  // Every prefix shorter than the whole, from zero bytes up, must give no scene and a non-empty
  // error; a fresh error per size keeps an earlier message from counting.
  for (size_t size = 0; size < glb.size(); ++size) {
    std::string error;
    ScenePointer scene = ParseGltf(reinterpret_cast<const unsigned char*>(glb.data()), size, nullptr, &error);
    EXPECT_EQ(scene, nullptr) << size;
    EXPECT_FALSE(error.empty()) << size;
  }
  std::string error;
  // The whole container reads, so the refusals above come from the cut and not from the content.
  EXPECT_NE(ParseGltf(reinterpret_cast<const unsigned char*>(glb.data()), glb.size(), nullptr, &error), nullptr) << error;
  // A container whose chunk length sends Assimp's reader into an endless loop.
  EXPECT_EQ(ReadGltfFile(ORVANE_TEST_DATA_DIR "/damaged/length-damaged.glb", &error), nullptr);
  EXPECT_NE(error.find("cut short"), std::string::npos) << error;
}

// Buffers come from the file's own folder only: a name climbing out, an absolute path, another
// scheme and a link leading out are refused, though the file they name is there.
TEST(GltfReader, ReadsBuffersOnlyFromTheFilesFolder) {
  TestFolder folder;
  GltfFile file = Square();
  // scene.gltf is written into inside/, so relative names resolve there; outside.bin sits one
  // level up, reachable only by climbing out.
  std::filesystem::create_directories(folder.File("inside"));
  Write(folder, "outside.bin", file.bin);
  Write(folder, "inside/square.bin", file.bin);
  // link.bin lies inside the folder but leads to outside.bin.
  std::filesystem::create_symlink(folder.File("outside.bin"), folder.File("inside/link.bin"));
  const std::string rest =
      R"("scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":3}]}])";
  const struct {
    std::string uri;
    bool read;
  } cases[] = {
      {"square.bin", true},
      {"./square.bin", true},
      {"../outside.bin", false},
      {folder.File("outside.bin"), false},
      {"file://" + folder.File("outside.bin"), false},
      {"link.bin", false},
      {"sub/../../outside.bin", false},
  };
  // Each case overwrites inside/scene.gltf with its own buffer uri; sub does not exist, and its
  // path still resolves to ../outside.bin.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    std::string error;
    ScenePointer scene = ReadGltfFile(Write(folder, "inside/scene.gltf", file.Json(rest, c.uri)), &error);
    EXPECT_EQ(scene != nullptr, c.read) << error;
    if (!c.read) {
      // A refusal must say why.
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
