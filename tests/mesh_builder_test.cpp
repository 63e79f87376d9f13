/*
 * Checks the mesh writer that welds a triangle mesh's corners into shared vertices and streams
 * vertex and index blocks into one binary file through BufferWriter. The tests start with the
 * writer's encodings (16-bit normal components, index width by vertex count, little-endian layout,
 * streaming and error reporting), then move to whole meshes, mirrored winding, malformed input and
 * meshes split into one part per material ID. Each build writes through a BufferFile, whose Bytes
 * closes the writer and reads the file back for ReadVertices and ReadIndices. A final check
 * compares both builders, on owned arrays and on a host mesh read in place, with LiteralBuild over
 * 400 random meshes.
 */
#include "core/write/mesh_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>

#include "base/text.h"
#include "core/write/buffer_writer.h"
#include "host/scene/scene_builder.h"
#include "mesh_bytes.h"
#include "test_folder.h"

namespace {

// A quiet NaN never compares equal, not even to itself, so a key holding one never matches another
// key.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Runs one or more builds into one "mesh.bin" and reads the file back.
class BufferFile {
 public:
  // Opening in the constructor lets a test write at once; Bytes closes the writer, so every build
  // must come before it.
  BufferFile() { EXPECT_TRUE(writer.Open(Utf8ToWide(folder.File("mesh.bin")))); }

  std::string Bytes() {
    EXPECT_TRUE(writer.Close());
    return ReadBytes(folder.File("mesh.bin"));
  }

