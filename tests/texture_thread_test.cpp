// Textures encoded on a worker while the meshes are welded: the files are the host's to the byte,
// a file that cannot be written still stops the export, and the worker's failures name the step
// that asked for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "base/files.h"
#include "base/text.h"
#include "core/scene/scene_exporter.h"
#include "core/walk/material_resolution.h"
#include "core/write/image_encoding.h"
#include "core/write/texture_encoder.h"
#include "host/scene/scene_builder.h"
#include "sdk/image_files.h"
#include "test_folder.h"

namespace {

// Colour that changes in every pixel and an alpha of its own, so that every encoder choice
// (quantisation, row filters, the alpha channel) shows in the bytes.
TextureImage Pattern(int width, int height) {
  TextureImage image{width, height, PixelBytes(size_t(width) * height * 4)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &image.rgba[(size_t(y) * width + x) * 4];
      p[0] = static_cast<uint8_t>(x * 7 + y);
      p[1] = static_cast<uint8_t>(y * 5);
      p[2] = static_cast<uint8_t>((x * y) >> 3);
      p[3] = static_cast<uint8_t>(255 - x - y);
    }
  }
  return image;
}

TEST(TextureEncoding, BytesAreTheHostWritersForTextures) {
  TestFolder folder;
  const struct {
    int width, height;
    TextureFormat format;
  } cases[] = {
      {1, 1, TextureFormat::Jpeg}, {4, 8, TextureFormat::Jpeg},   {333, 77, TextureFormat::Jpeg},
      {1, 1, TextureFormat::Png},  {64, 128, TextureFormat::Png}, {333, 77, TextureFormat::Png},
  };
  for (const auto& c : cases) {
    const bool png = c.format == TextureFormat::Png;
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (png ? " png" : " jpeg"));
    const TextureImage image = Pattern(c.width, c.height);
    const std::string path = folder.File(png ? "host.png" : "host.jpg");
    // The host's texture writers use 8-bit colour with alpha, not interlaced, whatever pngio says.
    ASSERT_TRUE(WriteImageFile(Utf8ToWide(path), c.width, c.height, image.rgba.data(),
                               PngOutputSettings{L"true24", false, true}));
    std::string bytes;
    ASSERT_TRUE(EncodeTextureImage(image, c.format, bytes));
    EXPECT_TRUE(bytes == ReadBytes(path));
  }
}

TEST(TextureEncoding, ImageWithoutPixelsIsRefused) {
  std::string bytes = "old";
  TextureImage empty;
  EXPECT_FALSE(EncodeTextureImage(empty, TextureFormat::Png, bytes));
  EXPECT_TRUE(bytes.empty());
  TextureImage shortOfPixels = Pattern(8, 8);
  shortOfPixels.height = 9;
  EXPECT_FALSE(EncodeTextureImage(shortOfPixels, TextureFormat::Jpeg, bytes));
}

TEST(TextureEncoder, JobsAreWrittenAndTheFirstFailureNamesItsStep) {
  TestFolder folder;
  std::filesystem::create_directory(folder.File("taken.png"));  // a folder where the file would go
  const struct {
    unsigned step;
    const char* name;
    bool written;
  } jobs[] = {{0, "a.jpg", true}, {1, "taken.png", false}, {2, "missing/b.png", false}, {3, "c.png", true}};
  TextureEncoder encoder;
  for (const auto& j : jobs)
    encoder.Submit({j.step, Utf8ToWide(folder.File(j.name)), TextureFormat::Png, Pattern(16, 16)});
  EXPECT_EQ(encoder.Finish(), std::optional<unsigned>(1));
  EXPECT_EQ(encoder.FirstFailure(), std::optional<unsigned>(1));
  for (const auto& j : jobs) {
    if (j.written) {
      EXPECT_EQ(ReadBytes(folder.File(j.name)).substr(1, 3), "PNG") << j.name;
    }
  }
  // The encoder takes jobs after a wait as before it.
  encoder.Submit({4, Utf8ToWide(folder.File("d.jpg")), TextureFormat::Jpeg, Pattern(16, 16)});
  EXPECT_EQ(encoder.Finish(), std::optional<unsigned>(1));
  EXPECT_TRUE(folder.Exists("d.jpg"));
}

TEST(TextureEncoder, NoJobsNoFailure) {
  TextureEncoder encoder;
  EXPECT_FALSE(encoder.Finish());
}

// A host scene of bitmap materials, resolved once with the host writing the textures and once
// with the worker encoding them.
struct Scene {
  TestFolder folder;
  Interface host;

  Scene() { SetCOREInterface(&host); }
  ~Scene() { SetCOREInterface(nullptr); }

