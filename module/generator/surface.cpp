#include "generator/surface.h"

#include <array>
#include <cassert>
#include <span>

#include "platform/trig.h"

namespace lobra {
namespace {

// Cosine and sine of one angle, computed once and shared by every point that
// lies at that angle.
struct Direction {
  double cos;
  double sin;
};

Direction directionOf(double angle) { return {Cos(angle), Sin(angle)}; }

// The angles of a grid depend only on its size: the row angles, the bore
// angles and the wire angles. Their cosines and sines are the same in every
// generation, so they are computed once, while the program or module loads,
// into static storage; each is the same expression, and so the same value, as
// at its point of use.
constexpr int kMaxWirePoints = 8 * 4;  // 8m with the largest step

struct AngleTable {
  Direction row[kGridMaxRows];     // theta of rows 0 to N - 1
  Direction bore[kGridMaxRows];    // phi for k = N - 1 to 2(N - 1), at k - (N - 1)
  Direction wire[kMaxWirePoints];  // alpha of wire points 0 to 8m - 1
};

// State of the generation in progress. The letters of the formulas in
// surface.h are named in full here: N rows, C points, step m, valley radius
// g, row i.
struct Generation {
  const GeneratorSettings& settings;
  SurfaceGrid* grid;
  int rows;                            // N
  int points;                          // C = 8m + 1 points per row
  int step;                            // m: key points lie `step` points apart
  double amplitude;                    // of the lobes: Depth / 254
  double base_radius;                  // the outer radius about which the lobes swing
  double valley_radius;                // g = 1 - Depth / 127
  int row = 0;                         // i: the current row
  double outer_radius = 0.0;           // the current row's outer radius
  Direction row_direction{};           // cosine and sine of the current row angle
  const AngleTable* angles = nullptr;  // cosines and sines of this grid's angles
};

// Set the row angle's direction and the outer radius for the current row. The angle itself,
// i / (N - 1) of a full turn, is only ever used through its cosine and sine,
// which the angle table holds.
void computeRow(Generation& gen) {
  const double t = static_cast<double>(gen.row) / static_cast<double>(gen.rows - 1);
  const double a = (t * static_cast<double>(gen.settings.Count)) * kFullTurn;
  gen.outer_radius = gen.base_radius + gen.amplitude * Cos(a);
  gen.row_direction = gen.angles->row[gen.row];
}

// Write point j of the current row at the given direction, radius and height.
void setPoint(Generation& gen, int j, Direction direction, double radius, double z) {
  Dbl3D& p = gen.grid->Points[gen.row][j];
  p.x = radius * direction.cos;
  p.y = radius * direction.sin;
  p.z = z;
}

Dbl3D& pointAt(Generation& gen, int j) { return gen.grid->Points[gen.row][j]; }

// Fill the points between the key points of the current row, for a step of
// M. With the step known at compile time the division by M (a power of two)
// becomes an exact multiplication.
template <int M>
void subdivide(Generation& gen) {
  constexpr double md = M;
  for (int s = 0; s < 8; ++s) {
    const Dbl3D a = pointAt(gen, s * M);
    const Dbl3D b = pointAt(gen, (s + 1) * M);
    for (int j = 1; j < M; ++j) {
      Dbl3D& p = pointAt(gen, s * M + j);
      if (gen.settings.Crystallized) {
        p = a;
        continue;
      }
      const double wa = static_cast<double>(M - j);
      const double wb = static_cast<double>(j);
      p.x = (wa * a.x + wb * b.x) / md;
      p.y = (wa * a.y + wb * b.y) / md;
      p.z = (wa * a.z + wb * b.z) / md;
    }
  }
}

// Fill the points between the key points of the current row.
void subdivideProfile(Generation& gen) {
  // With a step of 1 every point is a key point.
  switch (gen.step) {
    case 2:
      subdivide<2>(gen);
      break;
    case 4:
      subdivide<4>(gen);
      break;
    default:
      assert(gen.step == 1);
      break;
  }
}

// ---------------------------------------------------------------------------
// Profiles. A profile given as data is a list of key points, each a slot (in
// units of m), a direction, a radius and a height.

constexpr double kShellThickness = 0.07874015748031496;  // 10/127
constexpr double kWireRadius = 0.03937007874015748;      // 5/127

enum class Angle { kRow, kBore };
enum class Radius { kAxis, kValley, kOuter, kBore, kInner };

struct KeyPoint {
  int slot;
  Angle angle;
  Radius radius;
  double z;
};

// Solid body: out along the bottom face through the valley radius to the
// lobed wall, up the wall, back across the top face to the axis. Repeated key
// points make zero-length segments whose filled points sit on the corner.
constexpr KeyPoint kSolidProfile[] = {
    {0, Angle::kRow, Radius::kAxis, BottomZ},  {1, Angle::kRow, Radius::kValley, BottomZ},
    {2, Angle::kRow, Radius::kOuter, BottomZ}, {3, Angle::kRow, Radius::kOuter, BottomZ},
    {4, Angle::kRow, Radius::kOuter, TopZ},    {5, Angle::kRow, Radius::kOuter, TopZ},
    {6, Angle::kRow, Radius::kValley, TopZ},   {7, Angle::kRow, Radius::kValley, TopZ},
    {8, Angle::kRow, Radius::kAxis, TopZ},
};

// Ring: from the bore corner straight out to the wall, up, in across the top
// through the valley radius to the bore corner, and down the bore. Only the
// bore points sit at the bore angle, shared by runs of rows.
constexpr KeyPoint kRingProfile[] = {
    {0, Angle::kBore, Radius::kBore, BottomZ}, {1, Angle::kRow, Radius::kOuter, BottomZ},
    {2, Angle::kRow, Radius::kOuter, BottomZ}, {3, Angle::kRow, Radius::kOuter, TopZ},
    {4, Angle::kRow, Radius::kOuter, TopZ},    {5, Angle::kRow, Radius::kValley, TopZ},
    {6, Angle::kBore, Radius::kBore, TopZ},    {7, Angle::kBore, Radius::kBore, TopZ},
};

// Shell: a wall of constant radial thickness inside the lobed outline; every
// corner is set twice.
constexpr KeyPoint kShellProfile[] = {
    {0, Angle::kRow, Radius::kInner, BottomZ}, {1, Angle::kRow, Radius::kInner, BottomZ},
    {2, Angle::kRow, Radius::kOuter, BottomZ}, {3, Angle::kRow, Radius::kOuter, BottomZ},
    {4, Angle::kRow, Radius::kOuter, TopZ},    {5, Angle::kRow, Radius::kOuter, TopZ},
    {6, Angle::kRow, Radius::kInner, TopZ},    {7, Angle::kRow, Radius::kInner, TopZ},
};

enum class ProfileKind { kKeyPoints, kWire };

struct Profile {
  ProfileKind kind;
  std::span<const KeyPoint> key_points;
  bool closed;     // the loop ends where it starts: point 8m repeats point 0
  bool uses_bore;  // some key points sit at the bore angle
};

constexpr Profile kSolid{ProfileKind::kKeyPoints, kSolidProfile, false, false};
constexpr Profile kRing{ProfileKind::kKeyPoints, kRingProfile, true, true};
constexpr Profile kShell{ProfileKind::kKeyPoints, kShellProfile, true, false};
constexpr Profile kWire{ProfileKind::kWire, {}, true, false};

const Profile& profileFor(std::int32_t type) {
  switch (type) {
    case 1:
      return kRing;
    case 2:
      return kShell;
    case 3:
      return kWire;
    default:
      return kSolid;
  }
}

struct GridSize {
  int rows;
  int step;
  int table;  // index of its AngleTable
};

constexpr GridSize kGridSizes[] = {{33, 4, 0}, {65, 2, 1}, {129, 1, 2}};

GridSize gridSizeFor(std::int32_t aspect_rate) {
  switch (aspect_rate) {
    case 1:
      return kGridSizes[1];
    case 2:
      return kGridSizes[2];
    default:
      return kGridSizes[0];
  }
}

// Built while the program or module that holds the generator loads, not on
// first use: a function-local static would need the C++ run time's guarded
// initialisation, which on Windows takes a thread-local storage slot that
// unloading the DLL never gives back.
std::array<AngleTable, std::size(kGridSizes)> buildAngleTables() {
  std::array<AngleTable, std::size(kGridSizes)> built{};
  for (const GridSize& grid_size : kGridSizes) {
    AngleTable& table = built[grid_size.table];
    const int rows = grid_size.rows, step = grid_size.step;
    for (int i = 0; i < rows; ++i) {
      const double t = static_cast<double>(i) / static_cast<double>(rows - 1);
      table.row[i] = directionOf(t * kFullTurn);
      const int k = (rows - 1) + i;
      table.bore[i] = directionOf((static_cast<double>(k) / static_cast<double>(rows - 1)) * kFullTurn);
    }
    for (int j = 0; j < 8 * step; ++j)
      table.wire[j] = directionOf((kFullTurn / static_cast<double>(8 * step)) * static_cast<double>(j));
  }
  return built;
}

const std::array<AngleTable, std::size(kGridSizes)> kAngleTables = buildAngleTables();

const AngleTable& angleTableFor(const GridSize& size) { return kAngleTables[size.table]; }

// Per-generation constants of the closed profiles.
struct ProfileState {
  int bore_step = 0;           // h: rows share a bore corner in runs of 2h
  Direction bore_direction{};  // the current row's bore angle
};

// The bore angle of the current row: a whole turn (or two) plus the angle of
// the row that holds this run's corner. Left unreduced on purpose.
Direction boreDirection(const Generation& gen, int h) {
  const int k = ((gen.row - h + gen.rows - 1) / (2 * h)) * (2 * h) + 2 * h;
  assert(k >= gen.rows - 1 && k <= 2 * (gen.rows - 1));
  return gen.angles->bore[k - (gen.rows - 1)];
}

double radiusOf(const Generation& gen, Radius radius) {
  switch (radius) {
    case Radius::kAxis:
      return 0.0;
    case Radius::kValley:
      return gen.valley_radius;
    case Radius::kOuter:
      return gen.outer_radius;
    case Radius::kBore:
      return gen.valley_radius / 2.0;
    case Radius::kInner:
      return gen.outer_radius - kShellThickness;
  }
  return 0.0;
}

void placeKeyPoints(Generation& gen, const ProfileState& state, std::span<const KeyPoint> points) {
  for (const KeyPoint& k : points) {
    const Direction& direction = k.angle == Angle::kBore ? state.bore_direction : gen.row_direction;
    setPoint(gen, k.slot * gen.step, direction, radiusOf(gen, k.radius), k.z);
  }
}

// Wire: a circle of the wire radius whose outermost point touches the lobed
// outline, starting there and running upward first.
void placeWire(Generation& gen) {
  for (int j = 0; j < 8 * gen.step; ++j) {
    const Direction& alpha = gen.angles->wire[j];
    const double radius = (gen.outer_radius - kWireRadius) + kWireRadius * alpha.cos;
    setPoint(gen, j, gen.row_direction, radius, kWireRadius * alpha.sin);
  }
}

}  // namespace

void GenerateSurface(const GeneratorSettings& settings, SurfaceGrid* grid) noexcept {
  if (settings.Type == 0)
    grid->ClosedProfile = 0;
  else if (settings.Type >= 1 && settings.Type <= 3)
    grid->ClosedProfile = 1;

  const GridSize size = gridSizeFor(settings.AspectRate);
  Generation gen{settings, grid, size.rows, 8 * size.step + 1, size.step, 0.0, 0.0, 0.0};
  gen.angles = &angleTableFor(size);
  assert(gen.rows <= kGridMaxRows && gen.points <= kGridRowCapacity);
  grid->RowCount = gen.rows;
  grid->ColumnCount = gen.points;

  gen.amplitude = settings.Depth / 254.0;
  gen.base_radius = 1.0 - gen.amplitude;
  // Computed on its own rather than as 1 - 2 * amplitude: the two differ in the last bit.
  gen.valley_radius = 1.0 - (settings.Depth / 127.0);

  const Profile& profile = profileFor(settings.Type);
  ProfileState state;
  if (profile.uses_bore) {
    state.bore_step = 4 / gen.step;
    if (state.bore_step == 4) state.bore_step = 2;
  }

  for (gen.row = 0; gen.row < gen.rows - 1; ++gen.row) {
    computeRow(gen);
    if (profile.uses_bore) state.bore_direction = boreDirection(gen, state.bore_step);
    if (profile.kind == ProfileKind::kWire)
      placeWire(gen);
    else
      placeKeyPoints(gen, state, profile.key_points);
    if (profile.closed) pointAt(gen, 8 * gen.step) = pointAt(gen, 0);
    // The wire computes every point; the others fill between key points.
    if (profile.kind == ProfileKind::kKeyPoints) subdivideProfile(gen);
  }

  // Close the band: the last row repeats the first.
  for (int j = 0; j < gen.points; ++j) grid->Points[gen.rows - 1][j] = grid->Points[0][j];
}

}  // namespace lobra
