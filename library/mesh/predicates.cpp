#include "mesh/predicates.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace lobra::mesh {
namespace {

constexpr double kEpsilon = 0x1p-53;  // half an ulp of 1: the rounding error of one operation

/* An integer in sign and magnitude, with at most `kLimbs` 32-bit limbs,
   least significant first; no limb above `size` is used, and the top limb in
   use is not zero (zero has size 0). */
template <int kLimbs>
struct Integer {
  std::uint32_t limb[kLimbs];
  int size = 0;
  bool negative = false;

  int sign() const { return size == 0 ? 0 : (negative ? -1 : 1); }
};

/* Compares the magnitudes of a and b: -1, 0 or +1. */
template <int N>
int compareMagnitudes(const Integer<N>& a, const Integer<N>& b) {
  if (a.size != b.size) return a.size < b.size ? -1 : 1;
  for (int k = a.size - 1; k >= 0; --k)
    if (a.limb[k] != b.limb[k]) return a.limb[k] < b.limb[k] ? -1 : 1;
  return 0;
}

/* |a| + |b| into r, with r's sign left to the caller. */
template <int N>
void addMagnitudes(const Integer<N>& a, const Integer<N>& b, Integer<N>& r) {
  const Integer<N>& longer = a.size >= b.size ? a : b;
  const Integer<N>& shorter = a.size >= b.size ? b : a;
  std::uint64_t carry = 0;
  int k = 0;
  for (; k < shorter.size; ++k) {
    carry += std::uint64_t(longer.limb[k]) + shorter.limb[k];
    r.limb[k] = std::uint32_t(carry);
    carry >>= 32;
  }
  for (; k < longer.size; ++k) {
    carry += longer.limb[k];
    r.limb[k] = std::uint32_t(carry);
    carry >>= 32;
  }
  r.size = longer.size;
  if (carry != 0) r.limb[r.size++] = std::uint32_t(carry);
}

/* |a| - |b| into r, for |a| >= |b|. */
template <int N>
void subtractMagnitudes(const Integer<N>& a, const Integer<N>& b, Integer<N>& r) {
  std::int64_t borrow = 0;
  for (int k = 0; k < a.size; ++k) {
    std::int64_t d = std::int64_t(a.limb[k]) - borrow - (k < b.size ? std::int64_t(b.limb[k]) : 0);
    borrow = d < 0;
    r.limb[k] = std::uint32_t(d + (borrow << 32));
  }
  r.size = a.size;
  while (r.size > 0 && r.limb[r.size - 1] == 0) --r.size;
}

/* a + b (or a - b when `subtract`) into r; r may not be a or b. */
template <int N>
void add(const Integer<N>& a, const Integer<N>& b, bool subtract, Integer<N>& r) {
  const bool b_negative = b.negative != subtract;
  if (a.negative == b_negative) {
    addMagnitudes(a, b, r);
    r.negative = a.negative;
  } else if (compareMagnitudes(a, b) >= 0) {
    subtractMagnitudes(a, b, r);
    r.negative = a.negative;
  } else {
    subtractMagnitudes(b, a, r);
    r.negative = b_negative;
  }
  if (r.size == 0) r.negative = false;
}

/* a * b into r; r may not be a or b. */
template <int N>
void multiply(const Integer<N>& a, const Integer<N>& b, Integer<N>& r) {
  if (a.size == 0 || b.size == 0) {
    r.size = 0;
    r.negative = false;
    return;
  }
  r.size = a.size + b.size;
  std::fill(r.limb, r.limb + r.size, 0u);
  for (int i = 0; i < a.size; ++i) {
    // Coordinates far apart in size leave runs of zero limbs in the
    // differences and their products, which add nothing.
    if (a.limb[i] == 0) continue;  // its limbs of r stay the zeros they were filled with
    std::uint64_t carry = 0;
    for (int j = 0; j < b.size; ++j) {
      if (b.limb[j] == 0 && carry == 0) continue;  // r.limb[i + j] as it was, and no carry
      carry += std::uint64_t(a.limb[i]) * b.limb[j] + r.limb[i + j];
      r.limb[i + j] = std::uint32_t(carry);
      carry >>= 32;
    }
    r.limb[i + b.size] = std::uint32_t(carry);
  }
  while (r.size > 0 && r.limb[r.size - 1] == 0) --r.size;
  r.negative = a.negative != b.negative;
}

/* A nonzero finite double as significand * 2^exponent, the significand an
   integer below 2^53. */
struct Parts {
  std::uint64_t significand;
  int exponent;
};
Parts partsOf(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const int biased = static_cast<int>(bits >> 52 & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t(1) << 52) - 1);
  if (biased == 0) return {fraction, -1074};  // below the normal numbers
  return {fraction | std::uint64_t(1) << 52, biased - 1075};
}

