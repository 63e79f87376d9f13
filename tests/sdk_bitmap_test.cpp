// The host stand-in's bitmaps: image files, the bitmap manager, scaled copies, pixel access,
// procedural textures and the resolution of map file names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "base/files.h"
#include "base/text.h"
#include "host/bitmap/oiio_images.h"
#include "image_writers.h"
#include "sdk/asset_paths.h"
#include "sdk/bitmap.h"
#include "sdk/host.h"
#include "sdk/image_files.h"
#include "test_folder.h"

namespace {

// An image whose pixels all differ: red by column, green by row, blue and alpha mixed.
RgbaImage Pattern(int width, int height) {
  RgbaImage image{width, height, PixelBytes(size_t(width) * height * 4)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &image.pixels[(size_t(y) * width + x) * 4];
      p[0] = static_cast<uint8_t>(x * 255 / std::max(width - 1, 1));
      p[1] = static_cast<uint8_t>(y * 255 / std::max(height - 1, 1));
      p[2] = static_cast<uint8_t>((x + y) * 255 / std::max(width + height - 2, 1));
      p[3] = static_cast<uint8_t>(255 - (x * 3 + y) % 256);
    }
  }
  return image;
}

bool Write(const std::string& path, const RgbaImage& image) {
  return WriteImageFile(Utf8ToWide(path), image.width, image.height, image.pixels.data());
}

bool Load(const std::string& path, RgbaImage& image) { return LoadImageFile(Utf8ToWide(path), image); }

std::string Magic(const std::string& path) { return ReadBytes(path).substr(0, 4); }
const std::string kPngMagic = "\x89PNG";
const std::string kJpegMagic = "\xFF\xD8\xFF";

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The host of one test, installed as the process's host interface.
struct HostFixture {
  Interface host;
  HostFixture() { SetCOREInterface(&host); }
  ~HostFixture() { SetCOREInterface(nullptr); }
};

TEST(ImageFiles, PngKeepsEveryPixelAndItsAlpha) {
  TestFolder folder;
  RgbaImage original = Pattern(37, 21);
  ASSERT_TRUE(Write(folder.File("a.png"), original));
  RgbaImage loaded;
  ASSERT_TRUE(Load(folder.File("a.png"), loaded));
  EXPECT_EQ(loaded.width, 37);
  EXPECT_EQ(loaded.height, 21);
  EXPECT_EQ(loaded.pixels, original.pixels);
}

// Each combination of the PNG settings: the header says what was asked, and every colour comes
// back (without alpha the image loads opaque).
TEST(ImageFiles, PngFollowsItsAlphaAndInterlaceSettings) {
  struct Case {
    bool alpha, interlaced;
    int colourType;  // 6 RGBA, 2 RGB
  };
  const Case cases[] = {{true, false, 6}, {false, false, 2}, {true, true, 6}, {false, true, 2}};
  TestFolder folder;
  const RgbaImage original = Pattern(37, 21);
  for (const Case& c : cases) {
    const std::string path = folder.File("settings.png");
    ASSERT_TRUE(WriteImageFile(Utf8ToWide(path), original.width, original.height, original.pixels.data(),
                               PngOutputSettings{L"true24", c.interlaced, c.alpha}));
    const std::string bytes = ReadBytes(path);
    ASSERT_GT(bytes.size(), 29u);
    EXPECT_EQ(bytes[25], c.colourType) << c.alpha << c.interlaced;
    EXPECT_EQ(bytes[28], c.interlaced ? 1 : 0) << c.alpha << c.interlaced;
    RgbaImage loaded;
    ASSERT_TRUE(Load(path, loaded));
    for (size_t i = 0; i < original.pixels.size(); ++i) {
      const uint8_t expected = i % 4 == 3 && !c.alpha ? 255 : original.pixels[i];
      ASSERT_EQ(loaded.pixels[i], expected) << "byte " << i << " alpha " << c.alpha << " interlaced " << c.interlaced;
    }
  }
}

// A bitmap writes PNG files by the host's PNG settings at the time of writing.
TEST(Bitmap, WritesPngByTheHostsPngSettings) {
  TestFolder folder;
  BitmapInfo info;
  info.SetType(BMM_TRUE_32);
  info.SetWidth(4);
  info.SetHeight(3);
  info.SetName(Utf8ToWide(folder.File("out.png")));
  Bitmap* image = TheManager->Create(&info);
  ASSERT_NE(image, nullptr);
  const PngOutputSettings saved = ThePngIo();
  EXPECT_TRUE(saved.alpha) << "new hosts write alpha";
  EXPECT_FALSE(saved.interlaced);
  for (bool alpha : {true, false}) {
    ThePngIo().alpha = alpha;
    ASSERT_EQ(image->OpenOutput(&info), BMMRES_SUCCESS);
    ASSERT_EQ(image->Write(&info), BMMRES_SUCCESS);
    image->Close(&info);
    EXPECT_EQ(ReadBytes(folder.File("out.png"))[25], alpha ? 6 : 2);
  }
  ThePngIo() = saved;
  image->DeleteThis();
}