  std::wstring Map(const std::string& name, int width, int height) {
    const std::wstring path = Utf8ToWide(folder.File(name));
    const TextureImage image = Pattern(width, height);
    EXPECT_TRUE(WriteImageFile(path, width, height, image.rgba.data()));
    return path;
  }

  Mtl* Material(const std::wstring& map, float opacity, bool mask) {
    StdMat* material = AddMaterial(host, NewDefaultStdMat(L"M"));
    auto bitmap = std::make_unique<BitmapTex>();
    bitmap->SetMapName(map);
    material->SetSubTexmap(1, AddTexmap(host, std::move(bitmap)));
    material->SetOpacity(opacity, 0);
    if (mask)
      material->SetSubTexmap(6, AddTexmap(host, std::make_unique<SolidColorTex>(L"Grey", AColor{0.5f, 0.5f, 0.5f, 1})));
    return material;
  }
};

struct Resolved {
  std::vector<TextureEntry> textures;
  std::vector<std::string> files;
};

Resolved ResolveAll(Scene& scene, const std::vector<Mtl*>& materials, TextureEncoder* encoder) {
  SceneRecords records;
  NameCounters counters;
  MaterialContext context{records.materials, records.textures, counters, GetTempFolder()};
  context.textureEncoder = encoder;
  for (unsigned i = 0; i < materials.size(); ++i) {
    INode* node = AddNode(scene.host, nullptr, L"Node");
    node->material = materials[i];
    ExportNode entry;
    entry.node = node;
    context.step = i;
    ResolveMaterial(entry, context);
  }
  EXPECT_FALSE(context.textureWriteFailed);
  if (encoder != nullptr) {
    EXPECT_FALSE(encoder->Finish());
  }
  Resolved resolved{records.textures, {}};
  for (const TextureEntry& entry : records.textures) {
    resolved.files.push_back(ReadBytes(WideToUtf8(entry.packagePath)));
    // Gone before the next run, so that it must write its own; a map packed unchanged stays.
    if (entry.packagePath != entry.sourcePath) std::filesystem::remove(WideToUtf8(entry.packagePath));
  }
  return resolved;
}

TEST(TextureThread, PackageFilesAreTheHostsWhicheverThreadEncodes) {
  Scene scene;
  const std::vector<Mtl*> materials = {
      scene.Material(scene.Map("photo.jpg", 300, 200), 1, false),     // JPEG at 512 x 256
      scene.Material(scene.Map("glass.png", 100, 100), 0.5f, false),  // PNG with the map's alpha
      scene.Material(scene.Map("masked.png", 64, 64), 1, true),       // PNG, the mask as alpha
      scene.Material(scene.Map("photo.jpg", 300, 200), 1, true),      // shares the first entry
      scene.Material(scene.Map("tiles.png", 256, 256), 1, false),     // packed unchanged
  };
  const Resolved byHost = ResolveAll(scene, materials, nullptr);
  TextureEncoder encoder;
  const Resolved byWorker = ResolveAll(scene, materials, &encoder);
  ASSERT_EQ(byHost.textures.size(), 4u);
  ASSERT_EQ(byWorker.textures.size(), byHost.textures.size());
  for (size_t i = 0; i < byHost.textures.size(); ++i) {
    SCOPED_TRACE(WideToUtf8(byHost.textures[i].uri));
    EXPECT_EQ(byWorker.textures[i].key, byHost.textures[i].key);
    EXPECT_EQ(byWorker.textures[i].uri, byHost.textures[i].uri);
    EXPECT_EQ(byWorker.textures[i].packagePath, byHost.textures[i].packagePath);
    EXPECT_FALSE(byHost.files[i].empty());
    EXPECT_TRUE(byWorker.files[i] == byHost.files[i]);
  }
}

// The worker's failure stops the walk as the host's did: the package is not written short of a
// texture and the user does not read that it was.
TEST(TextureThread, TextureThatCannotBeWrittenStopsTheWalk) {
  Scene scene;
  for (int i = 0; i < 3; ++i) {
    INode* node = AddNode(scene.host, nullptr, L"Box", AddMeshObject(scene.host, L"Box", MakeSphereMesh(10, 8)));
    node->material = scene.Material(scene.Map("map" + std::to_string(i) + ".jpg", 300, 200), 1, false);
  }
  std::filesystem::create_directory(scene.folder.File("texture_0001.jpg"));
  SceneRecords records;
  EXPECT_EQ(WalkSceneIntoBuffer(records, Utf8ToWide(scene.folder.File("mesh.bin")), RunHooks{}, nullptr),
            ExportStop::FileNotWritten);
}

}  // namespace
