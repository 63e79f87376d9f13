// What a hit point looks like: its texture coordinates, colour and opacity.
#include <algorithm>
#include <cmath>

#include "host/render/path_parts.h"

namespace {

// floor without the library call the baseline instruction set makes of std::floor (texture
// lookups are the path tracer's most frequent); values past int's range take the library's.
float Floor(float value) {
  if (!(std::fabs(value) < 2.0e9f)) return std::floor(value);
  const float truncated = static_cast<float>(static_cast<int>(value));
  return truncated > value ? truncated - 1.0f : truncated;
}

// The fraction of value in [0, 1): textures repeat in both directions.
float Wrap(float value) { return value - Floor(value); }

}  // namespace

namespace {

// The four texels around a texture position and the weights between them, for an image of
// width x height repeated by the texture's tiling and offset.
struct Bilinear {
  int x0, x1, y0, y1;
  float ax, ay;
};

inline __attribute__((always_inline)) Bilinear Around(const TextureImage& texture, int width, int height, Point2 uv) {
  float su = Wrap(uv.x * texture.uTiling + texture.uOffset);
  float sv = Wrap(uv.y * texture.vTiling + texture.vOffset);
  // Coordinates past float's range wrap to NaN; they must not become texel indices.
  if (!(su >= 0 && su <= 1)) su = 0;
  if (!(sv >= 0 && sv <= 1)) sv = 0;
  // Row 0 is the top of the image, v near 1; texel centres sit at half steps.
  const float x = su * width - 0.5f;
  const float y = (1.0f - sv) * height - 0.5f;
  const float fx = Floor(x), fy = Floor(y);
  // fx lies in [-1, width - 0.5]: the neighbours wrap without a division.
  auto wrap = [](int i, int size) { return i < 0 ? size - 1 : (i >= size ? i - size : i); };
  Bilinear b;
  b.ax = x - fx;
  b.ay = y - fy;
  b.x0 = wrap(static_cast<int>(fx), width);
  b.x1 = wrap(b.x0 + 1, width);
  b.y0 = wrap(static_cast<int>(fy), height);
  b.y1 = wrap(b.y0 + 1, height);
  return b;
}

}  // namespace

Color SampleTexture(const TextureImage& texture, const float* toLinear, Point2 uv) {
  const Bilinear at = Around(texture, texture.width, texture.height, uv);
  auto texel = [&](int tx, int ty) { return &texture.rgb[(size_t(ty) * texture.width + tx) * 3]; };
  const uint8_t *a = texel(at.x0, at.y0), *b = texel(at.x1, at.y0), *c = texel(at.x0, at.y1), *d = texel(at.x1, at.y1);
  // Between texels in linear light, as light mixes. Channels as values, not through pointers
  // into the result: a Color goes back to the caller in registers.
  auto channel = [&](int k) {
    const float top = toLinear[a[k]] + (toLinear[b[k]] - toLinear[a[k]]) * at.ax;
    const float bottom = toLinear[c[k]] + (toLinear[d[k]] - toLinear[c[k]]) * at.ax;
    return top + (bottom - top) * at.ay;
  };
  return {channel(0), channel(1), channel(2)};
}

Color SampleCoarseTexture(const TextureImage& texture, Point2 uv) {
  const Bilinear at = Around(texture, texture.coarseWidth, texture.coarseHeight, uv);
  auto texel = [&](int tx, int ty) { return &texture.coarse[(size_t(ty) * texture.coarseWidth + tx) * 3]; };
  const float *a = texel(at.x0, at.y0), *b = texel(at.x1, at.y0), *c = texel(at.x0, at.y1), *d = texel(at.x1, at.y1);
  auto channel = [&](int k) {
    const float top = a[k] + (b[k] - a[k]) * at.ax;
    const float bottom = c[k] + (d[k] - c[k]) * at.ax;
    return top + (bottom - top) * at.ay;
  };
  return {channel(0), channel(1), channel(2)};
}

void PrepareCoarseTexture(TextureImage* texture, const float* toLinear) {
  const int width = texture->width, height = texture->height;
  // Halved until it fits; each side stops at one texel.
  int w = width, h = height;
  while (w > kCoarseTextureSize || h > kCoarseTextureSize) {
    w = std::max(1, w / 2);
    h = std::max(1, h / 2);
  }
  // Straight from the bytes, a block of texels a coarse texel, the blocks' edges spread evenly
  // over the image so that none is left out: a 4096 x 4096 map passes through no copy of floats
  // at full size (200 MB).
  std::vector<float> coarse(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    const int fy0 = int(int64_t(y) * height / h), fy1 = int(int64_t(y + 1) * height / h);
    for (int x = 0; x < w; ++x) {
      const int fx0 = int(int64_t(x) * width / w), fx1 = int(int64_t(x + 1) * width / w);
      float sum[3] = {0, 0, 0};
      for (int fy = fy0; fy < fy1; ++fy) {
        const uint8_t* row = &texture->rgb[(size_t(fy) * width + fx0) * 3];
        for (int fx = fx0; fx < fx1; ++fx, row += 3) {
          sum[0] += toLinear[row[0]];
          sum[1] += toLinear[row[1]];
          sum[2] += toLinear[row[2]];
        }
      }
      const float share = 1.0f / float((fx1 - fx0) * (fy1 - fy0));
      for (int k = 0; k < 3; ++k) coarse[(size_t(y) * w + x) * 3 + k] = sum[k] * share;
    }
  }
  texture->coarseWidth = w;
  texture->coarseHeight = h;
  texture->coarse = std::move(coarse);
}