  TestFolder folder;
  BufferWriter writer;
};

// ---- The buffer writer ----

TEST(NormalEncoding, FollowsTheFloatFormulaAndKeepsTheLow16Bits) {
  // The expected values follow (1 + c) * 32767.5, truncated toward zero and cut to its low 16
  // bits; for example 0.5 gives 49151.25 and so 49151. NaN and out-of-range input are expected to
  // store 0.
  const struct {
    float component;
    uint16_t stored;
  } cases[] = {
      {-1.0f, 0},
      {0.0f, 32767},
      {-0.0f, 32767},
      {1.0f, 65535},
      {0.5f, 49151},   // 49151.25
      {-0.5f, 16383},  // 16383.75
      // The largest float below 1: 1 + c rounds to 2 in float arithmetic (65535), where double
      // arithmetic would give 65534.998 (65534).
      {std::nextafter(1.0f, 0.0f), 65535},
      {1.5f, 16382},   // 81918.75: the low 16 bits of 81918
      {-1.5f, 49153},  // -16383.75 truncates toward zero to -16383, 0xC001
      {kNaN, 0},
      {1e30f, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeNormalComponent(c.component), c.stored) << c.component;
}

TEST(IndexWidth, LimitsAre254And65534) {
  const struct {
    int32_t vertexCount;
    int width;
  } cases[] = {{0, 1}, {3, 1}, {254, 1}, {255, 2}, {65534, 2}, {65535, 4}, {1 << 20, 4}};
  for (const auto& c : cases) EXPECT_EQ(IndexWidth(c.vertexCount), c.width) << c.vertexCount;
}

TEST(BufferWriter, WritesLittleEndianWithoutHeaderOrPadding) {
  BufferFile file;
  // A position, a normal and two texture-coordinate pairs, then three triangles whose last
  // argument is the index width: 12 + 6 + 8 + 8 bytes of vertex data and 3, 6 and 12 bytes of
  // indices, with nothing between them and every multi-byte value written low byte first.
  file.writer.WritePosition({1.0f, -2.0f, 0.5f});
  file.writer.WriteNormal({0, -1, 0});
  file.writer.WriteTexCoords(0.25f, 1.0f);
  file.writer.WriteTexCoords(0, 0);
  file.writer.WriteTriangle(1, 2, 254, 1);
  file.writer.WriteTriangle(0x0102, 3, 0xFFFE, 2);
  file.writer.WriteTriangle(0x01020304, 5, 70000, 4);
  EXPECT_EQ(file.writer.BytesWritten(), 12u + 6 + 8 + 8 + 3 + 6 + 12);
  const std::string expected = std::string(
                                   "\x00\x00\x80\x3F"
                                   "\x00\x00\x00\xC0"
                                   "\x00\x00\x00\x3F",
                                   12) +
                               std::string(
                                   "\xFF\x7F"
                                   "\x00\x00"
                                   "\xFF\x7F",
                                   6) +
                               std::string(
                                   "\x00\x00\x80\x3E"
                                   "\x00\x00\x80\x3F",
                                   8) +
                               std::string(8, '\0') + std::string("\x01\x02\xFE", 3) +
                               std::string(
                                   "\x02\x01"
                                   "\x03\x00"
                                   "\xFE\xFF",
                                   6) +
                               std::string(
                                   "\x04\x03\x02\x01"
                                   "\x05\x00\x00\x00"
                                   "\x70\x11\x01\x00",
                                   12);
  EXPECT_EQ(file.Bytes(), expected);
}

TEST(BufferWriter, StreamsMoreThanItsBufferHolds) {
  BufferFile file;
  const uint32_t count = 100000;  // 1.2 MB of positions
  for (uint32_t i = 0; i < count; ++i) file.writer.WritePosition({float(i), float(i) + 0.5f, -float(i)});
  const std::string bytes = file.Bytes();
  ASSERT_EQ(bytes.size(), count * 12u);
  // Spot checks at both ends and at elements 21845 and 21846, which cover bytes 262140 to 262163,
  // must read back each component exactly.
  for (uint32_t i : {0u, 21845u, 21846u, count - 1}) {
    EXPECT_EQ(ReadFloat(bytes, i * 12), float(i));
    EXPECT_EQ(ReadFloat(bytes, i * 12 + 4), float(i) + 0.5f);
    EXPECT_EQ(ReadFloat(bytes, i * 12 + 8), -float(i));
  }
}

TEST(BufferWriter, CloseReportsAWriteThatFailed) {
  BufferWriter writer;
  // Every write to this device fails with "no space left".
  ASSERT_TRUE(writer.Open(L"/dev/full"));
  // Open succeeds on the device, and the failed write must show up in Close's result.
  writer.WritePosition({1, 2, 3});
  EXPECT_FALSE(writer.Close());
}

TEST(BufferWriter, OpenFailsForAFolderThatDoesNotExist) {
  TestFolder folder;
  BufferWriter writer;
  // Open returns false when the parent folder does not exist.
  EXPECT_FALSE(writer.Open(Utf8ToWide(folder.File("missing/mesh.bin"))));
}

// ---- Whole meshes ----

// Every corner of every triangle reads back as its own key: the position of its host vertex,
// its encoded normal and, with texture coordinates, its texture vertex's u and v.
void ExpectCornersReadBack(const MeshInput& mesh, const std::string& bytes, size_t offset, const MeshBlocks& blocks,
                           bool hasTexCoords, bool mirrored = false) {
  // The vertex block starts at offset and the index block follows at offset + vertexBytes; the
  // index width comes from the vertex count, just as the builder chooses it.
  const auto vertices = ReadVertices(bytes, offset, blocks.vertexCount, hasTexCoords);
  const int width = IndexWidth(blocks.vertexCount);
  const auto indices = ReadIndices(bytes, offset + blocks.vertexBytes, 3 * int(mesh.faces.size()), width);
  for (size_t f = 0; f < mesh.faces.size(); ++f) {
    for (int c = 0; c < 3; ++c) {
      // With mirrored set, corner c of face f is read from slot 2 - c, because mirrored output
      // writes each triangle's corners in reverse.
      const uint32_t index = indices[3 * f + (mirrored ? 2 - c : c)];
      ASSERT_LT(index, vertices.size());
      const ReadVertex& vertex = vertices[index];
      EXPECT_EQ(vertex.position, mesh.vertices[mesh.faces[f].vertices[c]]) << "face " << f << " corner " << c;
      const Point3 n = mesh.cornerNormals[3 * f + c];
      EXPECT_EQ(vertex.normal[0], EncodeNormalComponent(n.x));
      EXPECT_EQ(vertex.normal[1], EncodeNormalComponent(n.y));
      EXPECT_EQ(vertex.normal[2], EncodeNormalComponent(n.z));
      // Texture coordinates are checked only when the mesh has texture vertices; with none, the
      // builder writes zeros, which is checked separately.
      if (hasTexCoords && !mesh.textureVertices.empty()) {
        const Point3 uvw = mesh.textureVertices[mesh.textureFaces[f][c]];
        EXPECT_EQ(vertex.u, uvw.x);
        EXPECT_EQ(vertex.v, uvw.y);
      }
    }
  }
}

TEST(WholeMesh, CountsAndBytesFollowTheVertexCount) {
  // A vertex takes 18 bytes (three floats and three 16-bit normals), or 26 with u and v: 24 * 18 =
  // 432 and 24 * 26 = 624. Twelve triangles with one-byte indices give 36 bytes. Strip(n) has n -
  // 2 triangles, so 255 vertices switch to two-byte indices: 253 * 3 * 2.
  const struct {
    const char* name;
    MeshInput mesh;
    bool hasTexCoords;
    int32_t vertexCount, vertexBytes, indexBytes;
  } cases[] = {
      // A box of 8 host vertices with flat sides: each vertex once per adjacent side.
      {"flat box", FlatBox(), false, 24, 432, 36},
      {"flat box, textured", FlatBox(), true, 24, 624, 36},
      // The seam column is written twice, every pole corner once (its own texture vertex).
      {"seam sphere, textured", SeamSphere(6, 8), true, 5 * 9 + 2 * 8, 61 * 26, 80 * 3},
      // Without texture coordinates the seam does not split.
      {"seam sphere", SeamSphere(6, 8), false, 5 * 8 + 2, 42 * 18, 80 * 3},
      {"254 vertices", Strip(254), false, 254, 254 * 18, 252 * 3},
      {"255 vertices", Strip(255), false, 255, 255 * 18, 253 * 3 * 2},
      {"65534 vertices", Strip(65534), false, 65534, 65534 * 18, 65532 * 3 * 2},
      {"65535 vertices", Strip(65535), false, 65535, 65535 * 18, 65533 * 3 * 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BufferFile file;
    WholeMeshOptions options;
    options.hasTexCoords = c.hasTexCoords;
    const MeshBlocks blocks = BuildWholeMesh(c.mesh, options, file.writer);
    EXPECT_EQ(blocks.vertexCount, c.vertexCount);
    EXPECT_EQ(blocks.vertexBytes, c.vertexBytes);
    EXPECT_EQ(blocks.indexBytes, c.indexBytes);
    const std::string bytes = file.Bytes();
    EXPECT_EQ(bytes.size(), size_t(c.vertexBytes + c.indexBytes));
    ExpectCornersReadBack(c.mesh, bytes, 0, blocks, c.hasTexCoords);
  }
}

TEST(WholeMesh, NextMeshStartsRightAfterTheIndexBlock) {
  const struct {
    MeshInput first;
    bool hasTexCoords;
    size_t secondOffset;
  } cases[] = {
      {FlatBox(), true, 660},  // 624 + 36
      {Strip(3), false, 57},   // 54 + 3
  };
  for (const auto& c : cases) {
    BufferFile file;
    WholeMeshOptions options;
    options.hasTexCoords = c.hasTexCoords;
    const MeshBlocks first = BuildWholeMesh(c.first, options, file.writer);
    // The second build always writes a three-vertex strip (54 + 3 bytes), and it must start
    // exactly where the first build ended.
    const MeshBlocks second = BuildWholeMesh(Strip(3), WholeMeshOptions{}, file.writer);
    const std::string bytes = file.Bytes();
    EXPECT_EQ(size_t(first.vertexBytes + first.indexBytes), c.secondOffset);
    ASSERT_EQ(bytes.size(), c.secondOffset + 57);
    ExpectCornersReadBack(Strip(3), bytes, c.secondOffset, second, false);
    // The strip's indices are 0, 1, 2, counted from its own vertex block rather than from the
    // start of the file.
    EXPECT_EQ(bytes.substr(c.secondOffset + 54), std::string("\x00\x01\x02", 3));
  }
}

TEST(WholeMesh, StoresNormalsAsEncoded) {
  MeshInput mesh = Strip(3);
  mesh.cornerNormals = {{0, 0, 1}, {0, -1, 0}, {0, 0, 1}};
  BufferFile file;
  BuildWholeMesh(mesh, WholeMeshOptions{}, file.writer);
  const auto vertices = ReadVertices(file.Bytes(), 0, 3, false);
  auto normal = [](const ReadVertex& vertex) { return std::vector<uint16_t>(vertex.normal, vertex.normal + 3); };
  // Normal (0, 0, 1) encodes to 32767, 32767, 65535 and (0, -1, 0) to 32767, 0, 32767.
  EXPECT_EQ(normal(vertices[0]), (std::vector<uint16_t>{32767, 32767, 65535}));
  EXPECT_EQ(normal(vertices[1]), (std::vector<uint16_t>{32767, 0, 32767}));
}

// Host vertices in ascending order, each one's keys in the order their first corner appears;
// vertices that no face uses give nothing.
TEST(WholeMesh, WritesVerticesByHostIndexThenKeyOrder) {
  MeshInput mesh;
  mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};  // vertex 3 unused
  mesh.faces = {{{4, 2, 0}, 0, 0}, {{2, 1, 0}, 0, 0}};
  // Vertex 2 and vertex 0 each have two normals: the first met is written first.
  mesh.cornerNormals = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}, {-1, 0, 0}};
  BufferFile file;
  const MeshBlocks blocks = BuildWholeMesh(mesh, WholeMeshOptions{}, file.writer);
  ASSERT_EQ(blocks.vertexCount, 6);
  const std::string bytes = file.Bytes();
  const auto vertices = ReadVertices(bytes, 0, 6, false);
  // Vertex 0 has two keys, with normal x of 1 and then -1, vertex 1 has one, vertex 2 has two, and
  // vertex 4 has one, which gives output x positions 0, 0, 1, 2, 2, 4.
  const float expectedX[] = {0, 0, 1, 2, 2, 4};
  const uint16_t expectedNormalX[] = {65535, 0, 32767, 32767, 32767, 32767};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(vertices[i].position.x, expectedX[i]) << i;
    EXPECT_EQ(vertices[i].normal[0], expectedNormalX[i]) << i;
  }
  // Indices start at 6 * 18 = 108. Face 0 (4, 2, 0) maps to outputs 5, 3, 0; face 1 (2, 1, 0) maps
  // to 4 (vertex 2's second key), 2, and 1 (vertex 0's second key).
  EXPECT_EQ(ReadIndices(bytes, 108, 6, 1), (std::vector<uint32_t>{5, 3, 0, 4, 2, 1}));
}