/* value / 2^base as an integer into r, for a base no larger than the
   exponent of value's parts. Integers are filled in place and copied limb
   by limb up to their size: of the largest, which serve coordinates up to
   2098 bits apart, a whole copy would cost more than the arithmetic. */
template <int N>
void toInteger(double value, int base, Integer<N>& r) {
  r.size = 0;
  r.negative = false;
  if (value == 0) return;
  const Parts parts = partsOf(value);
  const int shift = parts.exponent - base;
  const int whole = shift / 32, part = shift % 32;
  for (int k = 0; k < whole; ++k) r.limb[k] = 0;
  // The 53 bits moved up by `part` span at most three limbs.
  const std::uint64_t low = parts.significand << part;                          // bits 0 to 63
  const std::uint64_t high = part == 0 ? 0 : parts.significand >> (64 - part);  // bits 64 and up
  r.limb[whole] = std::uint32_t(low);
  r.limb[whole + 1] = std::uint32_t(low >> 32);
  r.limb[whole + 2] = std::uint32_t(high);
  r.size = whole + 3;
  while (r.size > 0 && r.limb[r.size - 1] == 0) --r.size;
  r.negative = value < 0;
}

/* from into to, the limbs in use alone. */
template <int N>
void copy(const Integer<N>& from, Integer<N>& to) {
  std::copy(from.limb, from.limb + from.size, to.limb);
  to.size = from.size;
  to.negative = from.negative;
}

/* The span of the coordinates in bits: every one of them, divided by 2^base,
   is an integer below 2^bits. */
struct Span {
  int base = 0;
  int bits = 0;
};
template <std::size_t kCount>
Span spanOf(const double (&values)[kCount]) {
  int low = 0, high = 0;
  bool any = false;
  for (double v : values) {
    if (v == 0) continue;
    const Parts parts = partsOf(v);
    low = any ? std::min(low, parts.exponent) : parts.exponent;
    high = any ? std::max(high, parts.exponent + 53) : parts.exponent + 53;
    any = true;
  }
  return {low, any ? high - low : 0};
}

/* The exact sign of the orientation determinant of four points, in integers
   of N limbs (see fitsIn). */
template <int N>
int exactOrient3d(const double (&c)[12], int base) {
  using I = Integer<N>;
  I p[12];
  for (int k = 0; k < 12; ++k) toInteger<N>(c[k], base, p[k]);
  // u = b - a, v = c - a, w = d - a
  I u[3], v[3], w[3];
  for (int k = 0; k < 3; ++k) {
    add(p[3 + k], p[k], true, u[k]);
    add(p[6 + k], p[k], true, v[k]);
    add(p[9 + k], p[k], true, w[k]);
  }
  // u . (v x w)
  I det, term, product1, product2, minor;
  for (int k = 0; k < 3; ++k) {
    const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
    multiply(v[k1], w[k2], product1);
    multiply(v[k2], w[k1], product2);
    add(product1, product2, true, minor);
    multiply(u[k], minor, term);
    I sum;
    add(det, term, false, sum);
    copy(sum, det);
  }
  return det.sign();
}

template <int N>
int exactOrient2d(const double (&c)[6], int base) {
  using I = Integer<N>;
  I p[6];
  for (int k = 0; k < 6; ++k) toInteger<N>(c[k], base, p[k]);
  I u0, u1, v0, v1, product1, product2, det;
  add(p[2], p[0], true, u0);
  add(p[3], p[1], true, u1);
  add(p[4], p[0], true, v0);
  add(p[5], p[1], true, v1);
  multiply(u0, v1, product1);
  multiply(u1, v0, product2);
  add(product1, product2, true, det);
  return det.sign();
}

