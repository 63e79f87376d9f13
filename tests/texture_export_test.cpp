// Material records and their textures: matching, names, the material's own opacity, the choice
// between packing a bitmap unchanged, re-encoding it or rendering a texture, and the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "base/files.h"
#include "base/text.h"
#include "core/scene/scene_exporter.h"
#include "core/walk/material_resolution.h"
#include "core/write/scene_document.h"
#include "core/write/texture_export.h"
#include "host/scene/scene_builder.h"
#include "image_writers.h"
#include "sdk/image_files.h"
#include "test_folder.h"

namespace {

const std::string kPngMagic = "\x89PNG";
const std::string kJpegMagic = "\xFF\xD8\xFF";

// A smooth colour ramp with opaque alpha, so that JPEG keeps it closely.
RgbaImage Ramp(int width, int height) {
  RgbaImage image{width, height, PixelBytes(size_t(width) * height * 4, 255)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &image.pixels[(size_t(y) * width + x) * 4];
      p[0] = static_cast<uint8_t>(x * 255 / std::max(width - 1, 1));
      p[1] = static_cast<uint8_t>(y * 255 / std::max(height - 1, 1));
      p[2] = 64;
    }
  }
  return image;
}

// One export's walk state over a host scene of its own, with files in a fresh temporary folder.
struct Fixture {
  TestFolder folder;
  Interface host;
  SceneRecords records;
  NameCounters counters;
  MaterialContext context{records.materials, records.textures, counters, GetTempFolder()};

  Fixture() {
    SetCOREInterface(&host);
    std::filesystem::create_directories(folder.File("maps"));
  }
  ~Fixture() { SetCOREInterface(nullptr); }

  // Writes a map image into the maps folder, in the format that its content says (a file whose
  // extension is neither PNG nor JPEG holds PNG bytes), and returns its path.
  std::wstring MapFile(const std::string& name, int width, int height, const RgbaImage* content = nullptr) {
    std::string path = folder.File("maps/" + name);
    RgbaImage ramp = Ramp(width, height);
    const RgbaImage& image = content != nullptr ? *content : ramp;
    std::string written = ImageFileKindOf(Utf8ToWide(path)) == ImageFileKind::Unknown ? path + ".png" : path;
    EXPECT_TRUE(WriteImageFile(Utf8ToWide(written), image.width, image.height, image.pixels.data()));
    if (written != path) std::filesystem::rename(written, path);
    return Utf8ToWide(path);
  }

  BitmapTex* Bitmap(const std::wstring& path, float uOffset = 0, float uTiling = 1) {
    auto texture = std::make_unique<BitmapTex>();
    texture->SetMapName(path);
    texture->GetTheUVGen()->uOffset = uOffset;
    texture->GetTheUVGen()->uTiling = uTiling;
    return AddTexmap(host, std::move(texture));
  }

  StdMat* Standard(const wchar_t* name, Texmap* diffuse = nullptr, float opacity = 1, Texmap* mask = nullptr) {
    StdMat* material = AddMaterial(host, NewDefaultStdMat(name));
    material->SetOpacity(opacity, 0);
    material->SetSubTexmap(1, diffuse);
    material->SetSubTexmap(6, mask);
    return material;
  }

  ExportNode Resolve(Mtl* material, uint32_t wireColor = 0x00808080, float visibility = 1) {
    INode* node = AddNode(host, nullptr, L"Node");
    node->material = material;
    node->wireColor = wireColor;
    node->visibility = visibility;
    ExportNode entry;
    entry.node = node;
    ResolveMaterial(entry, context);
    return entry;
  }

  std::string TempFile(const std::wstring& uri) { return folder.File(WideToUtf8(uri)); }
  Json::Value Materials() { return BuildSceneDocument(records, "0.5.5")["materials"]; }
};

// A written image's format (by its first bytes) and decoded pixels.
struct WrittenImage {
  std::string magic;
  RgbaImage image;
};

std::optional<WrittenImage> ReadWritten(const std::string& path) {
  WrittenImage written;
  written.magic = ReadBytes(path).substr(0, 4);
  if (!LoadImageFile(Utf8ToWide(path), written.image)) return std::nullopt;
  return written;
}

bool IsJpeg(const WrittenImage& written) { return written.magic.compare(0, 3, kJpegMagic) == 0; }
bool IsPng(const WrittenImage& written) { return written.magic == kPngMagic; }

