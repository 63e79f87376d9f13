// The cube strip's six faces, shared by the cameras that shoot them and the denoiser that reads
// across their edges.
#pragma once

// A direction in the view's frame: a along its right, b along its up, c along where it looks.
struct FrameDirection {
  float a, b, c;
};

// The cube's faces in strip order +X, -X, +Y, -Y, +Z, -Z of the view's frame, +Z being where the
// view looks, +X its right and +Y its up. Each face as seen from the centre: where it looks, the
// image's right and the image's up. The side faces stand upright (their up is +Y); the +Y face
// has the -Z side at its top edge and the -Y face the +Z side, so that looking up or down from
// the front face, the front stays at the image's bottom or top. A cube-map viewer needs exactly
// this layout.
struct CubeFace {
  FrameDirection look, right, up;
};
inline constexpr CubeFace kCubeFaces[6] = {
    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},   // +X: the right; its right-hand side is behind
    {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},   // -X: the left; its right-hand side is ahead
    {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},   // +Y: up, the back at the top edge
    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},   // -Y: down, the front at the top edge
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},    // +Z: ahead
    {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},  // -Z: behind
};

// The direction through face coordinates s (left -1 to right 1) and t (bottom -1 to top 1) of a
// face, not normalised; beyond +-1 it looks past the face's edge.
inline FrameDirection FaceDirection(const CubeFace& f, float s, float t) {
  return {f.look.a + s * f.right.a + t * f.up.a, f.look.b + s * f.right.b + t * f.up.b,
          f.look.c + s * f.right.c + t * f.up.c};
}
