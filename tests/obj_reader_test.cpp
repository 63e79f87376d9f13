// The in-process OBJ reader against Assimp's: the host scene made from each file of Assimp's own
// OBJ test models (where Debian's assimp-testmodels is installed) and from small files written
// here must be the same whichever reader parsed it; then the refusals of damaged text.
#include "app/import/obj_reader.h"

#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "reader_agreement.h"
#include "test_folder.h"

namespace {

using reader_agreement::ExpectSameScene;

// Writes the text byte for byte, since binary mode keeps "\n" untranslated, and returns the path
// the readers are given. The stream is a temporary, so it is flushed and closed before the path is
// returned.
std::string Write(const TestFolder& folder, const std::string& name, const std::string& text) {
  const std::string path = folder.File(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(ObjReader, AgreesWithAssimpOnItsOwnTestModels) {
  const char* const folders[] = {"/usr/share/assimp/models/OBJ", "/usr/share/assimp/models-nonbsd/OBJ",
                                 "/usr/share/assimp/models/invalid"};
  int files = 0;
  for (const char* folder : folders) {
    // With the error_code overload, a folder that is not there does not throw. The iterator comes
    // back as the end iterator, so the loop adds no files for it.
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
      // The comparison is case-sensitive, so a file ending in ".OBJ" is passed over.
      if (entry.path().extension() != ".obj") continue;
      ExpectSameScene(entry.path().string());
      ++files;
    }
  }
  // The skip comes only after all three folders were scanned, so one folder present is enough for
  // the test to run. With none, the test reports a skip instead of passing having compared
  // nothing.
  if (files == 0) GTEST_SKIP() << "Debian's assimp-testmodels is not installed";
}

TEST(ObjReader, AgreesWithAssimpOnGroupsMaterialsAndIndices) {
  // Eight corners of a cube from -1 to 1. With all eight read, index -8 names vertex 1 and -1
  // names vertex 8.
  const std::string cube = "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n";
  const std::string uvs = "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
  const std::string normals = "vn 0 0 -1\nvn 0 0 1\nvn 0 -1 0\nvn 0 1 0\n";
  // Each case is a named OBJ text. The name goes into SCOPED_TRACE so a failure says which text
  // the readers disagreed on.
  struct Case {
    const char* name;
    std::string obj;
  };
  // These cases cover the spots where two readers can part ways. They include a group reopened
  // after another ("g top" twice), a material switched back inside a group, and faces before any
  // "o" line. They also include relative indices, where "-8//-4" names vertex 1 of 8 and normal 1
  // of 4, and indices past the end, such as texture coordinate 9 of 4. Last come a NaN, a -0 and
  // the same values under other indices.
  const Case cases[] = {
      {"groups switching materials, smoothing groups",
       "mtllib m.mtl\n" + cube + uvs + "g top\nusemtl Red\ns 1\nf 1/1 2/2 3/3 4/4\ns off\nf 5/1 6/2 7/3 8/4\n"
       "g side\nusemtl Blue\nf 1/1 2/2 6/3 5/4\nusemtl Red\nf 4/1 8/2 7/3 3/4\ng top\nf 1 5 8 4\n"},
      {"negative indices", cube + normals + "o Neg\nf -8//-4 -7//-4 -6//-4 -5//-4\nf -4//-3 -3//-3 -2//-3 -1//-3\n"},
      {"material before any object, object named twice",
       "mtllib m.mtl\nusemtl Blue\n" + cube + "f 1 2 3\no A\nf 4 5 6\no B\nusemtl Red\nf 6 7 8\no A\nf 1 3 5\n"},
      {"concave and larger polygons",
       "v 0 0 0\nv 4 0 0\nv 4 4 0\nv 2 1 0\nv 0 4 0\nv 0 0 1\nv 1 0 1\nv 2 1 1\nv 1 2 1\nv 0 1 1\nv -1 1 1\n"
       "f 1 2 3 4\nf 1 2 3 4 5\nf 6 7 8 9 10 11\n"},
      {"points, lines and faces in one object", cube + "o Mixed\np 1 2\nl 1 2 3\nf 5 6 7\n"},
      {"homogeneous vertices, continued lines, comments",
       "# comment\nv 2 2 2 2\nv 4 0 0 2\nv 0 \\\n 6 0 2\nf 1 2 3\n"},
      {"material library that is missing", "mtllib nowhere.mtl\nusemtl Red\n" + cube + "f 1 2 3\n"},
      {"normals and texture coordinates named past their end", cube + uvs + normals + "f 1/9/1 2/1/1 3/1/1\nf 4/1/9 5/1/1 6/1/1\n"},
      {"values repeated under other indices, a NaN position, -0, across materials",
       "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 0\nv nan 0 0\nv -0 1 0\nvt 0 0\nvt -0 0\nvt 1 1\nvt 0 0\n"
       "o Same\nusemtl Red\nf 1/1 2/2 3/3\nf 4/4 5/1 6/2\nusemtl Blue\nf 5/2 3/4 4/1\nf 5/3 6/1 1/4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a folder of its own, and the scene is written beside its material library so
    // "mtllib m.mtl" is found next to it.
    TestFolder folder;
    // The library is written for every case, including those that name no library or name
    // nowhere.mtl. Its map lines put options before the file name ("-clamp on", "-o 0.5 0.5 0"),
    // and one file name holds a space, so both readers must split those lines alike.
    Write(folder, "m.mtl",
          "newmtl Red\nKd 1 0 0\nd 0.5\nmap_d -clamp on mask.png\nnewmtl Blue\nKd 0 0 1\nmap_Kd -o 0.5 0.5 0 my wood.png\n");
    ExpectSameScene(Write(folder, "scene.obj", c.obj));
  }
}

TEST(ObjReader, RefusesDamagedText) {
  // Three vertices, so the valid indices are 1 to 3 and -1 to -3.
  const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  struct Case {
    const char* name;
    std::string obj;
    const char* error;  // part of the reason; empty where the text is read
  };
  // The reasons below are traced through the text. "f -1 -2 -4" with 3 vertices counts back past
  // the first, to vertex 0 of 3. Index 0 and a 20-digit index are refused rather than read as a
  // vertex. The "vt" with four components is the fourth line, and the cut cases end mid-statement
  // with no line end.
  const Case cases[] = {
      {"a face naming a vertex past the end", triangle + "f 1 2 4\n", "names vertex 4 of 3"},
      {"a relative index before the first vertex", triangle + "f -1 -2 -4\n", "names vertex 0 of 3"},
      {"a face index of 0", triangle + "f 0 1 2\n", "not a number"},
      {"a face index that is not a number", triangle + "f 1 2 x\n", "not a number"},
      {"an index past every count", triangle + "f 1 2 99999999999999999999\n", "of 3"},
      {"texture coordinates of four components", triangle + "vt 1 2 3 4\n", "line 4"},
      {"no vertices at all", "# nothing\n", "no vertices"},
      {"vertices without faces", triangle, "no faces"},
      {"a file cut in a vertex after its sign", triangle + "f 1 2 3\nv 1 2 -", "not a number"},
      {"a normal cut short", triangle + "f 1 2 3\nvn 1 2", "not a number"},
      {"a homogeneous vertex at infinity", triangle + "f 1 2 3\nv 1 2 3 0\n", "w = 0"},
      {"a file without its last line end", triangle + "f 1 2 3", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    // No material source is given (nullptr), since none of these texts names a library.
    ScenePointer scene = ParseObjText(c.obj.data(), c.obj.size(), "damaged.obj", nullptr, &error);
    // An empty expected reason marks a text that must be read. Its error is printed only to
    // explain a failure.
    if (*c.error == '\0') {
      EXPECT_NE(scene, nullptr) << error;
    } else {
      EXPECT_EQ(scene, nullptr);
      // Only part of the reason is matched, so the rest of its wording may change without breaking
      // the test.
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

TEST(ObjReader, EveryTruncationIsReadOrRefusedWithAReason) {
  // The statements are of many kinds: a quad with all three indices, a line element, a group name
  // of two words, and a face of relative indices. So the prefixes below end inside each kind at
  // least once.
  const std::string obj =
      "mtllib m.mtl\no Box\nv -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nvt 0 0\nvt 1 1\nvn 0 0 1\n"
      "usemtl Red\ns 1\nf 1/1/1 2/2/1 3/1/1 4/2/1\nl 1 3\ng two words\nf -1/-1 -2/-2 -3/-1\n";
  // The material source answers any library name with the same text from memory. Returning true
  // means the library was found, so no file is needed.
  MtlSource mtl = [](const std::string&, std::string* text) {
    *text = "newmtl Red\nKd 1 0 0\nmap_Kd -s 1 1 1 red.png\n";
    return true;
  };
  // Every prefix is read, from the empty one to the whole text. Each must either give a scene or
  // be refused with a non-empty reason, never a null scene without one.
  for (size_t size = 0; size <= obj.size(); ++size) {
    std::string error;
    ScenePointer scene = ParseObjText(obj.data(), size, "cut.obj", mtl, &error);
    if (scene == nullptr) {
      EXPECT_FALSE(error.empty()) << size;
    }
    // Only the whole text must be read, and it must give two meshes. Shorter prefixes may be read
    // or refused.
    if (size == obj.size()) {
      ASSERT_NE(scene, nullptr) << error;
      EXPECT_EQ(scene->mNumMeshes, 2u);
    }
  }
}

// The file is read through a buffer, in pieces side by side: lines cut between blocks and pieces,
// continued lines, relative indices, "a/b" naming a normal, and a last line without its end must
// read as in the whole text read in one piece.
TEST(ObjReader, TextReadInBlocksAndPiecesGivesTheSameScene) {
  // A backslash continues the fourth vertex onto the next line. The first face names texture
  // coordinate 1 before any "vt" line, and the last face ends without a line end, naming normals
  // counted back from the two read by then.
  const std::string obj =
      "o Box\nv -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 \\\n-1\nvn 0 0 1\nf 1/1 2/1 3/1\nvt 0 0\nvt 1 1\n"
      "f 1/1 2/2 3/1 4/2\ng side\nusemtl Red\nf -1/-1 -2/-2 -3/-1\nvn 1 0 0\nf 1/1/-1 2/2/-2 3/1/2";
  std::string error;
  // The reference reads the whole text in one piece, with the default block size.
  ObjReadOptions one;
  one.pieces = 1;
  ScenePointer whole = ParseObjText(obj.data(), obj.size(), "box.obj", nullptr, &error, one);
  ASSERT_NE(whole, nullptr) << error;
  // The block sizes run from 1 byte, which cuts every line, to 4096, more than the whole text.
  // Each is crossed with piece counts from 1 to 7.
  for (size_t block : {1, 2, 7, 64, 4096})
    for (unsigned pieces : {1u, 2u, 3u, 7u}) {
    SCOPED_TRACE(std::to_string(block) + " bytes a block, pieces: " + std::to_string(pieces));
    ObjReadOptions options;
    options.pieces = pieces;
    options.blockBytes = block;
    // `at` is declared inside the loop and captured by reference, so each combination reads the
    // text from its start.
    size_t at = 0;
    // Each call copies at most `block` bytes, never more than the buffer offered nor what is left.
    // Once `at` reaches the end it returns 0, which ends the text.
    ObjBlockSource source = [&](char* buffer, size_t size) -> long {
      const size_t n = std::min({block, size, obj.size() - at});
      std::copy(obj.data() + at, obj.data() + at + n, buffer);
      at += n;
      return static_cast<long>(n);
    };
    ScenePointer blocks = ParseObjBlocks(source, "box.obj", nullptr, &error, options);
    ASSERT_NE(blocks, nullptr) << error;
    // The same options go through ParseObjText too, so the in-memory path is also checked with
    // several pieces.
    ScenePointer text = ParseObjText(obj.data(), obj.size(), "box.obj", nullptr, &error, options);
    ASSERT_NE(text, nullptr) << error;
    // Both reads are compared with the one-piece reference, mesh by mesh in order. The ASSERTs on
    // counts and on which arrays exist stop a case before it indexes past a shorter array.
    for (const aiScene* read : {blocks.get(), text.get()}) {
      ASSERT_EQ(read->mNumMeshes, whole->mNumMeshes);
      for (unsigned m = 0; m < whole->mNumMeshes; ++m) {
        const aiMesh& a = *whole->mMeshes[m];
        const aiMesh& b = *read->mMeshes[m];
        ASSERT_EQ(b.mNumVertices, a.mNumVertices);
        ASSERT_EQ(b.mNumFaces, a.mNumFaces);
        ASSERT_EQ(b.mNormals != nullptr, a.mNormals != nullptr);
        ASSERT_EQ(b.mTextureCoords[0] != nullptr, a.mTextureCoords[0] != nullptr);
        EXPECT_EQ(b.mMaterialIndex, a.mMaterialIndex);
        for (unsigned v = 0; v < a.mNumVertices; ++v) {
          EXPECT_EQ(b.mVertices[v], a.mVertices[v]);
          if (a.mNormals != nullptr) {
            EXPECT_EQ(b.mNormals[v], a.mNormals[v]);
          }
          if (a.mTextureCoords[0] != nullptr) {
            EXPECT_EQ(b.mTextureCoords[0][v], a.mTextureCoords[0][v]);
          }
        }
      }
    }
  }
  // A file that is not there is named in the refusal, as Assimp names it.
  EXPECT_EQ(ReadObjFile("/nonexistent-orvane/absent.obj", &error), nullptr);
  EXPECT_NE(error.find("/nonexistent-orvane/absent.obj"), std::string::npos) << error;
  // A source that fails refuses the file.
  ObjBlockSource failing = [](char*, size_t) -> long { return -1; };
  EXPECT_EQ(ParseObjBlocks(failing, "box.obj", nullptr, &error), nullptr);
  EXPECT_EQ(error, "the file cannot be read");
}

}  // namespace