const uint8_t* PixelAt(const RgbaImage& image, int x, int y) {
  return &image.pixels[(size_t(y) * image.width + x) * 4];
}

// What the document shows is taken at the walk: the wire colour as bytes over 255 with the
// node's visibility, or a host material's diffuse colour and 1 - its transparency.
// A bitmap that cannot be read keeps its place in the document but has no file in the package;
// the user hears of it through one warning in the host's log that names the file and the
// material and says why: missing, with the places the host searched and the option that adds
// one, or there but no image the host reads.
TEST(TextureExport, UnreadableBitmapIsOneWarningSayingWhy) {
  struct Case {
    const char* name;
    const char* mapName;  // in the test's folder unless absolute
    bool sceneFile, mapPaths;
    std::string expected;  // "<file>" and "<folder>" stand for the test's paths
  };
  const Case cases[] = {
      {"missing, nowhere to search", "maps/gone.jpg", false, false,
       "The bitmap \"<folder>/maps/gone.jpg\" of material \"Walnut\" was not found: \"gone.jpg\" was searched for "
       "in no map path (add the folder that holds it with --map-path); the package is written without it."},
      {"missing from another machine, beside a scene with map paths", "D:\\projects\\tex\\gone.jpg", true, true,
       "The bitmap \"D:\\projects\\tex\\gone.jpg\" of material \"Walnut\" was not found: \"gone.jpg\" was "
       "searched for in the scene's folder \"<folder>/scene/\" and its subfolders 2 levels down, and in the map paths "
       "\"<folder>/maps\", \"<folder>/more maps\" (add the folder that holds it with --map-path); the package is "
       "written without it."},
      {"there, but no image", "maps/notes.tga", true, false,
       "The bitmap \"<folder>/maps/notes.tga\" of material \"Walnut\" cannot be read: the file is damaged or not an "
       "image of a format the host reads (PNG, JPEG, TGA, BMP, TIFF, GIF, PSD, DDS, HDR, EXR); the package is written "
       "without it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const std::string folder = f.folder.File("");
    std::ofstream(f.folder.File("maps/notes.tga")) << "not an image";
    if (c.sceneFile) f.host.currentFilePath = Utf8ToWide(f.folder.File("scene/Studio.max"));
    if (c.mapPaths) f.host.mapFolders = {Utf8ToWide(f.folder.File("maps")), Utf8ToWide(f.folder.File("more maps"))};
    const std::string mapName = c.mapName[0] == 'D' ? c.mapName : f.folder.File(c.mapName);
    f.Resolve(f.Standard(L"Walnut", f.Bitmap(Utf8ToWide(mapName))));
    f.Resolve(f.Standard(L"Oak", f.Bitmap(f.MapFile("oak.png", 4, 4))));

    std::string expected = c.expected;
    for (size_t at; (at = expected.find("<folder>/")) != std::string::npos;) expected.replace(at, 9, folder);
    const std::vector<LogRecord>& entries = f.host.Log()->Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, SYSLOG_WARN);
    EXPECT_EQ(WideToUtf8(entries[0].text), expected);
    EXPECT_EQ(f.Materials()["Walnut_0000"]["diffuseTexture"], "texture_0000");
  }
}

TEST(MaterialLook, WireColourAndHostMaterialAreReadAtTheWalk) {
  Fixture f;
  ExportNode wire = f.Resolve(nullptr, 0x0033FF80, 0.5f);
  EXPECT_EQ(wire.material->diffuse, (Point3{128 / 255.0f, 1.0f, 0x33 / 255.0f}));
  EXPECT_EQ(wire.material->shownOpacity, 0.5f);

  StdMat* white = f.Standard(L"White", nullptr, 0.75f);
  white->diffuse = {1, 0.5f, 0.25f};
  ExportNode host = f.Resolve(white);
  EXPECT_EQ(host.material->diffuse, (Point3{1, 0.5f, 0.25f}));
  EXPECT_EQ(host.material->shownOpacity, 0.75f);

  Json::Value materials = f.Materials();
  EXPECT_EQ(materials["Color_0000"]["diffuse"][0].asDouble(), double(128 / 255.0f));
  EXPECT_EQ(materials["Color_0000"]["transparent"].asDouble(), 0.5);
  EXPECT_EQ(materials["White_0001"]["transparent"].asDouble(), 0.75);
}