TEST(ImageFiles, JpegKeepsTheColoursCloselyAndLoadsOpaque) {
  TestFolder folder;
  RgbaImage original = Pattern(64, 48);
  ASSERT_TRUE(Write(folder.File("a.jpg"), original));
  RgbaImage loaded;
  ASSERT_TRUE(Load(folder.File("a.jpg"), loaded));
  ASSERT_EQ(loaded.width, 64);
  ASSERT_EQ(loaded.height, 48);
  int worst = 0;
  for (size_t i = 0; i < loaded.pixels.size(); i += 4) {
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(loaded.pixels[i + c] - original.pixels[i + c]));
    ASSERT_EQ(loaded.pixels[i + 3], 255);
  }
  EXPECT_LE(worst, 40);
}

TEST(ImageFiles, TheExtensionPicksTheWriter) {
  struct Case {
    const char* name;
    const std::string* magic;  // nullptr: nothing is written
  };
  const Case cases[] = {{"a.png", &kPngMagic},   {"b.PNG", &kPngMagic},  {"c.jpg", &kJpegMagic},
                        {"d.JPEG", &kJpegMagic}, {"e.jpe", &kJpegMagic}, {"f.tga", nullptr},
                        {"g", nullptr},          {"h.png.bmp", nullptr}, {"dir.png/i", nullptr}};
  TestFolder folder;
  RgbaImage image = Pattern(8, 8);
  for (const Case& c : cases) {
    std::string path = folder.File(c.name);
    EXPECT_EQ(Write(path, image), c.magic != nullptr) << c.name;
    if (c.magic != nullptr) {
      EXPECT_EQ(Magic(path).substr(0, c.magic->size()), *c.magic) << c.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
    }
  }
  EXPECT_FALSE(WriteImageFile(Utf8ToWide(folder.File("empty.png")), 0, 4, image.pixels.data()));
  EXPECT_FALSE(Write(folder.File("missing-folder/a.png"), image));
}

// Corrupt input of every kind loads as no image; truncations cover every reader state. A PNG
// cut only in its closing chunk still holds every row with its checksums and loads whole.
TEST(ImageFiles, CorruptOrTruncatedFilesLoadAsNoImage) {
  TestFolder folder;
  RgbaImage image = Pattern(12, 10);
  ASSERT_TRUE(Write(folder.File("good.png"), image));
  ASSERT_TRUE(Write(folder.File("good.jpg"), image));
  const std::string path = folder.File("bad");
  for (const char* good : {"good.png", "good.jpg"}) {
    const std::string bytes = ReadBytes(folder.File(good));
    const size_t closing = bytes.find("IEND");
    const size_t lastNeeded = closing != std::string::npos ? closing - 4 : bytes.size();
    for (size_t length = 0; length < lastNeeded; ++length) {
      WriteFile(path, bytes.substr(0, length));
      RgbaImage loaded;
      ASSERT_FALSE(Load(path, loaded)) << good << " cut to " << length << " bytes";
      ASSERT_EQ(loaded.width, 0);
      ASSERT_TRUE(loaded.pixels.empty());
    }
  }
  // A flipped byte in the PNG's image data fails its checksum.
  std::string png = ReadBytes(folder.File("good.png"));
  size_t data = png.find("IDAT");
  ASSERT_NE(data, std::string::npos);
  png[data + 8] = static_cast<char>(png[data + 8] ^ 0x5A);
  WriteFile(path, png);
  RgbaImage loaded;
  EXPECT_FALSE(Load(path, loaded));
  // Neither signature, a folder, nothing at all.
  WriteFile(path, std::string(64, 'x'));
  EXPECT_FALSE(Load(path, loaded));
  EXPECT_FALSE(Load(folder.File(""), loaded));
  EXPECT_FALSE(Load(folder.File("none.png"), loaded));
}

// A test image of 5 x 4 pixels whose channels differ from pixel to pixel. Integer formats get
// steps of 1/255, which every depth keeps exactly; float formats get values from 0 to 4 that
// Radiance's shared exponent also keeps exactly. Alpha runs 0, 1/3, 2/3, 1.
TestImage SampleImage(int channels, bool floatRange) {
  static const float kIntegerSteps[] = {0, 17, 51, 85, 119, 170, 221, 255};
  static const float kFloatSteps[] = {0, 0.03125f, 0.125f, 0.25f, 0.5f, 1, 2, 4};
  TestImage image{5, 4, channels, {}};
  const bool alpha = channels == 2 || channels == 4;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const int step = (x * 3 + y * 5 + c * 2) % 8;
        if (alpha && c == channels - 1) {
          image.samples.push_back(float((x + y) % 4) / 3.0f);
        } else {
          image.samples.push_back(floatRange ? kFloatSteps[step] : kIntegerSteps[step] / 255.0f);
        }
      }
    }
  }
  return image;
}

