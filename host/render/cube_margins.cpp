// A cube face's frame grown past its edges with the pixels of the faces it meets, so that each
// face is denoised on its own yet reads the same light as its neighbour on both sides of an edge.
// Filtered face by face without them, each face smooths its noise into a faint residue of its
// own, and two residues meet at the edge in a step the eye finds at once in a panorama.
#include <algorithm>
#include <cmath>

#include "host/render/cube_faces.h"
#include "host/render/path_parts.h"

namespace {

float Along(FrameDirection d, FrameDirection axis) { return d.a * axis.a + d.b * axis.b + d.c * axis.c; }

// The face and pixel a direction falls on: the face it looks at most directly, its nearest pixel.
void PixelOf(FrameDirection d, int size, int* face, int* x, int* y) {
  int best = 0;
  float most = -1;
  for (int f = 0; f < 6; ++f) {
    const float along = Along(d, kCubeFaces[f].look);
    if (along > most) {
      most = along;
      best = f;
    }
  }
  const CubeFace& f = kCubeFaces[best];
  const float s = Along(d, f.right) / most, t = Along(d, f.up) / most;
  *face = best;
  *x = std::clamp(static_cast<int>(std::floor((s + 1) * 0.5f * size)), 0, size - 1);
  *y = std::clamp(static_cast<int>(std::floor((1 - t) * 0.5f * size)), 0, size - 1);
}

}  // namespace

DenoiseImage WithCubeMargins(const DenoiseImage* faces, int face, int margin) {
  const int size = faces[face].height;
  const int grown = size + 2 * margin;
  DenoiseImage out;
  out.width = out.height = grown;
  const size_t count = size_t(grown) * grown;
  out.color.resize(count * 3);
  out.variance.resize(count);
  out.albedo.resize(count * 3);
  out.normal.resize(count * 3);
  for (int gy = 0; gy < grown; ++gy) {
    for (int gx = 0; gx < grown; ++gx) {
      const int x = gx - margin, y = gy - margin;
      int from = face, fx = x, fy = y;
      if (x < 0 || y < 0 || x >= size || y >= size) {
        const float s = 2 * (x + 0.5f) / size - 1, t = 1 - 2 * (y + 0.5f) / size;
        PixelOf(FaceDirection(kCubeFaces[face], s, t), size, &from, &fx, &fy);
      }
      const DenoiseImage& source = faces[from];
      const size_t i = size_t(fy) * size + fx, o = size_t(gy) * grown + gx;
      std::copy_n(&source.color[i * 3], 3, &out.color[o * 3]);
      std::copy_n(&source.albedo[i * 3], 3, &out.albedo[o * 3]);
      std::copy_n(&source.normal[i * 3], 3, &out.normal[o * 3]);
      out.variance[o] = source.variance[i];
    }
  }
  return out;
}