TEST(MaterialResolution, MultiSubObjectNamesItsFilledSlotsAndSkipsEmptyOnes) {
  Fixture f;
  Mtl* mix = AddMaterial(f.host, NewDefaultMultiMtl(L"Mix", 3));
  mix->subMaterials = {f.Standard(L"Red"), nullptr, f.Standard(L"Blue")};
  ExportNode node = f.Resolve(mix);

  EXPECT_TRUE(node.isMultiMaterial);
  EXPECT_EQ(node.material->name, L"Mix_0000");
  ASSERT_EQ(node.material->subMaterials.size(), 2u);
  EXPECT_EQ(node.material->subMaterials.at(0).name, L"Red_0001_0000");
  EXPECT_EQ(node.material->subMaterials.at(2).name, L"Blue_0002_0002");
  EXPECT_TRUE(node.material->subMaterials.at(2).subMaterials.empty());
  EXPECT_EQ(f.counters.material, 3);
  EXPECT_EQ(f.Resolve(f.Standard(L"Next")).material->name, L"Next_0003");
  // The multi record is written through its sub-materials only.
  Json::Value materials = f.Materials();
  EXPECT_FALSE(materials.isMember("Mix_0000"));
  EXPECT_TRUE(materials.isMember("Blue_0002_0002"));
}

TEST(MaterialResolution, NodesWithoutMaterialShareARecordByWireColourAndVisibility) {
  Fixture f;
  const MaterialRecord* first = f.Resolve(nullptr, 0x0033FF80).material;
  EXPECT_EQ(f.Resolve(nullptr, 0x0033FF80).material, first);
  EXPECT_EQ(first->name, L"Color_0000");
  EXPECT_EQ(first->hostMaterial, nullptr);
  // Another visibility or colour makes a record of its own.
  EXPECT_EQ(f.Resolve(nullptr, 0x0033FF80, 0.5f).material->name, L"Color_0001");
  EXPECT_EQ(f.Resolve(nullptr, 0x0033FF81).material->name, L"Color_0002");

  Json::Value wire = f.Materials()["Color_0000"];
  EXPECT_EQ(wire["diffuse"][0].asDouble(), double(0x80 / 255.0f));
  EXPECT_EQ(wire["diffuse"][1].asDouble(), 1.0);
  EXPECT_EQ(wire["diffuse"][2].asDouble(), double(0x33 / 255.0f));
  EXPECT_EQ(wire["transparent"].asDouble(), 1.0);
  EXPECT_EQ(f.Materials()["Color_0001"]["transparent"].asDouble(), 0.5);
}

TEST(MaterialResolution, NodeWithoutMaterialTakesAMaterialRecordOfTheSameColourAndVisibility) {
  Fixture f;
  StdMat* gold = f.Standard(L"Gold");
  gold->diffuse = {1, 0.8f, 0};
  const MaterialRecord* record = f.Resolve(gold, 0x00112233).material;
  ExportNode plain = f.Resolve(nullptr, 0x00112233);
  EXPECT_EQ(plain.material, record);
  EXPECT_FALSE(plain.isMultiMaterial);
  EXPECT_EQ(f.records.materials.size(), 1u);
  EXPECT_EQ(f.Materials()["Gold_0000"]["diffuse"][1].asDouble(), double(0.8f));
  // The same material on another node is matched by the material, whatever its colours.
  EXPECT_EQ(f.Resolve(gold, 0x00FFFFFF, 0.25f).material, record);
}