// OpenEXR files hold colour premultiplied by alpha.
TestImage Premultiplied(TestImage image) {
  for (size_t i = 0; i < image.samples.size(); i += image.channels) {
    for (int c = 0; c + 1 < image.channels; ++c) image.samples[i + c] *= image.samples[i + image.channels - 1];
  }
  return image;
}

struct FormatCase {
  const char* file;
  int channels;
  TestImageOptions options;
  int tolerance;  // in bytes, for what the format's own coding loses
  // Premultiplied (EXR) or matted (PSD) colour has no colour where alpha is 0.
  bool colourLostWithoutAlpha;
};

const FormatCase kFormatCases[] = {
    {"rgba.tga", 4, {}, 0, false},
    {"rgb run-length.tga", 3, {SampleType::UInt8, "rle", 0}, 0, false},
    {"rgba.bmp", 4, {}, 0, false},
    {"rgb.bmp", 3, {}, 0, false},
    {"rgba 16 bits.tif", 4, {SampleType::UInt16, "", 0}, 0, false},
    {"grey.tif", 1, {}, 0, false},
    {"grey and alpha 16 bits tiled.tif", 2, {SampleType::UInt16, "", 16}, 0, false},
    // OpenImageIO's GIF writer keeps no transparency.
    {"rgb.gif", 3, {}, 0, false},
    {"rgba.psd", 4, {}, 2, true},
    {"rgb.psd", 3, {}, 0, false},
    {"rgba.dds", 4, {}, 0, false},
    {"rgb.dds", 3, {}, 0, false},
    {"rgb float.hdr", 3, {SampleType::Float, "", 0}, 0, false},
    {"rgba float.exr", 4, {SampleType::Float, "", 0}, 1, true},
    {"rgba half.exr", 4, {SampleType::Half, "", 0}, 1, true},
    {"rgba half tiled.exr", 4, {SampleType::Half, "", 4}, 1, true},
    {"grey float.exr", 1, {SampleType::Float, "", 0}, 0, false},
};

bool IsFloat(SampleType type) { return type == SampleType::Float || type == SampleType::Half; }

// Writes the case's sample image; the path written.
std::string WriteFormatCase(const TestFolder& folder, const FormatCase& c) {
  const bool floatRange = IsFloat(c.options.type);
  TestImage image = SampleImage(c.channels, floatRange);
  if (floatRange && (c.channels == 2 || c.channels == 4)) image = Premultiplied(image);
  const std::string path = folder.File(c.file);
  std::string error;
  EXPECT_TRUE(WriteTestImage(path, image, c.options, &error)) << c.file << ": " << error;
  return path;
}

// Every pixel of each format, against the samples it was written from: integer samples round to
// bytes, float ones (HDR, EXR) are tone-mapped, grey spreads to red, green and blue, alpha stays
// straight, and an image without alpha is opaque.
TEST(ImageFiles, EveryReadFormatGivesItsPixelsWithAlpha) {
  TestFolder folder;
  for (const FormatCase& c : kFormatCases) {
    SCOPED_TRACE(c.file);
    const std::string path = WriteFormatCase(folder, c);
    RgbaImage loaded;
    ASSERT_TRUE(Load(path, loaded));
    ASSERT_EQ(loaded.width, 5);
    ASSERT_EQ(loaded.height, 4);
    const TestImage expected = SampleImage(c.channels, IsFloat(c.options.type));
    const bool hasAlpha = c.channels == 2 || c.channels == 4;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 5; ++x) {
        const uint8_t* pixel = &loaded.pixels[(size_t(y) * 5 + x) * 4];
        const int alpha = hasAlpha ? int(std::lround(expected.At(x, y, c.channels - 1) * 255)) : 255;
        ASSERT_EQ(pixel[3], alpha) << "alpha at " << x << ", " << y;
        if (alpha == 0 && c.colourLostWithoutAlpha) continue;
        for (int channel = 0; channel < 3; ++channel) {
          const float value = expected.At(x, y, c.channels <= 2 ? 0 : channel);
          const int byte = IsFloat(c.options.type) ? ToneMappedByte(value) : int(std::lround(value * 255));
          ASSERT_NEAR(pixel[channel], byte, c.tolerance) << "channel " << channel << " at " << x << ", " << y;
        }
      }
    }
  }
}

// sRGB's curve, clamped: the bytes of 18 % grey, of half light and of values past white.
TEST(ImageFiles, FloatImagesAreToneMappedBySrgbAndClamped) {
  const std::pair<float, int> cases[] = {
      {0.0f, 0},   {-1.0f, 0},  {std::numeric_limits<float>::quiet_NaN(), 0},  {0.001f, 3}, {0.18f, 118}, {0.5f, 188},
      {1.0f, 255}, {4.0f, 255}, {std::numeric_limits<float>::infinity(), 255},
  };
  for (auto [linear, byte] : cases) EXPECT_EQ(ToneMappedByte(linear), byte) << linear;
}