/* The exact sign of d . ((b - a) x (c - a)) over the three points' nine
   coordinates, in integers of N limbs: the two-dimensional determinants
   across each coordinate, summed with d's signs. */
template <int N>
int exactOrientAlong(const double (&c)[9], int base, const std::array<int, 3>& d) {
  using I = Integer<N>;
  I p[9];
  for (int k = 0; k < 9; ++k) toInteger<N>(c[k], base, p[k]);
  I u[3], v[3];
  for (int k = 0; k < 3; ++k) {
    add(p[3 + k], p[k], true, u[k]);
    add(p[6 + k], p[k], true, v[k]);
  }
  I sum, product1, product2, minor;
  for (int k = 0; k < 3; ++k) {
    if (d[k] == 0) continue;
    const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
    multiply(u[k1], v[k2], product1);
    multiply(u[k2], v[k1], product2);
    add(product1, product2, true, minor);
    I next;
    add(sum, minor, d[k] < 0, next);
    copy(next, sum);
  }
  return sum.sign();
}

/* Whether integers of N limbs hold every step of a determinant of `degree`
   (2 or 3) over coordinates that span `bits`: each difference takes bits + 1
   bits, a product of them at most one limb more per factor than its bits,
   and the sums a few bits. */
constexpr bool fitsIn(int limbs, int degree, int bits) {
  const int difference_limbs = (bits + 1) / 32 + 1;
  return degree * difference_limbs + 2 <= limbs;
}

// Integers of 24 limbs serve coordinates that span up to about 220 bits (the
// usual case: a shape's points and the near-zeros that cosines leave beside
// them); the largest serve any finite doubles, at most 2098 bits apart.
constexpr int kSmallLimbs = 24;
constexpr int kLargeLimbs = 3 * (2099 / 32 + 1) + 2;
static_assert(fitsIn(kLargeLimbs, 3, 2098));

int exactOrient3d(const double (&c)[12]) {
  const Span span = spanOf(c);
  if (fitsIn(kSmallLimbs, 3, span.bits)) return exactOrient3d<kSmallLimbs>(c, span.base);
  return exactOrient3d<kLargeLimbs>(c, span.base);
}

int exactOrient2d(const double (&c)[6]) {
  const Span span = spanOf(c);
  if (fitsIn(kSmallLimbs, 2, span.bits)) return exactOrient2d<kSmallLimbs>(c, span.base);
  return exactOrient2d<kLargeLimbs>(c, span.base);
}

int signOf(double value) { return (value > 0) - (value < 0); }

int exactOrientAlong(const double (&c)[9], const std::array<int, 3>& d) {
  const Span span = spanOf(c);
  if (fitsIn(kSmallLimbs, 2, span.bits)) return exactOrientAlong<kSmallLimbs>(c, span.base, d);
  return exactOrientAlong<kLargeLimbs>(c, span.base, d);
}

/* Whether the four points, seen along some coordinate axis, fall on at most
   two places: two lines parallel to that axis (or one), which always lie in
   one plane. Walls that rise straight from a flat base are made of such
   quads, whose coplanarity rounding hides from the filter. */
bool onTwoParallelLines(const double (&c)[12]) {
  for (int drop = 0; drop < 3; ++drop) {
    const int i = (drop + 1) % 3, j = (drop + 2) % 3;
    auto same = [&](int p, int q) { return c[3 * p + i] == c[3 * q + i] && c[3 * p + j] == c[3 * q + j]; };
    // Points 1 to 3 each where point 0 is, or where one other place is.
    int other = -1;
    bool two = true;
    for (int p = 1; p < 4 && two; ++p) {
      if (same(p, 0)) continue;
      if (other < 0) {
        other = p;
      } else {
        two = same(p, other);
      }
    }
    if (two) return true;
  }
  return false;
}

constexpr int kUndecided = 2;

/* Whether difference, the rounded x - y, is exact: the error of the sum
   x + (-y) as Knuth's two-sum finds it, with no branch on the sizes. */
bool exactDifference(double x, double y, double difference) {
  const double y_part = difference - x;
  const double x_part = difference - y_part;
  return (x - x_part) + (-y - y_part) == 0;
}