TEST(TextureExport, BitmapIsPackedUnchangedOrReencodedBySizeExtensionMaskAndTransparency) {
  struct Case {
    const char* file;
    int width, height;
    float materialOpacity, visibility;
    bool mask;
    const wchar_t* uri;
    bool unchanged;
    int writtenWidth, writtenHeight;  // of the re-encoded file
  };
  const Case cases[] = {
      {"photo.jpg", 1000, 1000, 1, 1, false, L"texture_0000.jpg", false, 1024, 1024},
      {"tiles.png", 512, 256, 1, 1, false, L"texture_0000.png", true, 0, 0},
      {"tiles.jpeg", 64, 128, 1, 1, false, L"texture_0000.jpeg", true, 0, 0},
      // The extension test is case-sensitive: capitals are re-encoded.
      {"caps.PNG", 512, 512, 1, 1, false, L"texture_0000.jpg", false, 512, 512},
      {"caps.JPG", 512, 512, 1, 1, false, L"texture_0000.jpg", false, 512, 512},
      {"art.bmp", 64, 64, 1, 1, false, L"texture_0000.jpg", false, 64, 64},
      // A transparent material keeps a power-of-two JPEG; any other size becomes a PNG.
      {"half.jpg", 256, 256, 0.5f, 1, false, L"texture_0000.jpg", true, 0, 0},
      {"half.jpg", 300, 200, 0.5f, 1, false, L"texture_0000.png", false, 512, 256},
      // A half-visible node makes an opaque material transparent for the decision.
      {"odd.jpg", 300, 200, 1, 0.5f, false, L"texture_0000.png", false, 512, 256},
      {"edge.jpg", 3, 5, 0.99f, 1, false, L"texture_0000.jpg", false, 4, 8},
      {"edge.jpg", 3, 5, 0.98f, 1, false, L"texture_0000.png", false, 4, 8},
      // A mask always re-encodes as PNG.
      {"masked.png", 128, 128, 1, 1, true, L"texture_0000.png", false, 128, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + std::string(" ") + std::to_string(c.width) + "x" + std::to_string(c.height));
    Fixture f;
    std::wstring source = f.MapFile(c.file, c.width, c.height);
    SolidColorTex* white = AddTexmap(f.host, std::make_unique<SolidColorTex>(L"White", AColor{1, 1, 1, 1}));
    StdMat* material = f.Standard(L"M", f.Bitmap(source), c.materialOpacity, c.mask ? white : nullptr);
    const MaterialRecord* record = f.Resolve(material, 0, c.visibility).material;

    ASSERT_EQ(f.records.textures.size(), 1u);
    const TextureEntry& entry = f.records.textures[0];
    EXPECT_EQ(record->textureKey, L"texture_0000");
    EXPECT_EQ(entry.key, L"texture_0000");
    EXPECT_EQ(entry.uri, c.uri);
    EXPECT_EQ(entry.sourcePath, source);
    EXPECT_EQ(f.counters.texture, 1);
    if (c.unchanged) {
      EXPECT_EQ(entry.packagePath, source);
      EXPECT_FALSE(f.folder.Exists(WideToUtf8(entry.uri)));
      continue;
    }
    EXPECT_EQ(entry.packagePath, GetTempFolder() + c.uri);
    std::optional<WrittenImage> written = ReadWritten(f.TempFile(entry.uri));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->image.width, c.writtenWidth);
    EXPECT_EQ(written->image.height, c.writtenHeight);
    EXPECT_TRUE(entry.uri.substr(entry.uri.size() - 4) == L".png" ? IsPng(*written) : IsJpeg(*written));
    // The scaled copy keeps the ramp's corners: red grows to the right, green downwards.
    const uint8_t* topLeft = PixelAt(written->image, 0, 0);
    const uint8_t* bottomRight = PixelAt(written->image, c.writtenWidth - 1, c.writtenHeight - 1);
    EXPECT_LT(topLeft[0], 40);
    EXPECT_LT(topLeft[1], 40);
    EXPECT_GT(bottomRight[0], 215);
    EXPECT_GT(bottomRight[1], 215);
    EXPECT_EQ(bottomRight[3], 255);
  }
}