// Every cut of each format's file is refused, or, where only bytes the image does not need are
// gone (a TGA's extension area and footer, a GIF's trailer), read with the whole file's pixels:
// never with made-up ones.
TEST(ImageFiles, TruncatedFilesOfEveryReadFormatAreRefused) {
  TestFolder folder;
  for (const FormatCase& c : kFormatCases) {
    SCOPED_TRACE(c.file);
    const std::string whole = WriteFormatCase(folder, c);
    RgbaImage expected;
    ASSERT_TRUE(Load(whole, expected));
    const std::string bytes = ReadBytes(whole);
    const std::string path = folder.File(std::string("cut ") + c.file);
    size_t firstRead = bytes.size();
    for (size_t length = 0; length < bytes.size(); ++length) {
      WriteFile(path, bytes.substr(0, length));
      RgbaImage loaded;
      if (!Load(path, loaded)) {
        ASSERT_TRUE(loaded.pixels.empty());
        continue;
      }
      firstRead = std::min(firstRead, length);
      ASSERT_EQ(loaded.pixels, expected.pixels) << "cut to " << length << " of " << bytes.size() << " bytes";
    }
    // The pixels themselves are never optional: at most a format's closing bytes are.
    EXPECT_GE(firstRead, bytes.size() / 8) << "first read at " << firstRead;
  }
}

// Headers that promise more pixels than the bound (or a side past the host's 16-bit sizes), or
// bytes that are no image behind a format's signature: refused before anything is allocated for
// them, whatever the reader.
TEST(ImageFiles, CorruptHeadersOfTheReadFormatsAreRefused) {
  struct Case {
    const char* name;      // also the file's name: its extension is what the loader sees
    const char* goodFile;  // a file of kFormatCases, changed at offset; nullptr: bytes alone
    size_t offset;
    std::string bytes;
  };
  const Case cases[] = {
      {"65535 x 65535.tga", "rgba.tga", 12, std::string("\xFF\xFF\xFF\xFF", 4)},
      {"13 bits a pixel.tga", "rgba.tga", 16, std::string("\x0D", 1)},
      {"70000 wide.bmp", "rgb.bmp", 18, std::string("\x70\x11\x01\x00", 4)},
      {"no rows.bmp", "rgb.bmp", 22, std::string("\0\0\0\0", 4)},
      {"65535 x 65535.dds", "rgba.dds", 12, std::string("\xFF\xFF\0\0\xFF\xFF\0\0", 8)},
      {"30000 x 30000.psd", "rgb.psd", 14, std::string("\0\0\x75\x30\0\0\x75\x30", 8)},
      {"200 channels.psd", "rgb.psd", 12, std::string("\0\xC8", 2)},
      // Fewer channels than RGB has: the reader would read rows it never allocated.
      {"RGB of one channel.psd", "rgb.psd", 12, std::string("\0\x01", 2)},
      // A layer channel of 2 GiB in a file of a few hundred bytes: the reader would allocate it.
      {"a layer channel of 2 GiB.psd", "rgba.psd", 64, std::string("\x7F\xFF\xFF\xFF", 4)},
      {"1000 layers with one record.psd", "rgba.psd", 42, std::string("\x03\xE8", 2)},
      {"65535 x 65535.hdr", nullptr, 0, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 65535 +X 65535\n"},
      {"noise.tif", nullptr, 0, std::string("II*\0", 4) + std::string(200, '\x7F')},
      {"noise.exr", nullptr, 0, std::string("v/1\x01\x02\0\0\0", 8) + std::string(200, 'x')},
      {"noise.gif", nullptr, 0, "GIF89a" + std::string(200, '\xFF')},
      {"text.tga", nullptr, 0, "no image here, only a name that says TGA"},
  };
  TestFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.bytes;
    if (c.goodFile != nullptr) {
      const FormatCase* good = nullptr;
      for (const FormatCase& f : kFormatCases) {
        if (std::string(f.file) == c.goodFile) good = &f;
      }
      ASSERT_NE(good, nullptr);
      bytes = ReadBytes(WriteFormatCase(folder, *good));
      bytes.replace(c.offset, c.bytes.size(), c.bytes);
    }
    WriteFile(folder.File(c.name), bytes);
    RgbaImage loaded;
    EXPECT_FALSE(Load(folder.File(c.name), loaded));
    EXPECT_TRUE(loaded.pixels.empty());
  }
}

