// Parsing third-party files away from the host: damaged files that crash, abort or hang Assimp
// end as one-line errors; the scene stream that carries a parsed scene back refuses anything
// malformed; a child that crashes, hangs or runs out of memory is reported as such.
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "app/import/assimp_import.h"
#include "app/import/isolated_parse.h"
#include "app/import/scene_wire.h"
#include "host_fixture.h"

namespace {

const std::string kDamaged = ORVANE_TEST_DATA_DIR "/damaged/";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A scene with every part the stream carries: metadata of each kind, a material, a compressed
// and a raw embedded image, a mesh with normals, texture coordinates, a triangle and a quad, a
// camera, a light, and nodes two levels deep.
ScenePointer EveryPartScene() {
  ScenePointer scene(new aiScene());
  scene->mFlags = 8;
  scene->mMetaData = aiMetadata::Alloc(4);
  scene->mMetaData->Set(0, "UpAxis", int32_t{2});
  scene->mMetaData->Set(1, "UnitScaleFactor", 2.54);
  scene->mMetaData->Set(2, "Author", aiString("someone"));
  scene->mMetaData->Set(3, "Flag", true);

  scene->mNumMaterials = 1;
  scene->mMaterials = new aiMaterial* [1] { new aiMaterial() };
  const aiString materialName("Oak");
  scene->mMaterials[0]->AddProperty(&materialName, AI_MATKEY_NAME);
  const aiColor4D red(1, 0, 0, 1);
  scene->mMaterials[0]->AddProperty(&red, 1, AI_MATKEY_BASE_COLOR);
  const aiString texture("*1");
  scene->mMaterials[0]->AddProperty(&texture, AI_MATKEY_TEXTURE(aiTextureType_DIFFUSE, 0));

  scene->mNumTextures = 2;
  scene->mTextures = new aiTexture* [2] { new aiTexture(), new aiTexture() };
  scene->mTextures[0]->mWidth = 5;
  scene->mTextures[0]->pcData = new aiTexel[2];
  std::memcpy(scene->mTextures[0]->pcData, "\x89PNG!", 5);
  std::strcpy(scene->mTextures[0]->achFormatHint, "png");
  scene->mTextures[0]->mFilename.Set("wood.png");
  scene->mTextures[1]->mWidth = 2;
  scene->mTextures[1]->mHeight = 1;
  scene->mTextures[1]->pcData = new aiTexel[2]{{1, 2, 3, 4}, {5, 6, 7, 8}};

  scene->mNumMeshes = 1;
  aiMesh* mesh = new aiMesh();
  scene->mMeshes = new aiMesh* [1] { mesh };
  mesh->mName.Set("Board");
  mesh->mMaterialIndex = 0;
  mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON;
  mesh->mNumVertices = 5;
  mesh->mVertices = new aiVector3D[5]{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 2, 0}};
  mesh->mNormals = new aiVector3D[5]{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  mesh->mTextureCoords[0] = new aiVector3D[5]{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 1, 0}};
  mesh->mNumUVComponents[0] = 2;
  mesh->mNumFaces = 2;
  mesh->mFaces = new aiFace[2];
  mesh->mFaces[0].mNumIndices = 4;
  mesh->mFaces[0].mIndices = new unsigned[4]{0, 1, 2, 3};
  mesh->mFaces[1].mNumIndices = 3;
  mesh->mFaces[1].mIndices = new unsigned[3]{3, 2, 4};

  scene->mNumCameras = 1;
  scene->mCameras = new aiCamera* [1] { new aiCamera() };
  scene->mCameras[0]->mName.Set("Eye");
  scene->mCameras[0]->mHorizontalFOV = 0.9f;
  scene->mCameras[0]->mAspect = 1.5f;
  scene->mCameras[0]->mLookAt = aiVector3D(0, 0, -3);
  scene->mNumLights = 1;
  scene->mLights = new aiLight* [1] { new aiLight() };
  scene->mLights[0]->mName.Set("Sun");
  scene->mLights[0]->mType = aiLightSource_DIRECTIONAL;

  scene->mRootNode = new aiNode("root");
  aiNode* board = new aiNode("Board");
  board->mTransformation.a4 = 7;
  board->mNumMeshes = 1;
  board->mMeshes = new unsigned[1]{0};
  aiNode* eye = new aiNode("Eye");
  aiNode* sun = new aiNode("Sun");
  scene->mRootNode->addChildren(1, &board);
  board->addChildren(1, &eye);
  scene->mRootNode->addChildren(1, &sun);
  return scene;
}

