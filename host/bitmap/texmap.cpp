/*
 * Evaluates textures at UV coordinates and renders them into bitmaps. RenderBitmap samples a
 * texmap's EvalUV at each pixel centre, row by row. BitmapTex loads its file on first lookup and
 * samples the nearest pixel with tiling. The checker and gradient textures compute colour from UV
 * alone.
 */
#include "sdk/texmap.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "sdk/asset_paths.h"
#include "sdk/bitmap.h"

namespace {

// The fraction of value in [0, 1): tiling repeats the map in both directions.
float Wrap(float value) { return value - std::floor(value); }

AColor Mix(const AColor& a, const AColor& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

}  // namespace

void Texmap::RenderBitmap(TimeValue t, Bitmap* bm, float, bool) {
  if (bm == nullptr) return;
  const int width = bm->Width();
  const int height = bm->Height();
  std::vector<BMM_Color_fl> row(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    // Rows run downward while v runs upward, so a 4-row bitmap's first row samples v = 0.875.
    const float v = 1.0f - (y + 0.5f) / height;
    for (int x = 0; x < width; ++x) {
      AColor c = EvalUV((x + 0.5f) / width, v, t);
      row[x] = {c.r, c.g, c.b, c.a};
    }
    bm->PutPixels(0, y, width, row.data());
  }
}

BitmapTex::BitmapTex(std::wstring mapName) : Texmap(BITMAP_TEXTURE_CLASS_ID, std::move(mapName)) {}

BitmapTex::~BitmapTex() {
  if (image != nullptr) image->DeleteThis();
}

void BitmapTex::SetMapName(const std::wstring& fileName) {
  mapFileName = fileName;
  if (image != nullptr) image->DeleteThis();
  image = nullptr;
  // Clearing the flag makes the next GetBitmap load the new name.
  loadTried = false;
}

Bitmap* BitmapTex::GetBitmap(TimeValue) {
  // One load per name: a failed load leaves image null until SetMapName.
  if (!loadTried) {
    loadTried = true;
    // The host finds a moved file again the same way the exporter resolves the name.
    MaxSDK::Util::Path path(mapFileName);
    if (IFileResolutionManager* resolver = IFileResolutionManager::GetInstance()) {
      resolver->GetFullFilePath(path, MaxSDK::AssetManagement::kBitmapAsset);
    }
    BitmapInfo info;
    info.SetName(path.GetString());
    image = TheManager->Load(&info);
  }
  return image;
}

AColor BitmapTex::EvalUV(float u, float v, TimeValue t) {
  Bitmap* bm = GetBitmap(t);
  if (bm == nullptr) return {0, 0, 0, 0};
  const float su = Wrap(u * uvGen.GetUScl(t) + uvGen.GetUOffs(t));
  const float sv = Wrap(v * uvGen.GetVScl(t) + uvGen.GetVOffs(t));
  // Nearest pixel, with the image's y flipped. The min catches a wrapped value that rounds up to
  // 1.
  const int x = std::min(static_cast<int>(su * bm->Width()), bm->Width() - 1);
  const int y = std::min(static_cast<int>((1.0f - sv) * bm->Height()), bm->Height() - 1);
  BMM_Color_fl c;
  bm->GetPixels(x, y, 1, &c);
  return {c.r, c.g, c.b, c.a};
}

AColor CheckerTex::EvalUV(float u, float v, TimeValue) {
  const int count = tiles > 0 ? tiles : 1;
  // Cell parity alternates the colours: with 2 tiles, u 0.3 and v 0.6 give 0 + 1, odd, so color2.
  const int cell = static_cast<int>(std::floor(u * count)) + static_cast<int>(std::floor(v * count));
  return (cell & 1) == 0 ? color1 : color2;
}

// Outside 0..1, v holds the end colours.
AColor GradientTex::EvalUV(float, float v, TimeValue) { return Mix(color1, color2, std::clamp(v, 0.0f, 1.0f)); }