// Maps in the other formats the host reads are never packed as they are: the package holds a
// JPEG, or a PNG with the map's alpha for a transparent material, of the image the host loaded
// (float images tone-mapped: linear 0.5 is 188).
TEST(TextureExport, BitmapsOfOtherFormatsArePackedAsJpegOrPng) {
  struct Case {
    const char* file;
    int width, height, channels;
    SampleType type;
    float opacity;
    const wchar_t* uri;
    int writtenWidth, writtenHeight;
    uint8_t rgba[4];  // every pixel of the written file
  };
  const Case cases[] = {
      {"wood.tga", 300, 200, 3, SampleType::UInt8, 1, L"texture_0000.jpg", 512, 256, {51, 102, 153, 255}},
      {"leaf.tga", 64, 64, 4, SampleType::UInt8, 0.5f, L"texture_0000.png", 64, 64, {51, 102, 153, 128}},
      {"wall.bmp", 64, 64, 3, SampleType::UInt8, 1, L"texture_0000.jpg", 64, 64, {51, 102, 153, 255}},
      {"stone.tif", 100, 100, 3, SampleType::UInt16, 1, L"texture_0000.jpg", 128, 128, {51, 102, 153, 255}},
      {"sky.exr", 64, 32, 3, SampleType::Float, 1, L"texture_0000.jpg", 64, 32, {188, 188, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Fixture f;
    const bool linear = c.type == SampleType::Float;
    const float colour[4] = {linear ? 0.5f : 0.2f, linear ? 0.5f : 0.4f, linear ? 3.0f : 0.6f, 128 / 255.0f};
    TestImage image{c.width, c.height, c.channels, {}};
    for (int i = 0; i < c.width * c.height; ++i) image.samples.insert(image.samples.end(), colour, colour + c.channels);
    std::string error;
    const std::string path = f.folder.File("maps/" + std::string(c.file));
    ASSERT_TRUE(WriteTestImage(path, image, TestImageOptions{c.type, "", 0}, &error)) << error;
    f.Resolve(f.Standard(L"M", f.Bitmap(Utf8ToWide(path)), c.opacity));

    ASSERT_EQ(f.records.textures.size(), 1u);
    EXPECT_TRUE(f.host.Log()->Entries().empty());
    const TextureEntry& entry = f.records.textures[0];
    EXPECT_EQ(entry.uri, c.uri);
    EXPECT_EQ(entry.packagePath, GetTempFolder() + c.uri);
    std::optional<WrittenImage> written = ReadWritten(f.TempFile(entry.uri));
    ASSERT_TRUE(written);
    EXPECT_TRUE(entry.uri.substr(entry.uri.size() - 4) == L".png" ? IsPng(*written) : IsJpeg(*written));
    EXPECT_EQ(written->image.width, c.writtenWidth);
    EXPECT_EQ(written->image.height, c.writtenHeight);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{c.writtenWidth / 2, c.writtenHeight - 1}}) {
      const uint8_t* pixel = PixelAt(written->image, x, y);
      for (int channel = 0; channel < 4; ++channel) EXPECT_NEAR(pixel[channel], c.rgba[channel], 2) << channel;
    }
  }
}

TEST(TextureExport, HalfVisibleNodeLeavesTheDocumentWithTheMaterialsOwnTransparency) {
  Fixture f;
  StdMat* material = f.Standard(L"Opaque", f.Bitmap(f.MapFile("odd.jpg", 300, 200)));
  const MaterialRecord* record = f.Resolve(material, 0, 0.5f).material;
  EXPECT_EQ(record->opacity, 0.5f);
  Json::Value written = f.Materials()["Opaque_0000"];
  EXPECT_EQ(written["transparent"].asDouble(), 1.0);
  EXPECT_EQ(written["diffuseTexture"], "texture_0000");
}