// A bitmap path may name anything; only regular files are read. A FIFO with no writer would block
// the export in open() for ever, a device would stream without end: each is an unreadable bitmap
// at once. A link to a good image is still read.
TEST(ImageFiles, OnlyRegularFilesAreRead) {
  TestFolder folder;
  ASSERT_TRUE(Write(folder.File("good.png"), Pattern(8, 8)));
  ASSERT_EQ(mkfifo(folder.File("fifo.png").c_str(), 0600), 0);
  std::filesystem::create_directory(folder.File("folder.png"));
  std::filesystem::create_symlink(folder.File("good.png"), folder.File("link.png"));
  std::filesystem::create_symlink(folder.File("fifo.png"), folder.File("link-to-fifo.png"));
  struct Case {
    std::string path;
    bool loads;
  } cases[] = {
      {folder.File("good.png"), true},
      {folder.File("link.png"), true},
      {folder.File("fifo.png"), false},
      {folder.File("link-to-fifo.png"), false},
      {folder.File("folder.png"), false},
      {"/dev/zero", false},
      {"/dev/null", false},
  };
  for (const Case& c : cases) {
    RgbaImage loaded;
    EXPECT_EQ(Load(c.path, loaded), c.loads) << c.path;
    FILE* file = OpenFile(Utf8ToWide(c.path), "rb");
    EXPECT_EQ(file != nullptr, c.loads) << c.path;
    if (file != nullptr) std::fclose(file);
  }
  // Writing is not restricted: the temporary folder's files are made through the same call.
  FILE* written = OpenFile(Utf8ToWide(folder.File("new.bin")), "wb");
  ASSERT_NE(written, nullptr);
  std::fclose(written);
}

TEST(BitmapManager, LoadsFilesAndCreatesImagesOfValidDescriptions) {
  TestFolder folder;
  ASSERT_TRUE(Write(folder.File("a.png"), Pattern(30, 20)));
  BitmapInfo info;
  info.SetName(Utf8ToWide(folder.File("a.png")));
  BMMRES status = -1;
  Bitmap* loaded = TheManager->Load(&info, &status);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(status, BMMRES_SUCCESS);
  EXPECT_EQ(loaded->Width(), 30);
  EXPECT_EQ(info.Width(), 30);
  EXPECT_EQ(info.Height(), 20);
  EXPECT_EQ(info.Type(), BMM_TRUE_32);
  loaded->DeleteThis();

  WriteFile(folder.File("broken.jpg"), "\xFF\xD8\xFF\xE0 not really");
  info.SetName(Utf8ToWide(folder.File("broken.jpg")));
  EXPECT_EQ(TheManager->Load(&info, &status), nullptr);
  EXPECT_NE(status, BMMRES_SUCCESS);

  struct Case {
    int type, width, height;
    bool made;
  };
  const Case cases[] = {{BMM_TRUE_32, 4, 2, true},  {BMM_GRAY_16, 4, 2, true},  {BMM_TRUE_32, 0, 2, false},
                        {BMM_GRAY_16, 4, 0, false}, {BMM_NO_TYPE, 4, 2, false}, {5, 4, 2, false}};
  for (const Case& c : cases) {
    BitmapInfo description;
    description.SetType(c.type);
    description.SetWidth(static_cast<uint16_t>(c.width));
    description.SetHeight(static_cast<uint16_t>(c.height));
    Bitmap* made = TheManager->Create(&description);
    EXPECT_EQ(made != nullptr, c.made) << c.type << " " << c.width << "x" << c.height;
    if (made == nullptr) continue;
    EXPECT_EQ(made->Storage()->Width(), c.width);
    BMM_Color_fl pixel{1, 1, 1, 1};
    made->GetPixels(3, 1, 1, &pixel);
    EXPECT_EQ(pixel.r, 0.0f);
    made->DeleteThis();
  }
}

Bitmap* NewImage(int type, int width, int height) {
  BitmapInfo info;
  info.SetType(type);
  info.SetWidth(static_cast<uint16_t>(width));
  info.SetHeight(static_cast<uint16_t>(height));
  return TheManager->Create(&info);
}

TEST(Bitmap, PixelsConvertBetweenFloatsBytesAndGreyLevels) {
  Bitmap* colour = NewImage(BMM_TRUE_32, 3, 2);
  BMM_Color_fl run[3] = {{1, 0, 0.5f, 1}, {2, -1, 0.25f, 0}, {0.2f, 0.4f, 0.6f, 0.8f}};
  EXPECT_EQ(colour->PutPixels(0, 1, 3, run), 1);
  BMM_Color_fl back[3];
  EXPECT_EQ(colour->GetPixels(0, 1, 3, back), 1);
  EXPECT_EQ(back[0].b, 128 / 255.0f);
  EXPECT_EQ(back[1].r, 1.0f);  // clamped
  EXPECT_EQ(back[1].g, 0.0f);
  EXPECT_EQ(back[2].a, 204 / 255.0f);
  // Runs past the row's end are cut; outside the image nothing is touched.
  EXPECT_EQ(colour->GetPixels(2, 1, 2, back), 0);
  EXPECT_EQ(back[0].r, 51 / 255.0f);
  EXPECT_EQ(colour->PutPixels(3, 0, 1, run), 0);
  EXPECT_EQ(colour->PutPixels(0, -1, 1, run), 0);

  Bitmap* grey = NewImage(BMM_GRAY_16, 2, 1);
  BMM_Color_fl whiteAndGreen[2] = {{1, 1, 1, 1}, {0, 1, 0, 1}};
  grey->PutPixels(0, 0, 2, whiteAndGreen);
  float levels[2];
  EXPECT_EQ(grey->GetGrayPixels(0, 0, 2, levels), 1);
  EXPECT_EQ(levels[0], 1.0f);
  EXPECT_NEAR(levels[1], 0.587f, 1e-4);
  BMM_Color_fl asColour;
  grey->GetPixels(0, 0, 1, &asColour);
  EXPECT_EQ(asColour.g, 1.0f);
  EXPECT_EQ(asColour.a, 1.0f);
  colour->DeleteThis();
  grey->DeleteThis();
}

