// Stand-in for the host's textures: bitmap textures with their file, loaded image and
// coordinate settings, and a few procedural textures that draw themselves into an image.
#pragma once

#include <string>

#include "sdk/class_id.h"

class Bitmap;

// Animation time in ticks (the same alias as sdk/host.h).
using TimeValue = int;

// A texture colour with alpha, components 0 to 1.
struct AColor {
  float r = 0, g = 0, b = 0, a = 1;
};

class Texmap {
 public:
  Texmap(Class_ID classId, std::wstring mapName) : classID(classId), name(std::move(mapName)) {}
  virtual ~Texmap() = default;
  Texmap(const Texmap&) = delete;
  Texmap& operator=(const Texmap&) = delete;

  Class_ID ClassID() const { return classID; }
  const std::wstring& GetName() const { return name; }

  // Fills the whole image with the texture's unit square: pixel (x, y) shows
  // (u, v) = ((x + 0.5) / width, 1 - (y + 0.5) / height), so row 0 is the top (v near 1).
  // A grey image takes each colour's luminance. Only scale 1 without filtering is drawn.
  void RenderBitmap(TimeValue t, Bitmap* bm, float scale3D = 1.0f, bool filter = false);

 protected:
  // The texture's colour at (u, v) of its unit square.
  virtual AColor EvalUV(float u, float v, TimeValue t) = 0;

 private:
  Class_ID classID;
  std::wstring name;
};

// A bitmap texture's coordinate generator: offset and tiling of the map in U and V.
class StdUVGen {
 public:
  float GetUOffs(TimeValue) const { return uOffset; }
  float GetVOffs(TimeValue) const { return vOffset; }
  float GetUScl(TimeValue) const { return uTiling; }
  float GetVScl(TimeValue) const { return vTiling; }

  float uOffset = 0, vOffset = 0;
  float uTiling = 1, vTiling = 1;
};

// A texture that shows an image file. The image is loaded on first use from the map file name
// after the host's path resolution (sdk/asset_paths.h); a file that is missing or cannot be
// read leaves the texture without image.
class BitmapTex : public Texmap {
 public:
  explicit BitmapTex(std::wstring mapName = L"Map");
  ~BitmapTex() override;

  void SetMapName(const std::wstring& fileName);
  // The file name as the texture stores it, before any path resolution.
  const std::wstring& GetMapName() const { return mapFileName; }
  // The loaded image, or nullptr when there is none.
  Bitmap* GetBitmap(TimeValue t);
  StdUVGen* GetTheUVGen() { return &uvGen; }

 protected:
  // The image repeated by its tiling and offset, nearest pixel; transparent black without image.
  AColor EvalUV(float u, float v, TimeValue t) override;

 private:
  std::wstring mapFileName;
  StdUVGen uvGen;
  Bitmap* image = nullptr;
  bool loadTried = false;
};

// Procedural textures of the stand-in, with identifiers of its own.
constexpr Class_ID SOLID_COLOR_TEXTURE_CLASS_ID{0x7E0A1001, 0x51D0C010};
constexpr Class_ID CHECKER_TEXTURE_CLASS_ID{0x7E0A1002, 0x51D0C010};
constexpr Class_ID GRADIENT_TEXTURE_CLASS_ID{0x7E0A1003, 0x51D0C010};

// One colour everywhere.
class SolidColorTex : public Texmap {
 public:
  SolidColorTex(std::wstring mapName, AColor value)
      : Texmap(SOLID_COLOR_TEXTURE_CLASS_ID, std::move(mapName)), color(value) {}
  AColor color;

 protected:
  AColor EvalUV(float, float, TimeValue) override { return color; }
};

// Squares of two colours, tiles x tiles over the unit square; color1 at (0, 0).
class CheckerTex : public Texmap {
 public:
  CheckerTex(std::wstring mapName, AColor first, AColor second, int count)
      : Texmap(CHECKER_TEXTURE_CLASS_ID, std::move(mapName)), color1(first), color2(second), tiles(count) {}
  AColor color1, color2;
  int tiles;

 protected:
  AColor EvalUV(float u, float v, TimeValue t) override;
};

// A linear blend from bottom (v = 0, color1) to top (v = 1, color2).
class GradientTex : public Texmap {
 public:
  GradientTex(std::wstring mapName, AColor bottom, AColor top)
      : Texmap(GRADIENT_TEXTURE_CLASS_ID, std::move(mapName)), color1(bottom), color2(top) {}
  AColor color1, color2;

 protected:
  AColor EvalUV(float u, float v, TimeValue t) override;
};