TEST(TextureExport, VRayRefractionLowersTheOpacity) {
  struct Case {
    const char* what;
    std::optional<Color> refraction;  // none: the block has no "refraction" parameter
    float visibility;
    float opacity;
    const wchar_t* uri;  // of a 300 x 200 ".jpg" diffuse map
  };
  const Case cases[] = {
      {"white refraction", Color{1, 1, 1}, 1, 0.0f, L"texture_0000.png"},
      {"black refraction", Color{0, 0, 0}, 1, 1.0f, L"texture_0000.jpg"},
      {"black refraction, half visible", Color{0, 0, 0}, 0.5f, 0.5f, L"texture_0000.png"},
      {"grey refraction", Color{0.25f, 0.5f, 0.75f}, 1, 0.5f, L"texture_0000.png"},
      {"no refraction parameter", std::nullopt, 0.75f, 0.75f, L"texture_0000.png"},
      {"no refraction parameter, visible", std::nullopt, 1, 1.0f, L"texture_0000.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    Mtl* vray = AddMaterial(f.host, NewVRayMtl(L"Glass"));
    auto& params = vray->GetParamBlock(0)->params;
    if (c.refraction) {
      for (auto& param : params) {
        if (param.def.int_name == L"refraction") param.color = *c.refraction;
      }
    } else {
      // A parameter whose name only contains the word does not count.
      for (auto& param : params) {
        if (param.def.int_name == L"refraction") param.def.int_name = L"refraction_color";
      }
    }
    vray->SetSubTexmap(0, f.Bitmap(f.MapFile("glass.jpg", 300, 200)));
    const MaterialRecord* record = f.Resolve(vray, 0, c.visibility).material;
    EXPECT_EQ(record->opacity, c.opacity);
    ASSERT_EQ(f.records.textures.size(), 1u);
    EXPECT_EQ(f.records.textures[0].uri, c.uri);
  }
}

TEST(TextureExport, OnlyTheRequiredDiffuseSlotNameGivesATexture) {
  enum Kind { Standard, VRay, Other };
  struct Case {
    const char* what;
    Kind kind;
    int slot;                 // where the bitmap goes
    const wchar_t* slotName;  // nullptr: the kind's own name
    int slotCount;            // 0: the kind's own count
    bool textured;
  };
  const Case cases[] = {
      {"Standard", Standard, 1, nullptr, 0, true},
      {"Standard in another language", Standard, 1, L"Couleur diffuse", 0, false},
      {"Standard with a trailing space", Standard, 1, L"Diffuse Color ", 0, false},
      {"Standard, map in the wrong slot", Standard, 0, nullptr, 0, false},
      {"V-Ray", VRay, 0, nullptr, 0, true},
      {"V-Ray with a Standard name", VRay, 0, L"Diffuse Color", 0, false},
      {"V-Ray with only its diffuse slot", VRay, 0, L"Diffuse map", 1, false},
      {"other kind named like Standard", Other, 1, L"Diffuse Color", 2, true},
      {"other kind with another slot 1", Other, 1, L"Base Color", 2, false},
      {"other kind with one slot", Other, 1, L"Diffuse Color", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    std::unique_ptr<Mtl> made = c.kind == Standard ? NewDefaultStdMat(L"M")
                                : c.kind == VRay   ? NewVRayMtl(L"M")
                                                   : std::make_unique<Mtl>(Class_ID{0x1234, 0x5678}, L"M");
    Mtl* material = AddMaterial(f.host, std::move(made));
    if (c.slotCount > 0) material->slots.assign(static_cast<size_t>(c.slotCount), {L"Slot", nullptr});
    int named = c.kind == VRay ? 0 : 1;
    if (c.slotName != nullptr && named < material->NumSubTexmaps()) material->slots[named].name = c.slotName;
    if (c.slot < material->NumSubTexmaps()) material->SetSubTexmap(c.slot, f.Bitmap(f.MapFile("a.jpg", 8, 8)));

    const MaterialRecord* record = f.Resolve(material).material;
    EXPECT_EQ(!record->textureKey.empty(), c.textured);
    EXPECT_EQ(f.records.textures.size(), c.textured ? 1u : 0u);
    EXPECT_EQ(f.Materials()["M_0000"].isMember("uvtransform"), c.textured);
  }
}

TEST(TextureExport, OneBitmapFileUsedByTwoMaterialsIsOneEntryWithTwoUvTransforms) {
  Fixture f;
  f.host.mapFolders = {Utf8ToWide(f.folder.File("maps"))};
  std::wstring source = f.MapFile("shared.jpg", 300, 300);
  const MaterialRecord* first = f.Resolve(f.Standard(L"A", f.Bitmap(source, 0.25f, 2))).material;
  // The second names the file where it used to be; resolved, it is the same path. Its mask and
  // transparency would ask for a PNG, but the entry keeps the JPEG decided first.
  SolidColorTex* mask = AddTexmap(f.host, std::make_unique<SolidColorTex>(L"Mask", AColor{0.5f, 0.5f, 0.5f, 1}));
  const MaterialRecord* second =
      f.Resolve(f.Standard(L"B", f.Bitmap(L"D:\\old\\shared.jpg", 0.5f, 3), 0.5f, mask)).material;

  ASSERT_EQ(f.records.textures.size(), 1u);
  EXPECT_EQ(f.records.textures[0].uri, L"texture_0000.jpg");
  EXPECT_EQ(first->textureKey, L"texture_0000");
  EXPECT_EQ(second->textureKey, L"texture_0000");
  EXPECT_EQ(first->uvTransform[0], 0.25f);
  EXPECT_EQ(first->uvTransform[2], 2.0f);
  EXPECT_EQ(second->uvTransform[0], 0.5f);
  EXPECT_EQ(second->uvTransform[2], 3.0f);
  EXPECT_EQ(f.counters.texture, 1);
  Json::Value materials = f.Materials();
  EXPECT_EQ(materials["B_0001"]["uvtransform"][2].asDouble(), 3.0);

  // A different spelling of the same file is a different source path.
  f.Resolve(f.Standard(L"C", f.Bitmap(Utf8ToWide(f.folder.File("maps/../maps/shared.jpg")))));
  EXPECT_EQ(f.records.textures.size(), 2u);
}

TEST(TextureExport, ProceduralDiffuseIsRenderedAt1024ForEveryUse) {
  Fixture f;
  CheckerTex* checker =
      AddTexmap(f.host, std::make_unique<CheckerTex>(L"Checker", AColor{1, 0, 0, 1}, AColor{0, 0, 1, 1}, 2));
  const MaterialRecord* opaque = f.Resolve(f.Standard(L"Opaque", checker)).material;
  const MaterialRecord* glass = f.Resolve(f.Standard(L"Glass", checker, 0.5f)).material;

  ASSERT_EQ(f.records.textures.size(), 2u);
  const float unit[4] = {0, 0, 1, 1};
  for (const MaterialRecord* record : {opaque, glass}) {
    EXPECT_TRUE(std::equal(unit, unit + 4, record->uvTransform));
  }
  const TextureEntry& jpeg = f.records.textures[0];
  EXPECT_EQ(jpeg.uri, L"texture_0000.jpg");
  EXPECT_EQ(jpeg.packagePath, GetTempFolder() + L"texture_0000.jpg");
  EXPECT_EQ(jpeg.sourcePath, jpeg.packagePath);
  EXPECT_EQ(f.records.textures[1].uri, L"texture_0001.png");

  for (const TextureEntry& entry : f.records.textures) {
    std::optional<WrittenImage> written = ReadWritten(f.TempFile(entry.uri));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->image.width, 1024);
    EXPECT_EQ(written->image.height, 1024);
    // Red at (u, v) = (0, 0), the bottom-left square; blue top left.
    const uint8_t* bottomLeft = PixelAt(written->image, 100, 900);
    const uint8_t* topLeft = PixelAt(written->image, 100, 100);
    EXPECT_GT(bottomLeft[0], 240);
    EXPECT_LT(bottomLeft[2], 15);
    EXPECT_GT(topLeft[2], 240);
  }
  EXPECT_TRUE(IsPng(*ReadWritten(f.TempFile(L"texture_0001.png"))));
}

TEST(TextureExport, MaskRendersIntoTheAlphaOfAPng) {
  struct Case {
    const char* what;
    AColor bottom, top;  // of a gradient mask; equal colours give a plain mask
    uint8_t alphaTop, alphaBottom;
  };
  const Case cases[] = {
      {"white mask", {1, 1, 1, 1}, {1, 1, 1, 1}, 255, 255},
      {"black mask", {0, 0, 0, 1}, {0, 0, 0, 1}, 0, 0},
      {"gradient mask", {0, 0, 0, 1}, {1, 1, 1, 1}, 255, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    GradientTex* mask = AddTexmap(f.host, std::make_unique<GradientTex>(L"Mask", c.bottom, c.top));
    f.Resolve(f.Standard(L"M", f.Bitmap(f.MapFile("leaf.jpg", 256, 128)), 1, mask));
    ASSERT_EQ(f.records.textures.size(), 1u);
    std::optional<WrittenImage> written = ReadWritten(f.TempFile(L"texture_0000.png"));
    ASSERT_TRUE(written);
    ASSERT_TRUE(IsPng(*written));
    const RgbaImage& image = written->image;
    ASSERT_EQ(image.width, 256);
    ASSERT_EQ(image.height, 128);
    // The top row is nearly v = 1, the bottom row nearly v = 0; the colours stay as they were.
    EXPECT_NEAR(PixelAt(image, 0, 0)[3], c.alphaTop, 1);
    EXPECT_NEAR(PixelAt(image, 255, 127)[3], c.alphaBottom, 1);
    EXPECT_NEAR(PixelAt(image, 255, 127)[0], 255, 6);
    EXPECT_NEAR(PixelAt(image, 255, 127)[2], 64, 6);
    if (c.alphaTop == c.alphaBottom) {
      for (size_t i = 3; i < image.pixels.size(); i += 4) ASSERT_EQ(image.pixels[i], c.alphaTop);
    }
  }
}

// A panorama leaves the host's pngio at 24 bits without alpha; a mask written afterwards keeps its
// alpha all the same, and pngio stays as the panorama left it.
TEST(TextureExport, MaskKeepsItsAlphaWhateverPngioSays) {
  Fixture f;
  const PngOutputSettings saved = ThePngIo();
  ThePngIo() = PngOutputSettings{L"true24", false, false};
  GradientTex* mask = AddTexmap(f.host, std::make_unique<GradientTex>(L"Mask", AColor{0, 0, 0, 1}, AColor{1, 1, 1, 1}));
  f.Resolve(f.Standard(L"M", f.Bitmap(f.MapFile("leaf.jpg", 256, 128)), 1, mask));
  EXPECT_FALSE(ThePngIo().alpha);
  ThePngIo() = saved;
  std::optional<WrittenImage> written = ReadWritten(f.TempFile(L"texture_0000.png"));
  ASSERT_TRUE(written);
  EXPECT_NEAR(PixelAt(written->image, 0, 0)[3], 255, 1);
  EXPECT_NEAR(PixelAt(written->image, 255, 127)[3], 0, 1);
}

TEST(TextureExport, BitmapMaskUsesTheGreyLevelsOfItsImage) {
  Fixture f;
  // Left half black, right half white.
  RgbaImage halves{4, 4, PixelBytes(4 * 4 * 4, 255)};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 2; ++x) std::fill_n(&halves.pixels[(size_t(y) * 4 + x) * 4], 3, uint8_t(0));
  }
  BitmapTex* mask = f.Bitmap(f.MapFile("halves.png", 4, 4, &halves));
  f.Resolve(f.Standard(L"M", f.Bitmap(f.MapFile("leaf.png", 64, 64)), 1, mask));
  std::optional<WrittenImage> written = ReadWritten(f.TempFile(L"texture_0000.png"));
  ASSERT_TRUE(written);
  EXPECT_EQ(PixelAt(written->image, 10, 30)[3], 0);
  EXPECT_EQ(PixelAt(written->image, 50, 30)[3], 255);
}