TEST(WholeMesh, ComparesKeysAsFloats) {
  // Four triangles around host vertex 0; the key of each corner at vertex 0 differs only in
  // the normal given here.
  auto fan = [](const Point3(&normalsAtCentre)[4], Point3 centre) {
    MeshInput mesh;
    mesh.vertices = {centre, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    for (uint32_t i = 0; i < 4; ++i) {
      mesh.faces.push_back({{0, 1 + i, 1 + (i + 1) % 4}, 0, 0});
      mesh.cornerNormals.push_back(normalsAtCentre[i]);
      mesh.cornerNormals.push_back({0, 0, 1});
      mesh.cornerNormals.push_back({0, 0, 1});
    }
    return mesh;
  };
  const Point3 up{0, 0, 1};
  const struct {
    const char* name;
    MeshInput mesh;
    int32_t vertexCount;
  } cases[] = {
      {"same normals", fan({up, up, up, up}, {0, 0, 0}), 5},
      {"+0 equals -0", fan({up, {-0.0f, 0, 1}, {0, -0.0f, 1}, up}, {0, 0, 0}), 5},
      {"NaN normal never matches", fan({{kNaN, 0, 1}, {kNaN, 0, 1}, up, up}, {0, 0, 0}), 7},
      {"NaN position: every corner its own vertex", fan({up, up, up, up}, {0, kNaN, 0}), 8},
      {"two normals", fan({up, {0, 1, 0}, up, {0, 1, 0}}, {0, 0, 0}), 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BufferFile file;
    const MeshBlocks blocks = BuildWholeMesh(c.mesh, WholeMeshOptions{}, file.writer);
    EXPECT_EQ(blocks.vertexCount, c.vertexCount);
    const std::string bytes = file.Bytes();
    // NaN positions do not compare equal: check the other corners' read-back only where they can.
    if (c.mesh.vertices[0] == c.mesh.vertices[0]) ExpectCornersReadBack(c.mesh, bytes, 0, blocks, false);
  }
}

TEST(WholeMesh, TexturedMaterialWithoutTextureVerticesWritesZeroCoordinates) {
  MeshInput mesh = FlatBox();
  mesh.textureVertices.clear();
  mesh.textureFaces.clear();
  BufferFile file;
  WholeMeshOptions options;
  options.hasTexCoords = true;
  const MeshBlocks blocks = BuildWholeMesh(mesh, options, file.writer);
  EXPECT_EQ(blocks.vertexCount, 24);
  EXPECT_EQ(blocks.vertexBytes, 24 * 26);
  const std::string bytes = file.Bytes();
  // Each 26-byte vertex ends with 8 zero bytes for u and v, starting at byte 18.
  for (int i = 0; i < 24; ++i) EXPECT_EQ(bytes.substr(i * 26 + 18, 8), std::string(8, '\0')) << i;
}

TEST(WholeMesh, MirroredNodeWritesCornersInReverse) {
  for (bool mirrored : {false, true}) {
    BufferFile file;
    WholeMeshOptions options;
    options.mirrored = mirrored;
    // Only the corner order in the index block changes; ExpectCornersReadBack reads mirrored
    // triangles from slot 2 - c.
    const MeshBlocks blocks = BuildWholeMesh(FlatBox(), options, file.writer);
    const std::string bytes = file.Bytes();
    ExpectCornersReadBack(FlatBox(), bytes, 0, blocks, false, mirrored);
  }
}

// The same mesh as the host holds it, which the builder reads in place (MeshInput::hostMesh).
struct BorrowedMesh {
  Mesh host;
  MeshInput input;
};

std::unique_ptr<BorrowedMesh> Borrowed(const MeshInput& mesh) {
  // Copies the arrays into host form and sets only cornerNormals and hostMesh on input; the
  // unique_ptr keeps host at a fixed address for that pointer.
  auto borrowed = std::make_unique<BorrowedMesh>();
  Mesh& host = borrowed->host;
  host.verts = mesh.vertices;
  for (const MeshInputFace& face : mesh.faces) {
    Face hostFace;
    for (int c = 0; c < 3; ++c) hostFace.v[c] = face.vertices[c];
    hostFace.smGroup = face.smoothingGroups;
    hostFace.setMatID(face.materialId);
    host.faces.push_back(hostFace);
  }
  host.tVerts = mesh.textureVertices;
  for (const auto& face : mesh.textureFaces) {
    TVFace hostFace;
    for (int c = 0; c < 3; ++c) hostFace.t[c] = face[c];
    host.tvFace.push_back(hostFace);
  }
  borrowed->input.cornerNormals = mesh.cornerNormals;
  borrowed->input.hostMesh = &host;
  return borrowed;
}

TEST(WholeMesh, MalformedMeshIsBuiltAsNoMesh) {
  auto broken = [](auto change) {
    MeshInput mesh = FlatBox();
    change(mesh);
    return mesh;
  };
  // Four faults: face vertex index 8 on the box's 8 vertices, a texture vertex index the box's
  // texture vertices do not reach, one texture face fewer than faces, and one corner normal fewer
  // than three per face.
  const MeshInput cases[] = {
      broken([](MeshInput& m) { m.faces[3].vertices[1] = 8; }),
      broken([](MeshInput& m) { m.textureFaces[0][2] = 4; }),
      broken([](MeshInput& m) { m.textureFaces.pop_back(); }),
      broken([](MeshInput& m) { m.cornerNormals.pop_back(); }),
  };
  // The host's mesh read in place is held to the same rules, but for a texture face missing:
  // the host's mesh then has no texture coordinates.
  std::vector<std::unique_ptr<BorrowedMesh>> borrowed;
  // Cases 0, 1 and 3 are rebuilt in host form; case 2 is left out because in host form it is
  // well-formed, as the last check shows.
  for (size_t i : {0, 1, 3}) borrowed.push_back(Borrowed(cases[i]));
  std::vector<const MeshInput*> all;
  for (const MeshInput& mesh : cases) all.push_back(&mesh);
  for (const auto& mesh : borrowed) all.push_back(&mesh->input);
  for (const MeshInput* input : all) {
    const MeshInput& mesh = *input;
    EXPECT_FALSE(IsWellFormed(mesh));
    BufferFile file;
    WholeMeshOptions options;
    // Texture coordinates are requested so that texture data is consulted; each malformed input
    // must still give zero counts and zero bytes from both builders.
    options.hasTexCoords = true;
    const MeshBlocks blocks = BuildWholeMesh(mesh, options, file.writer);
    EXPECT_EQ(blocks.vertexCount, 0);
    EXPECT_EQ(blocks.vertexBytes + blocks.indexBytes, 0);
    SplitMeshOptions split;
    EXPECT_TRUE(BuildSplitMesh(mesh, split, file.writer).empty());
    EXPECT_EQ(file.Bytes(), "");
  }
  EXPECT_TRUE(IsWellFormed(FlatBox()));
  // A mesh with no vertices and no faces counts as well-formed.
  EXPECT_TRUE(IsWellFormed(MeshInput{}));
  EXPECT_TRUE(IsWellFormed(Borrowed(FlatBox())->input));
  EXPECT_TRUE(IsWellFormed(Borrowed(cases[2])->input));
}

// More faces than a byte count per corner would allow (the old limit was about 27.5 million)
// is no reason to drop a mesh: what must fit is what the welding gives. One triangle repeated
// welds to three vertices with one-byte indices.
TEST(WholeMesh, ManyFacesThatWeldSmallAreBuiltWhole) {
  constexpr uint32_t kFaces = 27'600'000;
  MeshInput mesh;
  mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh.faces.assign(kFaces, MeshInputFace{{0, 1, 2}, 1, 3});
  mesh.cornerNormals.assign(3 * size_t{kFaces}, Point3{0, 0, 1});
  ASSERT_TRUE(IsWellFormed(mesh));

  BufferFile whole;
  const MeshBlocks blocks = BuildWholeMesh(mesh, WholeMeshOptions{}, whole.writer);
  EXPECT_TRUE(blocks.fits);
  EXPECT_EQ(blocks.vertexCount, 3);
  EXPECT_EQ(blocks.vertexBytes, 3 * kVertexBytes);
  // 3 * 27,600,000 = 82,800,000 one-byte indices, which still fits in int32_t.
  EXPECT_EQ(blocks.indexBytes, int32_t{3} * kFaces);
  const std::string bytes = whole.Bytes();
  ASSERT_EQ(bytes.size(), size_t(blocks.vertexBytes) + size_t(blocks.indexBytes));
  // The file ends with the last triangle's indices 0, 1, 2.
  EXPECT_EQ(bytes.substr(bytes.size() - 3), std::string("\0\1\2", 3));

  BufferFile split;
  const std::vector<MeshPartBlocks> parts = BuildSplitMesh(mesh, SplitMeshOptions{}, split.writer);
  ASSERT_EQ(parts.size(), 1u);
  // The single part carries the faces' material ID, 3.
  EXPECT_EQ(parts[0].materialId, 3);
  EXPECT_TRUE(parts[0].blocks.fits);
  EXPECT_EQ(parts[0].blocks.vertexCount, 3);
  EXPECT_EQ(parts[0].blocks.indexBytes, int32_t{3} * kFaces);
}

TEST(Winding, MirroredWhenTheAxesAreLeftHanded) {
  const struct {
    Matrix3 transform;
    bool mirrored;
  } cases[] = {
      {Matrix3{}, false},
      {MakeMatrix({-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 5, 5}), true},
      {MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, -2}, {0, 0, 0}), true},
      {MakeMatrix({-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, 0}), false},  // a half turn
      {MakeMatrix({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 0}), false},
      {MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}), false},  // flat: not below 0
  };
  // Mirroring follows the sign of the three axes' determinant: one flipped axis or a scale of -2
  // makes it negative, a half or quarter turn keeps it positive, a flat axis gives zero and does
  // not count, and translation plays no part.
  for (const auto& c : cases) EXPECT_EQ(IsMirrored(c.transform), c.mirrored);
}