Color MaterialCoarseColor(const SceneData& data, const TriangleMesh& mesh, const SurfaceMaterial& material,
                          uint32_t triangle, float u, float v) {
  if (material.diffuseMap < 0) return material.diffuse;
  const TextureImage& texture = data.textures[material.diffuseMap];
  if (texture.coarse.empty()) return SampleTexture(texture, data.toLinear, HitUv(mesh, triangle, u, v));
  return SampleCoarseTexture(texture, HitUv(mesh, triangle, u, v));
}

Point2 HitUv(const TriangleMesh& mesh, uint32_t triangle, float u, float v) {
  if (mesh.uvs.empty()) return {0, 0};
  const Point2* corner = &mesh.uvs[size_t(triangle) * 3];
  const float w = 1.0f - u - v;
  return {corner[0].x * w + corner[1].x * u + corner[2].x * v, corner[0].y * w + corner[1].y * u + corner[2].y * v};
}

Color MaterialColor(const SceneData& data, const TriangleMesh& mesh, const SurfaceMaterial& material, uint32_t triangle,
                    float u, float v) {
  if (material.diffuseMap < 0) return material.diffuse;
  return SampleTexture(data.textures[material.diffuseMap], data.toLinear, HitUv(mesh, triangle, u, v));
}

float MaterialOpacity(const SceneData& data, const TriangleMesh& mesh, const SurfaceMaterial& material,
                      uint32_t triangle, float u, float v) {
  const float opacity = data.pathTraced ? material.cutout : material.opacity;
  if (material.maskMap < 0) return opacity;
  const Color mask = SampleTexture(data.textures[material.maskMap], data.toLinear, HitUv(mesh, triangle, u, v));
  // The mask's brightness, by the weights the host's grey images use (Rec. 601).
  return opacity * (0.299f * mask.r + 0.587f * mask.g + 0.114f * mask.b);
}

Color SurfaceColor(const SceneData& data, uint32_t mesh, uint32_t triangle, float u, float v) {
  const TriangleMesh& m = data.meshes[mesh];
  return MaterialColor(data, m, data.materials[m.materials[triangle]], triangle, u, v);
}

float SurfaceOpacity(const SceneData& data, uint32_t mesh, uint32_t triangle, float u, float v) {
  const TriangleMesh& m = data.meshes[mesh];
  return MaterialOpacity(data, m, data.materials[m.materials[triangle]], triangle, u, v);
}

namespace {

// A texel's brightness as a height: its bytes as they are, not as light.
float HeightAt(const TextureImage& texture, Point2 uv) {
  static const auto* unit = [] {
    static float table[256];
    for (int i = 0; i < 256; ++i) table[i] = i / 255.0f;
    return table;
  }();
  const Color c = SampleTexture(texture, unit, uv);
  return (c.r + c.g + c.b) / 3.0f;
}

// The unit direction in the plane normal to n closest to t; zero when t lies along n.
Point3 TangentOf(Point3 t, Point3 n) {
  const Point3 flat = t - Scale3(n, Dot(t, n));
  return Dot(flat, flat) > 1e-20f ? Unit(flat) : Point3{};
}

}  // namespace

Point3 BumpedNormal(const SceneData& data, uint32_t mesh, uint32_t triangle, float u, float v, Point3 n, Point3 ng) {
  const TriangleMesh& m = data.meshes[mesh];
  const SurfaceMaterial& material = data.materials[m.materials[triangle]];
  if (material.bumpMap < 0 || material.bumpAmount == 0 || m.uvs.empty()) return n;
  // Where u and v of the texture run across the triangle: solved from its edges.
  const uint32_t* index = &m.indices[size_t(triangle) * 3];
  const Point2* uv = &m.uvs[size_t(triangle) * 3];
  const Point3 e1 = m.vertices[index[1]] - m.vertices[index[0]];
  const Point3 e2 = m.vertices[index[2]] - m.vertices[index[0]];
  const float du1 = uv[1].x - uv[0].x, dv1 = uv[1].y - uv[0].y;
  const float du2 = uv[2].x - uv[0].x, dv2 = uv[2].y - uv[0].y;
  const float det = du1 * dv2 - dv1 * du2;
  if (!(std::fabs(det) > 1e-12f)) return n;
  const Point3 alongU = TangentOf(Scale3(Scale3(e1, dv2) - Scale3(e2, dv1), 1 / det), n);
  const Point3 alongV = TangentOf(Scale3(Scale3(e2, du1) - Scale3(e1, du2), 1 / det), n);
  const TextureImage& texture = data.textures[material.bumpMap];
  const Point2 at = HitUv(m, triangle, u, v);
  const float stepU = 1.0f / (texture.width * std::max(std::fabs(texture.uTiling), 1e-6f));
  const float stepV = 1.0f / (texture.height * std::max(std::fabs(texture.vTiling), 1e-6f));
  const float here = HeightAt(texture, at);
  const float riseU = HeightAt(texture, {at.x + stepU, at.y}) - here;
  const float riseV = HeightAt(texture, {at.x, at.y + stepV}) - here;
  const float a = material.bumpAmount;
  const Point3 bent = Unit(n - (Scale3(alongU, a * riseU) + Scale3(alongV, a * riseV)));
  return std::isfinite(bent.x) && Dot(bent, ng) > 0 ? bent : n;
}

float ShadowOpacity(const SceneData& data, uint32_t mesh, uint32_t triangle, float u, float v) {
  const float opacity = SurfaceOpacity(data, mesh, triangle, u, v);
  if (!data.pathTraced) return opacity;
  const SurfaceMaterial& material = data.materials[data.meshes[mesh].materials[triangle]];
  // The refracted share passes straight on: the shadow of glass is lighter, though not bent.
  const Color c = material.refraction;
  return opacity * (1.0f - (c.r + c.g + c.b) / 3.0f);
}
