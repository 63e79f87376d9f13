// Geometry of the example room, built from the host's primitives: furniture as boxes joined into
// one mesh, a turned vase, cameras aimed at a point. Everything is rounded to short binary
// fractions, so the scene file holds short, exact numbers.
#pragma once

#include <vector>

#include "sdk/geom.h"
#include "sdk/mesh.h"

// One box of a piece of furniture: the host's box (base centred on its position), its faces
// carrying `materialId`.
struct BoxPart {
  float length, width, height;
  Point3 position;
  MtlID materialId;
};

// The boxes joined into one mesh, each side flat in its own smoothing group, each side's texture
// the whole unit square.
Mesh JoinBoxes(const std::vector<BoxPart>& parts);

// A surface of revolution about Z through the profile's (radius, height) points from the bottom
// up, closed at the bottom: the sides smooth (group 1), the bottom flat (group 2).
struct ProfilePoint {
  float radius, height;
};
Mesh TurnProfile(const std::vector<ProfilePoint>& profile, int segments);

// A camera placement at eye looking at target (cameras look along their negative Z axis), Z up.
Matrix3 LookAt(Point3 eye, Point3 target);
// A rotation about Z by a multiple of 90 degrees, then a move.
Matrix3 TurnAndMove(int quarterTurns, Point3 position);

// value rounded to a multiple of 1 / steps.
float Quantize(float value, float steps);