// ---- Split meshes ----

// The flat box's bottom and top sides with material ID 4 and its front side with ID 1, all with
// one normal: the front shares host vertices 0 and 1 with the bottom.
MeshInput TwoIdMesh() {
  // Keeping six faces and 18 corner normals drops the box's other sides; giving every corner
  // normal (0, 0, 1) leaves only material ID and texture vertex to split keys.
  MeshInput mesh = FlatBox();
  mesh.faces.resize(6);
  mesh.textureFaces.resize(6);
  mesh.cornerNormals.resize(18);
  for (Point3& n : mesh.cornerNormals) n = {0, 0, 1};
  for (int f : {0, 1, 2, 3}) mesh.faces[f].materialId = 4;
  for (int f : {4, 5}) mesh.faces[f].materialId = 1;
  return mesh;
}

TEST(SplitMesh, OnePartPerMaterialIdAscending) {
  const MeshInput mesh = TwoIdMesh();
  BufferFile file;
  SplitMeshOptions options;
  // Only ID 4 takes texture coordinates, so its part's vertices take 26 bytes and part 1's take
  // 18.
  options.partHasTexCoords = [](uint16_t id) { return id == 4; };
  // Parts are expected in ascending ID order, even though ID 4's faces come first in the mesh.
  const auto parts = BuildSplitMesh(mesh, options, file.writer);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].materialId, 1);
  EXPECT_FALSE(parts[0].hasTexCoords);
  EXPECT_EQ(parts[1].materialId, 4);
  EXPECT_TRUE(parts[1].hasTexCoords);

  // Part 1: faces (0, 1, 5) and (0, 5, 4); part 4: faces (0, 2, 3), (0, 3, 1), (4, 5, 7), (4, 7, 6);
  // each host vertex meets one texture vertex within a part.
  EXPECT_EQ(parts[0].blocks.vertexCount, 4);
  EXPECT_EQ(parts[0].blocks.vertexBytes, 4 * 18);
  EXPECT_EQ(parts[0].blocks.indexBytes, 6);
  EXPECT_EQ(parts[1].blocks.vertexCount, 8);
  EXPECT_EQ(parts[1].blocks.vertexBytes, 8 * 26);
  EXPECT_EQ(parts[1].blocks.indexBytes, 12);

  const std::string bytes = file.Bytes();
  ASSERT_EQ(bytes.size(), size_t(4 * 18 + 6 + 8 * 26 + 12));
  // Host vertex 0 and 1 appear in both parts.
  const auto first = ReadVertices(bytes, 0, 4, false);
  // Part 4's vertex block starts at 4 * 18 + 6 = 78, after part 1's vertex and index blocks.
  const auto second = ReadVertices(bytes, 78, 8, true);
  EXPECT_EQ(first[0].position, mesh.vertices[0]);
  EXPECT_EQ(first[1].position, mesh.vertices[1]);
  EXPECT_EQ(second[0].position, mesh.vertices[0]);
  EXPECT_EQ(second[1].position, mesh.vertices[1]);
  // Part indices count from the part's own first vertex: host vertices 0, 1, 4, 5 in part 1.
  EXPECT_EQ(ReadIndices(bytes, 72, 6, 1), (std::vector<uint32_t>{0, 1, 3, 0, 3, 2}));
  EXPECT_EQ(ReadIndices(bytes, 78 + 8 * 26, 12, 1), (std::vector<uint32_t>{0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6}));
}