TEST(TextureExport, MissingOrBrokenBitmapFilesDoNotStopTheExport) {
  Fixture f;
  std::string broken = f.folder.File("maps/broken.tga");
  std::ofstream(broken, std::ios::binary) << "\x89PNG\r\n\x1a\n and nothing more";
  // A missing ".jpg" is "unchanged" at size 0 x 0: the entry names the file that is not there.
  const MaterialRecord* missing = f.Resolve(f.Standard(L"Missing", f.Bitmap(L"/nowhere/gone.jpg"))).material;
  // Re-encoding an image of size 0 writes nothing.
  const MaterialRecord* corrupt = f.Resolve(f.Standard(L"Corrupt", f.Bitmap(Utf8ToWide(broken)))).material;
  const MaterialRecord* fine = f.Resolve(f.Standard(L"Fine", f.Bitmap(f.MapFile("ok.jpg", 30, 30)))).material;

  EXPECT_EQ(missing->textureKey, L"texture_0000");
  EXPECT_EQ(corrupt->textureKey, L"texture_0001");
  EXPECT_EQ(fine->textureKey, L"texture_0002");
  ASSERT_EQ(f.records.textures.size(), 3u);
  EXPECT_EQ(f.records.textures[0].uri, L"texture_0000.jpg");
  EXPECT_EQ(f.records.textures[0].packagePath, L"/nowhere/gone.jpg");
  EXPECT_EQ(f.records.textures[1].uri, L"texture_0001.jpg");
  EXPECT_FALSE(f.folder.Exists("texture_0001.jpg"));
  std::optional<WrittenImage> written = ReadWritten(f.TempFile(L"texture_0002.jpg"));
  ASSERT_TRUE(written);
  EXPECT_EQ(written->image.width, 32);
}

TEST(TexturePackaging, PowersOfTwo) {
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 0},     {1, 1},     {2, 2},       {3, 4},
                                                 {255, 256}, {256, 256}, {1000, 1024}, {32769, 65536}};
  for (auto [size, power] : cases) EXPECT_EQ(PowerOfTwoAtLeast(size), power) << size;
}

}  // namespace
