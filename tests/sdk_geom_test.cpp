/*
 * Checks the geometry helpers by their results: an inverse must map transformed points back, a
 * singular matrix must invert to a default Matrix3, Normalize is tried on plain and zero vectors,
 * and the two camera placements are read back row by row.
 */
#include "sdk/geom.h"

#include <gtest/gtest.h>

#include "host/scene/scene_builder.h"
#include "host/scene/viewport_framing.h"

namespace {

// A tolerance of 1e-5 per coordinate rather than equality, because inverses and square roots round
// in float arithmetic.
void ExpectNear(Point3 a, Point3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST(Matrix3, InverseUndoesTheTransformation) {
  // Every case is invertible; the last has rows (1,2,0), (0,1,3), (4,0,1), with determinant 1 + 24
  // = 25, and each fourth argument is the translation row.
  const Matrix3 cases[] = {
      Matrix3{},
      MakeMatrix({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {10, -20, 5}),
      MakeMatrix({2, 0, 0}, {0, 0.5f, 0}, {0, 0, -3}, {1, 2, 3}),
      MakeMatrix({1, 2, 0}, {0, 1, 3}, {4, 0, 1}, {-7, 0.25f, 9}),
  };
  for (const Matrix3& m : cases) {
    Matrix3 inverse = Inverse(m);
    for (Point3 p : {Point3{0, 0, 0}, Point3{1, 2, 3}, Point3{-4, 0.5f, 8}}) {
      ExpectNear(TransformPoint(inverse, TransformPoint(m, p)), p);
    }
  }
}

TEST(Matrix3, SingularMatrixInvertsToIdentity) {
  // The zero third row makes the determinant zero, so there is no true inverse and all four rows,
  // translation included, must match a default Matrix3.
  Matrix3 flat = MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {5, 5, 5});
  Matrix3 inverse = Inverse(flat);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(inverse.GetRow(i), Matrix3{}.GetRow(i));
}

TEST(Point3, NormalizeScalesToUnitLength) {
  ExpectNear(Normalize({0, 0, -5}), {0, 0, -1});
  ExpectNear(Normalize({3, 4, 0}), {0.6f, 0.8f, 0});
  EXPECT_EQ(Normalize({0, 0, 0}), (Point3{0, 0, 0}));
}

// Where a placement looks and which way is up, including the directions that have no level
// or no upright answer: straight up or down, and a target on the eye.
TEST(CameraPlacement, LooksTowardTheTargetRightHandedWithZUp) {
  const struct {
    const char* name;
    bool level;
    Point3 eye, target;
    Point3 forward, up;
  } cases[] = {
      {"at a point below", false, {0, -10, 10}, {0, 0, 0}, {0, 0.7071068f, -0.7071068f}, {0, 0.7071068f, 0.7071068f}},
      {"straight down: the top view's up", false, {1, 2, 30}, {1, 2, 0}, {0, 0, -1}, {0, 1, 0}},
      {"on the eye: the front view's way", false, {1, 2, 3}, {1, 2, 3}, {0, 1, 0}, {0, 0, 1}},
      {"level, at a point below", true, {0, -10, 10}, {-5, 0, 0}, {-0.4472136f, 0.8944272f, 0}, {0, 0, 1}},
      {"level, straight above", true, {1, 2, 3}, {1, 2, 300}, {0, 1, 0}, {0, 0, 1}},
      {"level, on the eye", true, {1, 2, 3}, {1, 2, 3}, {0, 1, 0}, {0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Row 0 is right, row 1 up, row 2 the negated forward and row 3 the eye; eye (0,-10,10) toward
    // the origin gives forward (0,10,-10)/14.142 = (0,0.707,-0.707).
    const Matrix3 m = c.level ? LevelPlacement(c.eye, c.target) : LookAtPlacement(c.eye, c.target);
    ExpectNear(-m.GetRow(2), c.forward);
    ExpectNear(m.GetRow(1), c.up);
    // Right is forward × up, e.g. (0,0.707,-0.707) × (0,0.707,0.707) = (0.5 + 0.5, 0, 0) =
    // (1,0,0).
    ExpectNear(m.GetRow(0), CrossProd(c.forward, c.up));
    ExpectNear(m.GetRow(3), c.eye);
  }
}

}  // namespace