TEST(SplitMesh, TextureSeamsSplitPartsWithoutTextureCoordinates) {
  // One vertex of a quad meets two texture vertices: two output vertices, though the part is
  // written without texture coordinates.
  MeshInput mesh = Strip(4);
  mesh.textureVertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.5f, 0.5f, 0}};
  mesh.textureFaces = {{0, 1, 2}, {4, 2, 3}};
  mesh.faces[0].materialId = mesh.faces[1].materialId = 7;
  BufferFile file;
  // Without partHasTexCoords no part is textured, yet texture vertices still split keys: 5
  // vertices * 18 bytes + 2 triangles * 3 bytes.
  const auto parts = BuildSplitMesh(mesh, SplitMeshOptions{}, file.writer);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].materialId, 7);
  EXPECT_FALSE(parts[0].hasTexCoords);
  EXPECT_EQ(parts[0].blocks.vertexCount, 5);
  EXPECT_EQ(file.Bytes().size(), size_t(5 * 18 + 6));
}

TEST(SplitMesh, EachPartTakesItsOwnIndexWidth) {
  // A part of exactly 255 vertices (ID 2) after one of 3 vertices (ID 0).
  MeshInput mesh = Strip(3);
  MeshInput big = Strip(255);
  // base shifts the big strip's vertex indices past the first three, so both strips share one
  // vertex array.
  const uint32_t base = static_cast<uint32_t>(mesh.vertices.size());
  mesh.vertices.insert(mesh.vertices.end(), big.vertices.begin(), big.vertices.end());
  for (MeshInputFace face : big.faces) {
    for (uint32_t& v : face.vertices) v += base;
    face.materialId = 2;
    mesh.faces.push_back(face);
  }
  mesh.cornerNormals.insert(mesh.cornerNormals.end(), big.cornerNormals.begin(), big.cornerNormals.end());
  BufferFile file;
  const auto parts = BuildSplitMesh(mesh, SplitMeshOptions{}, file.writer);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].blocks.vertexCount, 3);
  EXPECT_EQ(parts[0].blocks.indexBytes, 3);
  EXPECT_EQ(parts[1].blocks.vertexCount, 255);
  EXPECT_EQ(parts[1].blocks.indexBytes, 253 * 3 * 2);
  const std::string bytes = file.Bytes();
  ASSERT_EQ(bytes.size(), size_t(57 + 255 * 18 + 253 * 6));
  const size_t indexOffset = 57 + 255 * 18;
  // The ID 2 part's last triangle reads 252 to 254 in two bytes each, counted from that part's own
  // first vertex.
  EXPECT_EQ(ReadIndices(bytes, indexOffset + (252 * 3) * 2, 3, 2), (std::vector<uint32_t>{252, 253, 254}));
}

