#include "sdk/geom.h"

#include <gtest/gtest.h>

#include "sdk/scene_builder.h"

namespace {

void ExpectNear(Point3 a, Point3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST(Matrix3, InverseUndoesTheTransformation) {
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
  Matrix3 flat = MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {5, 5, 5});
  Matrix3 inverse = Inverse(flat);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(inverse.GetRow(i), Matrix3{}.GetRow(i));
}

TEST(Point3, NormalizeScalesToUnitLength) {
  ExpectNear(Normalize({0, 0, -5}), {0, 0, -1});
  ExpectNear(Normalize({3, 4, 0}), {0.6f, 0.8f, 0});
  EXPECT_EQ(Normalize({0, 0, 0}), (Point3{0, 0, 0}));
}

}  // namespace