TEST(Bitmap, ScaledCopyResizesToTheTargetAndSameSizeCopiesExactly) {
  // Left half red, right half blue, 8 x 4; scaled to 16 x 2.
  Bitmap* source = NewImage(BMM_TRUE_32, 8, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      BMM_Color_fl c = x < 4 ? BMM_Color_fl{1, 0, 0, 1} : BMM_Color_fl{0, 0, 1, 1};
      source->PutPixels(x, y, 1, &c);
    }
  }
  Bitmap* wide = NewImage(BMM_TRUE_32, 16, 2);
  ASSERT_EQ(wide->CopyImage(source, COPY_IMAGE_RESIZE_LO_QUALITY, BMM_Color_fl{}), 1);
  BMM_Color_fl left, right;
  wide->GetPixels(1, 1, 1, &left);
  wide->GetPixels(14, 0, 1, &right);
  EXPECT_GT(left.r, 0.95f);
  EXPECT_LT(left.b, 0.05f);
  EXPECT_GT(right.b, 0.95f);
  EXPECT_EQ(right.a, 1.0f);

  Bitmap* same = NewImage(BMM_TRUE_32, 8, 4);
  ASSERT_EQ(same->CopyImage(source, COPY_IMAGE_RESIZE_LO_QUALITY, BMM_Color_fl{}), 1);
  EXPECT_EQ(same->Storage()->rgba, source->Storage()->rgba);

  // Into a grey image the copy keeps each pixel's luminance.
  Bitmap* grey = NewImage(BMM_GRAY_16, 4, 2);
  ASSERT_EQ(grey->CopyImage(source, COPY_IMAGE_RESIZE_LO_QUALITY, BMM_Color_fl{}), 1);
  float level;
  grey->GetGrayPixels(0, 0, 1, &level);
  EXPECT_NEAR(level, 0.299f, 0.02f);

  EXPECT_EQ(wide->CopyImage(nullptr, COPY_IMAGE_RESIZE_LO_QUALITY, BMM_Color_fl{}), 0);
  EXPECT_EQ(wide->CopyImage(source, 7, BMM_Color_fl{}), 0);
  for (Bitmap* bm : {source, wide, same, grey}) bm->DeleteThis();
}

TEST(Bitmap, WritesOneFrameToTheFileItsDescriptionNames) {
  TestFolder folder;
  Bitmap* image = NewImage(BMM_TRUE_32, 4, 4);
  BMM_Color_fl half{0.2f, 0.4f, 0.6f, 0.5f};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) image->PutPixels(x, y, 1, &half);
  }
  BitmapInfo info;
  info.SetName(Utf8ToWide(folder.File("out.png")));
  EXPECT_EQ(image->Write(&info), BMMRES_ERRORTAKENCARE);  // not opened
  ASSERT_EQ(image->OpenOutput(&info), BMMRES_SUCCESS);
  ASSERT_EQ(image->Write(&info, BMM_SINGLEFRAME), BMMRES_SUCCESS);
  image->Close(&info);
  RgbaImage loaded;
  ASSERT_TRUE(Load(folder.File("out.png"), loaded));
  EXPECT_EQ(loaded.pixels[3], 128);
  EXPECT_EQ(loaded.pixels[1], 102);

  info.SetName(Utf8ToWide(folder.File("out.bmp")));
  EXPECT_NE(image->OpenOutput(&info), BMMRES_SUCCESS);
  image->DeleteThis();
}

// Renders a texture into a fresh image of the given type and size; the caller deletes it.
Bitmap* Rendered(Texmap& map, int type, int width, int height) {
  Bitmap* image = NewImage(type, width, height);
  map.RenderBitmap(0, image, 1.0f, false);
  return image;
}

BMM_Color_fl PixelAt(Bitmap* image, int x, int y) {
  BMM_Color_fl c;
  image->GetPixels(x, y, 1, &c);
  return c;
}