// ---- Against the rules written out plainly ----

// The welding rules as literally as they can be written: one list of keys per host vertex,
// searched from its start.
struct LiteralKey {
  Point3 position, normal, uvw;
  // 0 for whole meshes, so only split builds separate keys by material ID.
  int materialId;
  uint32_t corner;  // first corner of the key
  // Set when the key is written: its index within its part's vertex block.
  uint32_t output = 0;
};

// Plain float ==: +0 equals -0, and NaN matches nothing, so a key holding NaN always starts a new
// entry.
bool SameLiteralKey(const LiteralKey& a, const LiteralKey& b) {
  return a.position == b.position && a.normal == b.normal && a.uvw == b.uvw && a.materialId == b.materialId;
}

// Copies the float's bits and appends them low byte first, independent of host byte order.
void PutFloat(std::string& out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  for (int i = 0; i < 4; ++i) out += char(bits >> (8 * i));
}

// Appends the low width bytes of value, low byte first.
void PutIndex(std::string& out, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) out += char(value >> (8 * i));
}

// Returns the bytes a whole mesh (split false) or a split mesh writes.
std::string LiteralBuild(const MeshInput& mesh, bool split, bool wholeHasTex, bool mirrored,
                         const std::function<bool(uint16_t)>& partHasTex) {
  // Texture vertices join the key only when the mesh has some and the output can use them: always
  // for split meshes, and for whole meshes only with wholeHasTex.
  const bool uvwInKey = !mesh.textureVertices.empty() && (split || wholeHasTex);
  std::vector<std::vector<LiteralKey>> groups(mesh.vertices.size());
  std::vector<std::pair<uint32_t, size_t>> cornerKey;  // (host vertex, position in its group)
  for (size_t f = 0; f < mesh.faces.size(); ++f) {
    for (int c = 0; c < 3; ++c) {
      const uint32_t v = mesh.faces[f].vertices[c];
      LiteralKey key{mesh.vertices[v], mesh.cornerNormals[3 * f + c],
                     uvwInKey ? mesh.textureVertices[mesh.textureFaces[f][c]] : Point3{0, 0, 0},
                     split ? mesh.faces[f].materialId : 0, uint32_t(3 * f + c)};
      // A corner reuses the first equal key in its vertex's list or appends a new one; cornerKey
      // records which one, in corner order.
      size_t k = 0;
      while (k < groups[v].size() && !SameLiteralKey(groups[v][k], key)) ++k;
      if (k == groups[v].size()) groups[v].push_back(key);
      cornerKey.push_back({v, k});
    }
  }
  // std::map keeps material IDs ascending, matching the part order; a whole mesh uses the single
  // ID 0, and a mesh with no faces writes nothing.
  std::map<int, bool> ids;  // material ID -> texture flag
  for (const auto& face : mesh.faces) {
    if (split) {
      // An empty partHasTex leaves every part untextured.
      ids[face.materialId] = partHasTex && partHasTex(face.materialId);
    } else {
      ids[0] = wholeHasTex;
    }
  }
  std::string out;
  // Each part walks host vertices in ascending order and each vertex's keys in list order,
  // restarting the output count at 0.
  for (const auto& [id, hasTex] : ids) {
    uint32_t counter = 0;
    for (auto& group : groups) {
      for (LiteralKey& key : group) {
        if (key.materialId != id) continue;
        key.output = counter++;
        PutFloat(out, key.position.x), PutFloat(out, key.position.y), PutFloat(out, key.position.z);
        for (float n : {key.normal.x, key.normal.y, key.normal.z}) PutIndex(out, EncodeNormalComponent(n), 2);
        // Untextured parts stop after the 18 bytes of position and normal.
        if (!hasTex) continue;
        Point3 uvw;
        // Otherwise u and v come from the key's first corner, whose texture vertex is part of the
        // key whenever the mesh has any.
        if (!mesh.textureVertices.empty()) {
          uvw = mesh.textureVertices[mesh.textureFaces[key.corner / 3][key.corner % 3]];
        }
        PutFloat(out, uvw.x), PutFloat(out, uvw.y);
      }
    }
    // Same thresholds as IndexWidth: 254 and 65534.
    const int width = counter <= 254 ? 1 : counter <= 65534 ? 2 : 4;
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
      if ((split ? mesh.faces[f].materialId : 0) != id) continue;
      for (int c : {0, 1, 2}) {
        // Mirroring reverses the corners within each triangle; the order of faces is kept.
        const auto [v, k] = cornerKey[3 * f + (mirrored ? 2 - c : c)];
        PutIndex(out, groups[v][k].output, width);
      }
    }
  }
  return out;
}