/* Whether product, the rounded x * y, is exact: the error of the product as
   Dekker's two-product finds it, each factor split into halves of 26 bits
   whose products are exact, with no fused multiply-add (which some targets
   have only as a slow library routine). For factors between 2^-300 and
   2^300. */
bool exactProduct(double x, double y, double product) {
  const auto split = [](double value, double& high, double& low) {
    const double scaled = 134217729.0 * value;  // 2^27 + 1
    high = scaled - (scaled - value);
    low = value - high;
  };
  double x_high = 0, x_low = 0, y_high = 0, y_low = 0;
  split(x, x_high, x_low);
  split(y, y_high, y_low);
  return ((x_high * y_high - product) + x_high * y_low + x_low * y_high) + x_low * y_low == 0;
}

/* The sign of u . (v x w) from the rounded differences, where rounding
   cannot have turned it; kUndecided elsewhere, and where the products would
   leave the doubles' range. Rounded differences, products and sums stay
   within 7 epsilon (plus terms in epsilon squared) of the permanent, and 8
   epsilon leave one epsilon of it over for what gradual underflow takes from
   the products: at most 2^-1074 each, times the u they are multiplied by,
   which the lower limit keeps below that epsilon's share. Anything
   overflowed fails the upper one. */
int filteredOrient3d(const double (&d)[9]) {
  const double ux = d[0], uy = d[1], uz = d[2], vx = d[3], vy = d[4], vz = d[5], wx = d[6], wy = d[7],
               wz = d[8];
  const double m0 = vy * wz - vz * wy, m1 = vz * wx - vx * wz, m2 = vx * wy - vy * wx;
  const double det = ux * m0 + uy * m1 + uz * m2;
  const double permanent = std::fabs(ux) * (std::fabs(vy * wz) + std::fabs(vz * wy)) +
                           std::fabs(uy) * (std::fabs(vz * wx) + std::fabs(vx * wz)) +
                           std::fabs(uz) * (std::fabs(vx * wy) + std::fabs(vy * wx));
  const double u_sum = std::fabs(ux) + std::fabs(uy) + std::fabs(uz);
  if (!(permanent <= 0x1p1020 && permanent >= 0x1p-1000 * (1 + u_sum))) return kUndecided;
  const double bound = 8 * kEpsilon * permanent;
  return det > bound || -det > bound ? signOf(det) : kUndecided;
}

/* The sign of ux * vy - uy * vx from the rounded differences where rounding
   cannot have turned it, kUndecided elsewhere: 3 epsilon (plus a term in
   epsilon squared) bound the rounding; the fourth covers the two products'
   losses to gradual underflow above the lower limit. */
int filteredOrient2d(const double (&d)[4]) {
  const double left = d[0] * d[3], right = d[1] * d[2];
  const double det = left - right;
  const double permanent = std::fabs(left) + std::fabs(right);
  if (!(permanent <= 0x1p1020 && permanent >= 0x1p-1000)) return kUndecided;
  const double bound = 4 * kEpsilon * permanent;
  return det > bound || -det > bound ? signOf(det) : kUndecided;
}

/* The differences with each coordinate brought near unit size by a power of
   two of its own (entries k, k + kColumns, ... are coordinate k's): every
   term of the determinant takes one entry of each coordinate, so it is
   multiplied by the product of those powers and keeps its sign, and the
   filters keep their bounds. A mesh of 1e300 or of 1e-300 is brought to unit
   size so, and so is one whose coordinates lie far apart in size: a wire of
   Depth 1e308 is 1e306 across and 0.04 thick, where every term of a
   determinant has a factor of each size, and rounded at one power of two
   they would all leave the doubles' range. Each power is exact while no
   entry falls below the normal numbers. False when one would, or one is not
   finite, or a coordinate's entries are all zero (a true zero, found by the
   caller). */