TEST(ProceduralTextures, DrawTheirUnitSquareWithVUpwards) {
  SolidColorTex solid(L"Solid", AColor{0.2f, 0.6f, 1.0f, 1});
  Bitmap* image = Rendered(solid, BMM_TRUE_32, 3, 3);
  EXPECT_EQ(PixelAt(image, 2, 2).g, 153 / 255.0f);
  image->DeleteThis();

  // 2 x 2 squares on 4 x 4 pixels: colour 1 at (u, v) = (0, 0), the bottom-left corner.
  CheckerTex checker(L"Checker", AColor{1, 1, 1, 1}, AColor{0, 0, 0, 1}, 2);
  image = Rendered(checker, BMM_TRUE_32, 4, 4);
  EXPECT_EQ(PixelAt(image, 0, 3).r, 1.0f);
  EXPECT_EQ(PixelAt(image, 1, 2).r, 1.0f);
  EXPECT_EQ(PixelAt(image, 2, 3).r, 0.0f);
  EXPECT_EQ(PixelAt(image, 0, 0).r, 0.0f);
  EXPECT_EQ(PixelAt(image, 3, 0).r, 1.0f);
  image->DeleteThis();

  // Into a grey image, as a mask is rendered: black at the bottom, white at the top.
  GradientTex gradient(L"Gradient", AColor{0, 0, 0, 1}, AColor{1, 1, 1, 1});
  Bitmap* grey = Rendered(gradient, BMM_GRAY_16, 2, 4);
  float top, bottom;
  grey->GetGrayPixels(1, 0, 1, &top);
  grey->GetGrayPixels(1, 3, 1, &bottom);
  EXPECT_NEAR(top, 0.875f, 1e-4);
  EXPECT_NEAR(bottom, 0.125f, 1e-4);
  grey->DeleteThis();
}

TEST(BitmapTexture, LoadsItsImageOnceFromTheResolvedPath) {
  TestFolder folder;
  HostFixture fixture;
  fixture.host.mapFolders = {Utf8ToWide(folder.File(""))};
  ASSERT_TRUE(Write(folder.File("wood.png"), Pattern(6, 4)));

  BitmapTex moved;
  moved.SetMapName(L"C:\\Old Project\\maps\\wood.png");
  moved.GetTheUVGen()->uTiling = 2;
  ASSERT_NE(moved.GetBitmap(0), nullptr);
  EXPECT_EQ(moved.GetBitmap(0)->Width(), 6);
  EXPECT_EQ(moved.GetMapName(), L"C:\\Old Project\\maps\\wood.png");
  // Tiled twice in U: the right half of a render repeats the left half.
  Bitmap* image = Rendered(moved, BMM_TRUE_32, 12, 4);
  EXPECT_EQ(PixelAt(image, 1, 2).r, PixelAt(image, 7, 2).r);
  EXPECT_EQ(PixelAt(image, 0, 0).g, 0.0f);  // image row 0 at the top
  image->DeleteThis();

  WriteFile(folder.File("broken.png"), "\x89PNG\r\n\x1a\n truncated");
  for (const char* name : {"broken.png", "nowhere.jpg"}) {
    BitmapTex texture;
    texture.SetMapName(Utf8ToWide(folder.File(name)));
    EXPECT_EQ(texture.GetBitmap(0), nullptr) << name;
  }
}

