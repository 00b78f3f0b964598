// Exact orientation predicates on double coordinates.
//
// Each predicate returns the sign (-1, 0 or +1) of a determinant of the
// points' coordinates as the real numbers the doubles stand for. A
// floating-point evaluation with a proven error bound answers when the
// rounded value lies clearly away from zero; otherwise the determinant is
// evaluated again in exact integer arithmetic (every double is an integer
// times a power of two). No tolerance decides an answer: a zero is a true
// zero. Coordinates must be finite.
#pragma once

#include <array>
#include <cmath>

namespace lobra::mesh {

using Point3 = std::array<double, 3>;

// The sign of ((b - a) x (c - a)) . (d - a): +1 when d lies on the side of
// the plane through a, b, c towards which a, b, c run counter-clockwise (the
// side their right-hand normal points to), -1 on the other side, 0 when the
// four points lie in one plane.
int Orient3d(const Point3& a, const Point3& b, const Point3& c, const Point3& d) noexcept;

// The sign of the same determinant in two dimensions, on the plane that
// leaves out coordinate `drop` (0, 1 or 2): the other two coordinates in
// cyclic order, (y, z), (z, x) or (x, y). +1 when a, b, c run
// counter-clockwise there, 0 when they lie on one line.
int Orient2d(const Point3& a, const Point3& b, const Point3& c, int drop) noexcept;

// The sign of d . ((b - a) x (c - a)) for a direction d whose coordinates
// are -1, 0 or +1: how a, b, c turn seen along d (+1 counter-clockwise with
// d towards the eye). Along a coordinate axis it is Orient2d leaving that
// coordinate out.
int OrientAlong(const Point3& a, const Point3& b, const Point3& c, const std::array<int, 3>& d) noexcept;

// Orient3d(a, b, c, p) for many points p against one triangle's plane, with
// the plane's normal worked out once: the same answers, cheaper each.
class PlaneSide {
 public:
  PlaneSide(const Point3& a, const Point3& b, const Point3& c) noexcept;
  // Inline, for the pair tests that ask it most: a flat face's side from
  // one coordinate, any other plane's from the filter where it decides. Its
  // bound holds without fused multiply-adds, which no translation unit of
  // the tree makes (-ffp-contract=off is a compile option of all of them).
  int operator()(const Point3& p) const noexcept {
    if (level_ >= 0) return level_turn_ * ((p[level_] > a_[level_]) - (p[level_] < a_[level_]));
    // The determinant worked out in the other order, the normal's products
    // first: the same operations on the same differences as Orient3d's
    // filter, so the same bound (8 epsilon of the permanent).
    const double wx = p[0] - a_[0], wy = p[1] - a_[1], wz = p[2] - a_[2];
    const double det = normal_[0] * wx + normal_[1] * wy + normal_[2] * wz;
    const double permanent =
        weight_[0] * std::fabs(wx) + weight_[1] * std::fabs(wy) + weight_[2] * std::fabs(wz);
    const double w_sum = std::fabs(wx) + std::fabs(wy) + std::fabs(wz);
    if (permanent <= 0x1p1020 && permanent >= 0x1p-1000 * (1 + w_sum)) {
      const double bound = 8 * 0x1p-53 * permanent;
      if (det > bound) return 1;
      if (-det > bound) return -1;
    }
    return exact(p);
  }

 private:
  int exact(const Point3& p) const noexcept;  // Orient3d(a, b, c, p)

  Point3 a_, b_, c_;
  Point3 normal_;  // (b - a) x (c - a), rounded
  Point3 weight_;  // per coordinate, the sum of the magnitudes of the two products behind the normal's
  // Where a, b and c share coordinate `level_` (a flat face, a straight
  // wall), the plane is that coordinate's level and the side of a point is
  // read from its coordinate alone, turned by `level_turn_`, the sign a, b,
  // c run with on the plane across it; -1 for a plane of no such kind.
  int level_ = -1;
  int level_turn_ = 0;
};

}  // namespace lobra::mesh