std::string WireOf(aiScene& scene) {
  std::string bytes;
  EXPECT_TRUE(WriteSceneWire(scene, [&](const void* data, size_t size) {
    bytes.append(static_cast<const char*>(data), size);
    return true;
  }));
  return bytes;
}

ScenePointer ReadWire(const std::string& bytes, std::string* error, uint64_t budget = uint64_t{1} << 30) {
  size_t next = 0;
  return ReadSceneWire(
      [&](void* out, size_t size) {
        if (size > bytes.size() - next) return false;
        std::memcpy(out, bytes.data() + next, size);
        next += size;
        return true;
      },
      budget, error);
}

void ExpectEveryPart(const aiScene& scene) {
  EXPECT_EQ(scene.mFlags, 8u);
  int32_t up = 0;
  double scale = 0;
  aiString author;
  bool flag = false;
  ASSERT_NE(scene.mMetaData, nullptr);
  EXPECT_TRUE(scene.mMetaData->Get("UpAxis", up));
  EXPECT_EQ(up, 2);
  EXPECT_TRUE(scene.mMetaData->Get("UnitScaleFactor", scale));
  EXPECT_EQ(scale, 2.54);
  EXPECT_TRUE(scene.mMetaData->Get("Author", author));
  EXPECT_STREQ(author.C_Str(), "someone");
  EXPECT_TRUE(scene.mMetaData->Get("Flag", flag));
  EXPECT_TRUE(flag);

  ASSERT_EQ(scene.mNumMaterials, 1u);
  aiString name, texture;
  aiColor4D color;
  EXPECT_EQ(scene.mMaterials[0]->Get(AI_MATKEY_NAME, name), AI_SUCCESS);
  EXPECT_STREQ(name.C_Str(), "Oak");
  EXPECT_EQ(scene.mMaterials[0]->Get(AI_MATKEY_BASE_COLOR, color), AI_SUCCESS);
  EXPECT_EQ(color, aiColor4D(1, 0, 0, 1));
  EXPECT_EQ(scene.mMaterials[0]->Get(AI_MATKEY_TEXTURE(aiTextureType_DIFFUSE, 0), texture), AI_SUCCESS);
  EXPECT_STREQ(texture.C_Str(), "*1");

  ASSERT_EQ(scene.mNumTextures, 2u);
  EXPECT_EQ(scene.mTextures[0]->mWidth, 5u);
  EXPECT_EQ(std::memcmp(scene.mTextures[0]->pcData, "\x89PNG!", 5), 0);
  EXPECT_STREQ(scene.mTextures[0]->achFormatHint, "png");
  EXPECT_EQ(scene.GetEmbeddedTexture("wood.png"), scene.mTextures[0]);
  EXPECT_EQ(scene.mTextures[1]->mHeight, 1u);
  EXPECT_EQ(scene.mTextures[1]->pcData[1].a, 8);

  ASSERT_EQ(scene.mNumMeshes, 1u);
  const aiMesh& mesh = *scene.mMeshes[0];
  EXPECT_STREQ(mesh.mName.C_Str(), "Board");
  EXPECT_EQ(mesh.mNumVertices, 5u);
  EXPECT_EQ(mesh.mVertices[4], aiVector3D(0.5f, 2, 0));
  ASSERT_NE(mesh.mNormals, nullptr);
  EXPECT_EQ(mesh.mNormals[3], aiVector3D(0, 0, 1));
  ASSERT_NE(mesh.mTextureCoords[0], nullptr);
  EXPECT_EQ(mesh.mTextureCoords[0][4], aiVector3D(0.5f, 1, 0));
  EXPECT_EQ(mesh.mNumUVComponents[0], 2u);
  ASSERT_EQ(mesh.mNumFaces, 2u);
  EXPECT_EQ(mesh.mFaces[0].mNumIndices, 4u);
  EXPECT_EQ(mesh.mFaces[1].mIndices[2], 4u);
  EXPECT_EQ(mesh.mPrimitiveTypes, unsigned(aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON));

  ASSERT_EQ(scene.mNumCameras, 1u);
  EXPECT_STREQ(scene.mCameras[0]->mName.C_Str(), "Eye");
  EXPECT_FLOAT_EQ(scene.mCameras[0]->mHorizontalFOV, 0.9f);
  EXPECT_EQ(scene.mCameras[0]->mLookAt, aiVector3D(0, 0, -3));
  ASSERT_EQ(scene.mNumLights, 1u);
  EXPECT_STREQ(scene.mLights[0]->mName.C_Str(), "Sun");

  const aiNode* root = scene.mRootNode;
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->mNumChildren, 2u);
  const aiNode* board = root->mChildren[0];
  EXPECT_STREQ(board->mName.C_Str(), "Board");
  EXPECT_EQ(board->mParent, root);
  EXPECT_EQ(board->mTransformation.a4, 7);
  ASSERT_EQ(board->mNumMeshes, 1u);
  ASSERT_EQ(board->mNumChildren, 1u);
  EXPECT_STREQ(board->mChildren[0]->mName.C_Str(), "Eye");
  EXPECT_STREQ(root->mChildren[1]->mName.C_Str(), "Sun");
}