TEST(FileResolution, FindsTheFileAsGivenThenBesideTheSceneThenInTheMapFolders) {
  TestFolder folder;
  HostFixture fixture;
  std::filesystem::create_directories(folder.File("scene"));
  std::filesystem::create_directories(folder.File("maps1"));
  std::filesystem::create_directories(folder.File("maps2"));
  for (const char* file : {"here.png", "scene/beside.png", "maps1/first.png", "maps2/first.png", "maps2/second.png",
                           "scene/both.png", "maps1/both.png"}) {
    WriteFile(folder.File(file), "x");
  }
  fixture.host.currentFilePath = Utf8ToWide(folder.File("scene/Studio.max"));
  fixture.host.mapFolders = {Utf8ToWide(folder.File("maps1")), Utf8ToWide(folder.File("maps2/"))};

  struct Case {
    std::string given;
    std::string found;  // empty: not found, the path stays as given
  };
  const Case cases[] = {
      {folder.File("here.png"), folder.File("here.png")},
      {"D:\\work\\beside.png", folder.File("scene/beside.png")},
      {"/elsewhere/first.png", folder.File("maps1/first.png")},
      {"second.png", folder.File("maps2/second.png")},
      {"C:\\x\\both.png", folder.File("scene/both.png")},
      {"C:\\x\\none.png", ""},
      {"C:\\x\\", ""},
      {"bad|name.png", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    MaxSDK::Util::Path path(Utf8ToWide(c.given));
    bool found = IFileResolutionManager::GetInstance()->GetFullFilePath(path, MaxSDK::AssetManagement::kBitmapAsset);
    EXPECT_EQ(found, !c.found.empty()) << c.given;
    EXPECT_EQ(WideToUtf8(path.GetString()), c.found.empty() ? c.given : c.found) << c.given;
  }
}

// Scenes made on another machine name their maps by its absolute paths. The file's name (after
// the last '/' or '\', without a drive letter) is looked for beside the scene, then level by
// level in its subfolders, two levels down, each level in name order, then in the map folders.
// A link to a folder is followed; one that leads back up is searched once.
TEST(FileResolution, FindsAFileOfAnotherMachineByItsNameBelowTheScenesFolder) {
  TestFolder folder;
  HostFixture fixture;
  for (const char* file : {"scene/textures/wood.png", "scene/a/b/deep.png", "scene/a/b/c/deeper.png",
                           "scene/maps/shallow.png", "scene/a/b/shallow.png", "scene/beta/twice.png",
                           "scene/alpha/twice.png", "library/linked.png", "maps/only-in-map.png"}) {
    std::filesystem::create_directories(std::filesystem::path(folder.File(file)).parent_path());
    WriteFile(folder.File(file), "x");
  }
  std::filesystem::create_directory_symlink(folder.File("scene"), folder.File("scene/a/loop"));
  std::filesystem::create_directory_symlink(folder.File("library"), folder.File("scene/linked"));
  fixture.host.currentFilePath = Utf8ToWide(folder.File("scene/Studio.max"));
  fixture.host.mapFolders = {Utf8ToWide(folder.File("maps"))};

  struct Case {
    std::string given;
    std::string found;  // empty: not found
  };
  const Case cases[] = {
      {"D:/projects/tex/wood.png", "scene/textures/wood.png"},
      {"C:\\Users\\x\\wood.png", "scene/textures/wood.png"},
      {"\\\\server\\share\\wood.png", "scene/textures/wood.png"},
      {"C:wood.png", "scene/textures/wood.png"},
      {"D:/projects/deep.png", "scene/a/b/deep.png"},
      {"D:/projects/deeper.png", ""},  // three levels down
      {"D:/projects/shallow.png", "scene/maps/shallow.png"},
      {"D:/projects/twice.png", "scene/alpha/twice.png"},
      {"D:/projects/linked.png", "scene/linked/linked.png"},
      {"D:/projects/maps/only-in-map.png", "maps/only-in-map.png"},
      {"D:/projects/maps/", ""},
  };
  for (const Case& c : cases) {
    MaxSDK::Util::Path path(Utf8ToWide(c.given));
    bool found = IFileResolutionManager::GetInstance()->GetFullFilePath(path, MaxSDK::AssetManagement::kBitmapAsset);
    EXPECT_EQ(found, !c.found.empty()) << c.given;
    EXPECT_EQ(WideToUtf8(path.GetString()), c.found.empty() ? c.given : folder.File(c.found)) << c.given;
  }
}

// However many folders lie below the scene, at most kMaxSearchedSubfolders are searched: a scene
// saved at the top of a large tree costs a bounded search per missing map.
TEST(FileResolution, TheSearchBelowTheSceneStopsAfterItsFolderBound) {
  TestFolder folder;
  HostFixture fixture;
  fixture.host.currentFilePath = Utf8ToWide(folder.File("scene/Studio.max"));
  for (size_t i = 0; i <= kMaxSearchedSubfolders; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "scene/f%04zu", i);
    std::filesystem::create_directories(folder.File(name));
  }
  WriteFile(folder.File("scene/f0005/early.png"), "x");
  std::filesystem::create_directories(folder.File("scene/zz"));
  WriteFile(folder.File("scene/zz/late.png"), "x");
  for (auto [name, found] : {std::pair{"early.png", true}, std::pair{"late.png", false}}) {
    MaxSDK::Util::Path path(Utf8ToWide(std::string("D:/x/") + name));
    EXPECT_EQ(IFileResolutionManager::GetInstance()->GetFullFilePath(path, MaxSDK::AssetManagement::kBitmapAsset),
              found)
        << name;
  }
}

TEST(FileResolution, WithoutHostThereIsNoManager) {
  SetCOREInterface(nullptr);
  EXPECT_EQ(IFileResolutionManager::GetInstance(), nullptr);
}

TEST(SplitFilename, SplitsAfterTheLastSeparatorAndBeforeTheLastDot) {
  struct Case {
    const wchar_t *name, *path, *file, *ext;
  };
  const Case cases[] = {
      {L"/maps/wood.JPG", L"/maps/", L"wood", L".JPG"},
      {L"C:\\maps\\a.b.png", L"C:\\maps\\", L"a.b", L".png"},
      {L"/maps.v2/wood", L"/maps.v2/", L"wood", L""},
      {L"wood.", L"", L"wood", L"."},
      {L".png", L"", L"", L".png"},
      {L"", L"", L"", L""},
  };
  for (const Case& c : cases) {
    std::wstring path, file, ext;
    SplitFilename(c.name, &path, &file, &ext);
    EXPECT_EQ(path, c.path) << c.name;
    EXPECT_EQ(file, c.file) << c.name;
    EXPECT_EQ(ext, c.ext) << c.name;
  }
}

}  // namespace