// Small random meshes full of repeated, signed-zero and NaN values.
MeshInput RandomMesh(std::mt19937& random) {
  auto pick = [&](int n) { return int(random() % n); };
  const float values[] = {0.0f, -0.0f, 1.0f, 0.5f, kNaN};
  // x and y draw from the first choices entries of values and z only from 0 and -0; choices of 3
  // add 1, 4 add 0.5, and 5 add NaN.
  auto point = [&](int choices) { return Point3{values[pick(choices)], values[pick(choices)], values[pick(2)]}; };
  MeshInput mesh;
  const int vertexCount = 1 + pick(12);
  // About one vertex in ten is a drawn point that may repeat another position or hold NaN; the
  // rest sit at distinct x.
  for (int i = 0; i < vertexCount; ++i) mesh.vertices.push_back(pick(10) == 0 ? point(5) : Point3{float(i), 0, 0});
  // About a third of meshes get no texture vertices at all.
  const int textureCount = pick(3) == 0 ? 0 : 1 + pick(4);
  for (int i = 0; i < textureCount; ++i) mesh.textureVertices.push_back(point(pick(8) == 0 ? 5 : 4));
  const uint16_t ids[] = {0, 1, 4, 300};
  // 0 to 24 faces, so empty meshes occur, and corners draw vertices freely, so triangles with
  // repeated vertices occur as well.
  const int faceCount = pick(25);
  for (int f = 0; f < faceCount; ++f) {
    mesh.faces.push_back({{uint32_t(pick(vertexCount)), uint32_t(pick(vertexCount)), uint32_t(pick(vertexCount))},
                          uint32_t(pick(4)),
                          ids[pick(4)]});
    if (textureCount > 0) {
      auto texture = [&] { return uint32_t(pick(textureCount)); };
      mesh.textureFaces.push_back({texture(), texture(), texture()});
    }
    // About one normal in ten may hold NaN; the rest use only 0, -0 and 1 for x and y.
    for (int c = 0; c < 3; ++c) mesh.cornerNormals.push_back(point(pick(10) == 0 ? 5 : 3));
  }
  return mesh;
}