TEST(SceneWire, CarriesEveryPartTheHostReads) {
  ScenePointer scene = EveryPartScene();
  std::string error;
  ScenePointer read = ReadWire(WireOf(*scene), &error);
  ASSERT_NE(read, nullptr) << error;
  ExpectEveryPart(*read);
  // The writer frees each mesh once written.
  EXPECT_EQ(scene->mMeshes[0], nullptr);
}

// Habit for readers of untrusted bytes: every cut of a good stream is refused, never a crash.
TEST(SceneWire, EveryTruncationIsRefused) {
  ScenePointer scene = EveryPartScene();
  const std::string bytes = WireOf(*scene);
  for (size_t size = 0; size < bytes.size(); ++size) {
    std::string error;
    ASSERT_EQ(ReadWire(bytes.substr(0, size), &error), nullptr) << size;
    ASSERT_FALSE(error.empty()) << size;
  }
}

TEST(SceneWire, CountsPastTheBudgetAndBrokenTreesAreRefused) {
  ScenePointer scene = EveryPartScene();
  const std::string bytes = WireOf(*scene);
  std::string error;
  EXPECT_EQ(ReadWire(bytes, &error, 200), nullptr);
  EXPECT_EQ(error, "a count is larger than the import may hold");

  // Every single byte set to 0xFF in turn: refused or read, never a crash or a huge allocation.
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string damaged = bytes;
    damaged[i] = static_cast<char>(0xFF);
    ReadWire(damaged, &error, 1 << 20);
  }

  // A material property of no bytes (found by fuzzing): Assimp would abort on adding it.
  ScenePointer empty = EveryPartScene();
  std::string withEmpty = WireOf(*empty);
  const std::string nameKey = std::string("\x09\0\0\0", 4) + "?mat.name";  // the key's length, the key
  const size_t keyAt = withEmpty.find(nameKey);
  ASSERT_NE(keyAt, std::string::npos);
  const size_t lengthAt = keyAt + nameKey.size() + 12;  // after semantic, index and type
  withEmpty.replace(lengthAt, 4, std::string(4, '\0'));
  EXPECT_EQ(ReadWire(withEmpty, &error), nullptr);
  EXPECT_EQ(error, "an empty material property");

  // A failure crosses as its message.
  std::string failure;
  WriteFailureWire("no such file", [&](const void* data, size_t size) {
    failure.append(static_cast<const char*>(data), size);
    return true;
  });
  EXPECT_EQ(ReadWire(failure, &error), nullptr);
  EXPECT_EQ(error, "no such file");
}

// Assimp's node destructor recurses; a file nesting a hundred thousand nodes must neither
// overflow the stack on the way through the stream nor when the scene is freed.
TEST(SceneWire, DeepNodeTreesCrossAndAreFreedWithoutRecursion) {
  ScenePointer scene(new aiScene());
  scene->mRootNode = new aiNode("root");
  aiNode* last = scene->mRootNode;
  for (int depth = 0; depth < 100000; ++depth) {
    aiNode* child = new aiNode();
    last->addChildren(1, &child);
    last = child;
  }
  std::string error;
  ScenePointer read = ReadWire(WireOf(*scene), &error);
  ASSERT_NE(read, nullptr) << error;
  int depth = 0;
  for (const aiNode* node = read->mRootNode; node->mNumChildren == 1; node = node->mChildren[0]) ++depth;
  EXPECT_EQ(depth, 100000);
}

// Unsigned, so that the sanitizer build's overflow check never ends the loop before the timer.
ScenePointer Loop(std::string*) {
  for (volatile unsigned spin = 0;; spin = spin + 1u) {
  }
}

