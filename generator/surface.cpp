#include "generator/surface.h"

#include <cassert>
#include <cmath>
#include <span>

namespace lobra {
namespace {

// Cosine and sine of one angle, computed once and shared by every point that
// lies at that angle.
struct Direction {
  double cos;
  double sin;
};

Direction directionOf(double angle) { return {std::cos(angle), std::sin(angle)}; }

// State of the generation in progress.
struct Generation {
  const GeneratorSettings& settings;
  SurfaceGrid* grid;
  int N;        // rows
  int C;        // points per row
  int m;        // key-point step, C = 8m + 1
  double d;     // lobe amplitude
  double base;  // base radius
  double g;     // valley radius
  int i = 0;    // current row
  double theta = 0.0;  // current row angle
  double r = 0.0;      // current row's outer radius
  Direction row_direction{};
};

/* Set theta and r for the current row. */
void ComputeRow(Generation& gen) {
  const double t = static_cast<double>(gen.i) / static_cast<double>(gen.N - 1);
  const double a = (t * static_cast<double>(gen.settings.Count)) * kFullTurn;
  gen.r = gen.base + gen.d * std::cos(a);
  gen.theta = t * kFullTurn;
  gen.row_direction = directionOf(gen.theta);
}

/* Write point j of the current row at the given direction, radius and height. */
void SetPoint(Generation& gen, int j, Direction direction, double radius, double z) {
  Dbl3D& p = gen.grid->Points[gen.i][j];
  p.x = radius * direction.cos;
  p.y = radius * direction.sin;
  p.z = z;
}

Dbl3D& pointAt(Generation& gen, int j) { return gen.grid->Points[gen.i][j]; }

/* Fill the points between the key points of the current row. */
void SubdivideProfile(Generation& gen) {
  const int m = gen.m;
  if (m <= 1) return;
  const double md = static_cast<double>(m);
  for (int s = 0; s < 8; ++s) {
    const Dbl3D a = pointAt(gen, s * m);
    const Dbl3D b = pointAt(gen, (s + 1) * m);
    for (int j = 1; j < m; ++j) {
      Dbl3D& p = pointAt(gen, s * m + j);
      if (gen.settings.Crystallized) {
        p = a;
        continue;
      }
      const double wa = static_cast<double>(m - j);
      const double wb = static_cast<double>(j);
      p.x = (wa * a.x + wb * b.x) / md;
      p.y = (wa * a.y + wb * b.y) / md;
      p.z = (wa * a.z + wb * b.z) / md;
    }
  }
}

// ---------------------------------------------------------------------------
// Profiles. A profile given as data is a list of key points, each a slot (in
// units of m), a radius and a height at the row angle.

enum class Radius { kAxis, kValley, kOuter };

struct KeyPoint {
  int slot;
  Radius radius;
  double z;
};

// Solid body: out along the bottom face through the valley radius to the
// lobed wall, up the wall, back across the top face to the axis. Repeated key
// points make zero-length segments whose filled points sit on the corner.
constexpr KeyPoint kSolidProfile[] = {
    {0, Radius::kAxis, BottomZ},  {1, Radius::kValley, BottomZ}, {2, Radius::kOuter, BottomZ},
    {3, Radius::kOuter, BottomZ}, {4, Radius::kOuter, TopZ},     {5, Radius::kOuter, TopZ},
    {6, Radius::kValley, TopZ},   {7, Radius::kValley, TopZ},    {8, Radius::kAxis, TopZ},
};

double radiusOf(const Generation& gen, Radius radius) {
  switch (radius) {
    case Radius::kAxis: return 0.0;
    case Radius::kValley: return gen.g;
    case Radius::kOuter: return gen.r;
  }
  return 0.0;
}

void placeKeyPoints(Generation& gen, std::span<const KeyPoint> points) {
  for (const KeyPoint& k : points)
    SetPoint(gen, k.slot * gen.m, gen.row_direction, radiusOf(gen, k.radius), k.z);
}

struct GridSize {
  int rows;
  int step;
};

GridSize gridSizeFor(std::int32_t aspect_rate) {
  switch (aspect_rate) {
    case 1: return {65, 2};
    case 2: return {129, 1};
    default: return {33, 4};
  }
}

}  // namespace

void GenerateSurface(const GeneratorSettings& settings, SurfaceGrid* grid) noexcept {
  if (settings.Type == 0) grid->ClosedProfile = 0;
  else if (settings.Type >= 1 && settings.Type <= 3) grid->ClosedProfile = 1;

  const GridSize size = gridSizeFor(settings.AspectRate);
  Generation gen{settings, grid, size.rows, 8 * size.step + 1, size.step, 0.0, 0.0, 0.0};
  assert(gen.N <= kGridMaxRows && gen.C <= kGridRowCapacity);
  grid->RowCount = gen.N;
  grid->ColumnCount = gen.C;

  gen.d = settings.Depth / 254.0;
  gen.base = 1.0 - gen.d;
  // Computed on its own rather than as 1 - 2d: the two differ in the last bit.
  gen.g = 1.0 - (settings.Depth / 127.0);

  for (gen.i = 0; gen.i < gen.N - 1; ++gen.i) {
    ComputeRow(gen);
    placeKeyPoints(gen, kSolidProfile);
    SubdivideProfile(gen);
  }

  // Close the band: the last row repeats the first.
  for (int j = 0; j < gen.C; ++j) grid->Points[gen.N - 1][j] = grid->Points[0][j];
}

}  // namespace lobra