TEST(MeshBuilder, MatchesTheLiteralRulesOnRandomMeshes) {
  std::mt19937 random(20240611);
  const std::function<bool(uint16_t)> evenIdsTextured = [](uint16_t id) { return id % 2 == 0; };
  for (int round = 0; round < 400; ++round) {
    const MeshInput owned = RandomMesh(random);
    const std::unique_ptr<BorrowedMesh> borrowed = Borrowed(owned);
    // mirrored on every third round and hasTex on every other round, so all four combinations
    // occur.
    const bool mirrored = round % 3 == 0;
    const bool hasTex = round % 2 == 0;
    SCOPED_TRACE(round);
    // Each mesh is built from its own arrays and from host form; both must match LiteralBuild of
    // the owned arrays byte for byte.
    for (const MeshInput* input : {&owned, static_cast<const MeshInput*>(&borrowed->input)}) {
      SCOPED_TRACE(input == &owned ? "own arrays" : "the host's mesh in place");
      const MeshInput& mesh = *input;
      {
      BufferFile file;
      WholeMeshOptions options;
      options.mirrored = mirrored;
      options.hasTexCoords = hasTex;
      const MeshBlocks blocks = BuildWholeMesh(mesh, options, file.writer);
      const std::string bytes = file.Bytes();
      EXPECT_EQ(bytes, LiteralBuild(owned, false, hasTex, mirrored, nullptr));
      EXPECT_EQ(size_t(blocks.vertexBytes + blocks.indexBytes), bytes.size());
    }
    {
      BufferFile file;
      SplitMeshOptions options;
      options.mirrored = mirrored;
      options.partHasTexCoords = evenIdsTextured;
      size_t total = 0;
      for (const MeshPartBlocks& part : BuildSplitMesh(mesh, options, file.writer)) {
        // evenIdsTextured textures IDs 0 and 4 but not 1 or 300, so each vertex must take 26 or 18
        // bytes accordingly.
        EXPECT_EQ(part.hasTexCoords, part.materialId % 2 == 0);
        EXPECT_EQ(part.blocks.vertexBytes, part.blocks.vertexCount * (part.hasTexCoords ? 26 : 18));
        total += part.blocks.vertexBytes + part.blocks.indexBytes;
      }
      const std::string bytes = file.Bytes();
      // wholeHasTex has no effect when split is true, because split keys always include texture
      // vertices when there are any.
      EXPECT_EQ(bytes, LiteralBuild(owned, true, false, mirrored, evenIdsTextured));
      // The sizes summed over all parts must account for every byte written.
      EXPECT_EQ(total, bytes.size());
    }
    }
  }
}

}  // namespace