// What the host hears of a child that fails in each way.
TEST(IsolatedParse, TheChildsEndIsReportedInOneLine) {
  struct Case {
    const char* name;
    ChildParse parse;
    ParseLimits limits;
    std::string error;  // "" for a scene
  };
  const Case cases[] = {
      {"a scene", [](std::string*) { return EveryPartScene(); }, {}, ""},
      {"the parser's reason",
       [](std::string* e) {
         *e = "Unable to open file";
         return ScenePointer();
       },
       {},
       "Unable to open file"},
      {"an exception", [](std::string*) -> ScenePointer { throw std::runtime_error("broken"); }, {}, "broken"},
      {"an abort",
       [](std::string*) -> ScenePointer { std::abort(); },
       {},
       "the importer crashed reading it (Aborted); the file may be damaged"},
      {"a loop", Loop, {1, 0}, "reading took longer than 1 s; the file may be damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    ScenePointer scene = ParseIsolated(c.parse, c.limits, &error);
    if (c.error.empty()) {
      ASSERT_NE(scene, nullptr) << error;
      ExpectEveryPart(*scene);
    } else {
      EXPECT_EQ(scene, nullptr);
      EXPECT_EQ(error, c.error);
    }
  }
}

TEST(IsolatedParse, AParseBeyondTheMemoryBoundEnds) {
  if (!AddressSpaceIsBounded()) GTEST_SKIP() << "no address-space bound beside AddressSanitizer's reservations";
  std::string error;
  ScenePointer scene = ParseIsolated(
      [](std::string*) {
        std::vector<char> huge(size_t{1} << 30, 'x');
        return huge.back() == 'x' ? EveryPartScene() : ScenePointer();
      },
      {30, uint64_t{256} << 20}, &error);
  EXPECT_EQ(scene, nullptr);
  EXPECT_EQ(error, "reading needs more than 256 MiB of memory");
}

TEST(IsolatedParse, LimitsComeFromTheSettings) {
  setenv("ORVANE_IMPORT_SECONDS", "7.5", 1);
  setenv("ORVANE_IMPORT_MEMORY_MB", "512", 1);
  ParseLimits limits = ParseLimitsFromEnvironment();
  EXPECT_EQ(limits.seconds, 7.5);
  EXPECT_EQ(limits.memoryBytes, uint64_t{512} << 20);
  setenv("ORVANE_IMPORT_SECONDS", "-3", 1);
  setenv("ORVANE_IMPORT_MEMORY_MB", "lots", 1);
  limits = ParseLimitsFromEnvironment();
  EXPECT_EQ(limits.seconds, ParseLimits().seconds);
  EXPECT_EQ(limits.memoryBytes, 0u);
  unsetenv("ORVANE_IMPORT_SECONDS");
  unsetenv("ORVANE_IMPORT_MEMORY_MB");
}

// Files that crash, abort or hang Assimp itself (found by cutting and damaging good files):
// loaded in this process, each would end the test program. Through the import each is one line
// naming the file, and the host stays empty.
TEST(IsolatedParse, DamagedFilesThatBreakAssimpEndAsErrors) {
  struct Case {
    const char* file;
    const char* happens;  // in Assimp 5.2
    bool hangs;
  } cases[] = {
      {"binary-header-byte.ply", "segmentation fault", false},
      {"ascii-cut-in-faces.ply", "assertion failure: abort", false},
      {"byte-damaged.assbin", "segmentation fault", false},
      {"cut-in-header.ply", "endless loop", true},
      {"length-damaged.glb", "endless loop", true},
  };
  ImportOptions options;
  options.limits.seconds = 3;
  // Assimp's parse of them: the GLB goes to our own reader otherwise (gltf_reader_test.cpp
  // refuses it there).
  options.ownReaders = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.happens);
    HostFixture fixture;
    std::string error;
    EXPECT_FALSE(ImportAssimpFile(kDamaged + c.file, fixture.host, &error, options));
    EXPECT_EQ(error.rfind(std::string(c.file) + ": ", 0), 0u) << error;
    EXPECT_TRUE(EndsWith(error, "; the file may be damaged")) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    if (c.hangs) {
      EXPECT_NE(error.find("took longer than 3 s"), std::string::npos) << error;
    }
    EXPECT_EQ(fixture.host.nodes.size(), 1u);  // the root alone
  }
}

}  // namespace