template <int kColumns, std::size_t kCount>
bool nearUnitSize(double (&d)[kCount]) {
  for (int k = 0; k < kColumns; ++k) {
    double largest = 0;
    for (std::size_t n = k; n < kCount; n += kColumns) {
      if (!std::isfinite(d[n])) return false;
      largest = std::max(largest, std::fabs(d[n]));
    }
    if (largest == 0) return false;
    int exponent = 0;
    std::frexp(largest, &exponent);
    // A product with a power of two is the same exact step as ldexp, and
    // cheaper, where that power is a normal double.
    const bool as_product = exponent > -1022 && exponent < 1022;
    const double factor = as_product ? std::ldexp(1.0, -exponent) : 0;
    for (std::size_t n = k; n < kCount; n += kColumns) {
      d[n] = as_product ? d[n] * factor : std::ldexp(d[n], -exponent);
      if (d[n] != 0 && std::fabs(d[n]) < 0x1p-1022) return false;
    }
  }
  return true;
}

/* Whether some coordinate's differences lie far from unit size (beyond
   2^300 either way), where the filters' products may leave the doubles'
   range: then they are worth bringing to it. */
template <int kColumns, std::size_t kCount>
bool farFromUnitSize(const double (&d)[kCount]) {
  for (int k = 0; k < kColumns; ++k) {
    double largest = 0;
    for (std::size_t n = k; n < kCount; n += kColumns) largest = std::max(largest, std::fabs(d[n]));
    if (largest > 0x1p300 || (largest < 0x1p-300 && largest > 0)) return true;
  }
  return false;
}

}  // namespace

int Orient3d(const Point3& a, const Point3& b, const Point3& c, const Point3& d) noexcept {
  const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
  const double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
  const double wx = d[0] - a[0], wy = d[1] - a[1], wz = d[2] - a[2];
  double differences[9] = {ux, uy, uz, vx, vy, vz, wx, wy, wz};
  if (const int sign = filteredOrient3d(differences); sign != kUndecided) return sign;
  // Far from unit size the products leave the doubles' range: the same
  // differences at unit size.
  if (farFromUnitSize<3>(differences) && nearUnitSize<3>(differences))
    if (const int sign = filteredOrient3d(differences); sign != kUndecided) return sign;
  // A difference of doubles is zero exactly when they are equal: a column of
  // zeros (the four points share a coordinate) or two points in one place is
  // a true zero.
  if ((ux == 0 && vx == 0 && wx == 0) || (uy == 0 && vy == 0 && wy == 0) || (uz == 0 && vz == 0 && wz == 0) ||
      (ux == 0 && uy == 0 && uz == 0) || (vx == 0 && vy == 0 && vz == 0) || (wx == 0 && wy == 0 && wz == 0) ||
      b == c || b == d || c == d)
    return 0;
  const double coordinates[12] = {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2], d[0], d[1], d[2]};
  if (onTwoParallelLines(coordinates)) return 0;
  // Where one of u, v, w runs along a coordinate axis (its other two
  // differences are exact zeros: two of the points share those coordinates,
  // as along a wall's vertical edge), the determinant is that difference
  // times the two-dimensional one of the other two across that axis, a
  // determinant of one degree less: u . (v x w) = w . (u x v) = v . (w x u).
  const double rows[3][3] = {{ux, uy, uz}, {vx, vy, vz}, {wx, wy, wz}};
  const Point3* const others[3][2] = {{&c, &d}, {&d, &b}, {&b, &c}};
  for (int row = 0; row < 3; ++row)
    for (int k = 0; k < 3; ++k)
      if (rows[row][(k + 1) % 3] == 0 && rows[row][(k + 2) % 3] == 0)
        return signOf(rows[row][k]) * Orient2d(a, *others[row][0], *others[row][1], k);
  return exactOrient3d(coordinates);
}

