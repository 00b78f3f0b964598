#include "mesh/triangle_pair.h"

#include <span>

namespace lobra::mesh {
namespace {

/* +1, -1 or 0: whether all three signs are positive, all negative, or
   neither: the points lie strictly on one side. */
int strictSide(const std::array<int, 3>& s) {
  if (s[0] > 0 && s[1] > 0 && s[2] > 0) return 1;
  if (s[0] < 0 && s[1] < 0 && s[2] < 0) return -1;
  return 0;
}

/* Whether `points`, all in t's plane, lie strictly outside one of t's edge
   lines: then the convex figure they span and t are apart. */
bool outsideAnEdge(const Solid& t, std::span<const Point3> points) {
  for (int k = 0; k < 3; ++k) {
    bool all_out = true;
    for (std::size_t n = 0; n < points.size() && all_out; ++n) all_out = t.edgeSide(k, points[n]) < 0;
    if (all_out) return true;
  }
  return false;
}

/* Whether two closed triangles in one plane overlap or touch. Two convex
   figures in a plane are apart exactly when a line along an edge of one has
   the other strictly beyond it. Seen on a's coordinate plane, where b keeps
   its area too. */
bool trianglesMeetInPlane(const Solid& a, const Solid& b) {
  if (outsideAnEdge(a, b.t)) return false;
  const Solid b_seen(b.t, a.drop);
  return !outsideAnEdge(b_seen, a.t);
}

/* Whether the closed segment pq meets the closed triangle t, all in t's
   plane: apart only along an edge line of t, or along the segment's line
   with t strictly on one side. */
bool segmentMeetsTriangleInPlane(const Point3& p, const Point3& q, const Solid& t) {
  const Point3 ends[2] = {p, q};
  if (outsideAnEdge(t, ends)) return false;
  const int drop = t.drop;
  return strictSide(
             {Orient2d(p, q, t.t[0], drop), Orient2d(p, q, t.t[1], drop), Orient2d(p, q, t.t[2], drop)}) == 0;
}

/* Whether the closed segment pq meets the closed triangle t, given the sides
   of t's plane that p and q lie on. */
bool segmentMeetsTriangle(const Point3& p, const Point3& q, int p_side, int q_side, const Solid& t) {
  if (p_side * q_side > 0) return false;  // both strictly on one side
  if (p_side == 0 && q_side == 0) return segmentMeetsTriangleInPlane(p, q, t);
  // The segment meets the plane in one point; the line through it passes
  // through the closed triangle when it runs past its three edges the same way.
  const int s0 = Orient3d(p, q, t.t[0], t.t[1]), s1 = Orient3d(p, q, t.t[1], t.t[2]);
  if (s0 * s1 < 0) return false;
  const int s2 = Orient3d(p, q, t.t[2], t.t[0]);
  return s0 * s2 >= 0 && s1 * s2 >= 0;
}

/* Of a triangle's corners, on the sides `sides` of a plane (neither all
   strictly on one side nor all in it), the one alone: on one side with the
   other two on the other or in the plane, or, where there is none, the one
   in the plane with the other two strictly on one side. `turn` is +1 where
   it lies on the positive side of the other two (or they on the negative),
   -1 the other way round. */
void cornerAlone(const std::array<int, 3>& sides, int& alone, int& turn) {
  for (int k = 0; k < 3; ++k)
    if (sides[k] != 0 && sides[k] * sides[(k + 1) % 3] <= 0 && sides[k] * sides[(k + 2) % 3] <= 0) {
      alone = k;
      turn = sides[k];
      return;
    }
  for (int k = 0; k < 3; ++k)
    if (sides[k] == 0) {
      alone = k;
      turn = -sides[(k + 1) % 3];
      return;
    }
}

/* Two triangles with no common vertex. */
TrianglePair apart(const Solid& a, const Solid& b) {
  std::array<int, 3> b_sides, a_sides;
  for (int k = 0; k < 3; ++k) b_sides[k] = a.plane(b.t[k]);
  if (strictSide(b_sides) != 0) return {};
  if (b_sides[0] == 0 && b_sides[1] == 0 && b_sides[2] == 0) {
    const bool meet = trianglesMeetInPlane(a, b);
    return {meet, meet};
  }
  for (int k = 0; k < 3; ++k) a_sides[k] = b.plane(a.t[k]);
  if (strictSide(a_sides) != 0) return {};
  // Two triangles in different planes meet only on the line where the
  // planes cross, which each meets in a segment: from its corner alone on
  // one side of the other's plane, along its two edges to that plane. Each
  // triangle turned (its far corners swapped) so that the other's corner
  // alone lies on its positive side, the two segments run the same way
  // along the line, and the turn of one edge of each against the other
  // tells which segment's end comes first: they overlap exactly when each
  // begins before the other ends.
  int i = 0, a_turn = 0, j = 0, b_turn = 0;
  cornerAlone(a_sides, i, a_turn);
  cornerAlone(b_sides, j, b_turn);
  const Point3 &p1 = a.t[i], &p2 = b.t[j];
  const Point3 *q1 = &a.t[(i + 1) % 3], *r1 = &a.t[(i + 2) % 3];
  const Point3 *q2 = &b.t[(j + 1) % 3], *r2 = &b.t[(j + 2) % 3];
  if (a_turn < 0) std::swap(q2, r2);
  if (b_turn < 0) std::swap(q1, r1);
  const bool meet = Orient3d(p1, *q1, p2, *q2) <= 0 && Orient3d(p1, *r1, *r2, p2) <= 0;
  return {meet, false};
}

/* Whether direction d from the apex v lies in the closed cone of the rays
   from v through r1 and r2 (less than half a turn wide), all in one plane:
   `turn` is the sign r1, r2 run with around v. */
bool withinCone(const Point3& v, const Point3& r1, const Point3& r2, int turn, const Point3& d, int drop) {
  return turn * Orient2d(v, r1, d, drop) >= 0 && turn * Orient2d(v, d, r2, drop) >= 0;
}

/* Two triangles sharing one vertex: a's corner `i` is b's `j`. They meet
   elsewhere exactly when the edge of one opposite the common vertex meets
   the other; in one plane, when their cones at that vertex share more than
   the apex, which they do exactly when a ray along an edge of one lies
   within the other's cone. */
TrianglePair atVertex(const Solid& a, int i, const Solid& b, int j) {
  const Point3& v = a.t[i];
  const Point3 &a1 = a.t[(i + 1) % 3], &a2 = a.t[(i + 2) % 3];
  const Point3 &b1 = b.t[(j + 1) % 3], &b2 = b.t[(j + 2) % 3];
  // The far corners of one strictly on one side of the other's plane: that
  // plane holds only the common vertex of it.
  const int b1_side = a.plane(b1), b2_side = a.plane(b2);
  if (b1_side * b2_side > 0) return {};
  if (b1_side == 0 && b2_side == 0) {
    const int drop = a.drop;
    const int a_turn = Orient2d(v, a1, a2, drop), b_turn = Orient2d(v, b1, b2, drop);
    const bool meet = withinCone(v, a1, a2, a_turn, b1, drop) || withinCone(v, a1, a2, a_turn, b2, drop) ||
                      withinCone(v, b1, b2, b_turn, a1, drop) || withinCone(v, b1, b2, b_turn, a2, drop);
    return {meet, meet};
  }
  const int a1_side = b.plane(a1), a2_side = b.plane(a2);
  if (a1_side * a2_side > 0) return {};
  const bool meet =
      segmentMeetsTriangle(a1, a2, a1_side, a2_side, b) || segmentMeetsTriangle(b1, b2, b1_side, b2_side, a);
  return {meet, false};
}

/* Two triangles sharing an edge, from a's corner `i` to its corner `i + 1`,
   with far corners c (of a) and d (of b). They meet beyond the edge only
   when they lie in one plane with c and d on the same side of the edge: one
   folds over the other. */
TrianglePair atEdge(const Solid& a, int i, const Point3& d) {
  if (a.plane(d) != 0) return {};
  const bool folded = a.edgeSide(i, d) > 0;
  return {folded, folded};
}

}  // namespace

int PlaneOf(const Point3& a, const Point3& b, const Point3& c, int* turn) {
  for (int drop = 2; drop >= 0; --drop)
    if (const int sign = Orient2d(a, b, c, drop); sign != 0) {
      if (turn != nullptr) *turn = sign;
      return drop;
    }
  return -1;
}

TrianglePair CheckSolids(const Solid& a, const Solid& b, const std::array<int, 3>& shared) {
  int count = 0, first = -1, second = -1;
  for (int k = 0; k < 3; ++k)
    if (shared[k] >= 0) {
      ++count;
      (first < 0 ? first : second) = k;
    }
  switch (count) {
    case 0:
      return apart(a, b);
    case 1:
      return atVertex(a, first, b, shared[first]);
    case 2: {
      // The edge from a's corner i to i + 1; with first < second, that is
      // first to second unless they are 0 and 2, the edge from 2 to 0.
      const int i = second == first + 1 ? first : second;
      return atEdge(a, i, b.t[3 - shared[first] - shared[second]]);
    }
    default:
      return {true, true};  // the same three corners
  }
}

TrianglePair CheckTrianglePair(const Triangle& a, const Triangle& b, const std::array<int, 3>& shared) {
  return CheckSolids(Solid(a, PlaneOf(a[0], a[1], a[2])), Solid(b, PlaneOf(b[0], b[1], b[2])), shared);
}

}  // namespace lobra::mesh