int OrientAlong(const Point3& a, const Point3& b, const Point3& c, const std::array<int, 3>& d) noexcept {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  double det = 0, permanent = 0;
  for (int k = 0; k < 3; ++k) {
    if (d[k] == 0) continue;
    const double left = u[(k + 1) % 3] * v[(k + 2) % 3], right = u[(k + 2) % 3] * v[(k + 1) % 3];
    det += d[k] > 0 ? left - right : right - left;
    permanent += std::fabs(left) + std::fabs(right);
  }
  // Each two-dimensional determinant is within 3 epsilon (plus a term in
  // epsilon squared) of its permanent, and the two sums add at most one
  // epsilon of the whole permanent each: 8 leave room, as in the filters
  // above, for what gradual underflow takes from the products above the
  // lower limit.
  if (permanent <= 0x1p1020 && permanent >= 0x1p-1000) {
    const double bound = 8 * kEpsilon * permanent;
    if (det > bound || -det > bound) return signOf(det);
  }
  // True zeros the rounding leaves undecided, found without the integers:
  // two of the points in one place; the three in a plane that holds the
  // direction, p[i] = s p[j] for each point where d[i] = s d[j] (a row of
  // a wire's points with equal x and y, seen along {1, 1, -1}).
  if (a == b || a == c || b == c) return 0;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    if (d[i] == 0 || d[j] == 0) continue;
    const double s = d[i] * d[j];
    if (a[i] == s * a[j] && b[i] == s * b[j] && c[i] == s * c[j]) return 0;
  }
  // Three points that share a coordinate k: the determinant is d[k] times
  // the two-dimensional one across k, whose own quick answers apply.
  for (int k = 0; k < 3; ++k)
    if (u[k] == 0 && v[k] == 0) return d[k] * Orient2d(a, b, c, k);
  const double coordinates[9] = {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]};
  return exactOrientAlong(coordinates, d);
}

PlaneSide::PlaneSide(const Point3& a, const Point3& b, const Point3& c) noexcept : a_(a), b_(b), c_(c) {
  const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
  const double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
  normal_ = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
  weight_ = {std::fabs(uy * vz) + std::fabs(uz * vy), std::fabs(uz * vx) + std::fabs(ux * vz),
             std::fabs(ux * vy) + std::fabs(uy * vx)};
  // With u and v zero in coordinate k, the normal's other two coordinates
  // are exact zeros and the determinant is its k-th times (p - a)'s: the
  // sign of the first is the triangle's turn on the plane across k.
  for (int k = 0; k < 3; ++k)
    if (a[k] == b[k] && a[k] == c[k]) {
      level_ = k;
      level_turn_ = Orient2d(a, b, c, k);
      break;
    }
}

int PlaneSide::exact(const Point3& p) const noexcept { return Orient3d(a_, b_, c_, p); }

int Orient2d(const Point3& a, const Point3& b, const Point3& c, int drop) noexcept {
  static constexpr int kFirst[3] = {1, 2, 0}, kSecond[3] = {2, 0, 1};
  const int i = kFirst[drop], j = kSecond[drop];
  const double ux = b[i] - a[i], uy = b[j] - a[j];
  const double vx = c[i] - a[i], vy = c[j] - a[j];
  double differences[4] = {ux, uy, vx, vy};
  if (const int sign = filteredOrient2d(differences); sign != kUndecided) return sign;
  if (farFromUnitSize<2>(differences) && nearUnitSize<2>(differences))
    if (const int sign = filteredOrient2d(differences); sign != kUndecided) return sign;
  // A zero difference is two equal coordinates, so these zeros are true
  // ones; equal differences are not (each is rounded), and go on to the
  // exact evaluation.
  if ((ux == 0 && vx == 0) || (uy == 0 && vy == 0) || (ux == 0 && uy == 0) || (vx == 0 && vy == 0)) return 0;
  if (b[i] == c[i] && b[j] == c[j]) return 0;  // b and c in one place there
  // Where the differences and their two products are all exact (a float
  // mesh's coordinates, of 24 bits, make products of 50), the one rounding
  // left, of the last difference, keeps the sign: a zero only when the
  // products are equal. Between 2^-300 and 2^300 nothing that tells a
  // product's error leaves the normal doubles.
  const auto moderate = [](double x) {
    return x == 0 || (std::fabs(x) >= 0x1p-300 && std::fabs(x) <= 0x1p300);
  };
  if (moderate(ux) && moderate(uy) && moderate(vx) && moderate(vy) && exactDifference(b[i], a[i], ux) &&
      exactDifference(b[j], a[j], uy) && exactDifference(c[i], a[i], vx) && exactDifference(c[j], a[j], vy)) {
    const double left = ux * vy, right = uy * vx;
    if (exactProduct(ux, vy, left) && exactProduct(uy, vx, right)) return signOf(left - right);
  }
  const double coordinates[6] = {a[i], a[j], b[i], b[j], c[i], c[j]};
  return exactOrient2d(coordinates);
}

}  // namespace lobra::mesh
