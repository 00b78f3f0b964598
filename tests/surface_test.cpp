// The generator: grid size, radius law, the solid profile and the filling of
// points between key points, against worked values.
#include "generator/surface.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/trig.h"
#include "test_support.h"

namespace lobra {
namespace {

constexpr double kValley = 0.8425196850393701;  // g = 1 - 20/127
constexpr double kHalfValley = 0.42125984251968507;

struct Generated {
  std::unique_ptr<SurfaceGrid> grid = std::make_unique<SurfaceGrid>();
  const Dbl3D& at(int row, int point) const { return grid->Points[row][point]; }
};

Generated Generate(GeneratorSettings settings) {
  Generated out;
  GenerateSurface(settings, out.grid.get());
  return out;
}

void ExpectPoint(const Dbl3D& p, double x, double y, double z) {
  EXPECT_BITS(p.x, x);
  EXPECT_BITS(p.y, y);
  EXPECT_BITS(p.z, z);
}

TEST(GridSize, FollowsAspectRate) {
  struct Case {
    std::int32_t aspect;
    int rows, points;
  };
  for (const Case c : {Case{0, 33, 33}, Case{1, 65, 17}, Case{2, 129, 9}, Case{5, 33, 33}, Case{-1, 33, 33},
                       Case{INT32_MIN, 33, 33}}) {
    GeneratorSettings s;
    s.AspectRate = c.aspect;
    const Generated g = Generate(s);
    EXPECT_EQ(g.grid->RowCount, c.rows) << "aspect " << c.aspect;
    EXPECT_EQ(g.grid->ColumnCount, c.points) << "aspect " << c.aspect;
  }
}

TEST(ClosedProfileFlag, SetForKnownTypesOnly) {
  struct Case {
    std::int32_t type;
    std::uint8_t expected;
  };
  for (const Case c :
       {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{3, 1}, Case{4, 0xA5}, Case{9, 0xA5}, Case{-1, 0xA5}}) {
    Generated g;
    g.grid->ClosedProfile = 0xA5;
    GeneratorSettings s;
    s.Type = c.type;
    GenerateSurface(s, g.grid.get());
    EXPECT_EQ(g.grid->ClosedProfile, c.expected) << "type " << c.type;
  }
}

TEST(SolidProfile, DefaultRowZeroKeyPoints) {
  const Generated g = Generate({});
  ExpectPoint(g.at(0, 0), 0, 0, BottomZ);
  for (int j = 1; j <= 3; ++j) ExpectPoint(g.at(0, j), 0, 0, BottomZ);  // crystallized copies
  ExpectPoint(g.at(0, 4), kValley, 0, BottomZ);
  ExpectPoint(g.at(0, 8), 1, 0, BottomZ);
  ExpectPoint(g.at(0, 12), 1, 0, BottomZ);
  ExpectPoint(g.at(0, 16), 1, 0, TopZ);
  ExpectPoint(g.at(0, 24), kValley, 0, TopZ);
  ExpectPoint(g.at(0, 32), 0, 0, TopZ);
}

TEST(SolidProfile, LobedRadiusAroundTheAxis) {
  const Generated g = Generate({});
  EXPECT_ULP2(g.at(1, 8).x, 0.979301381651452);
  EXPECT_ULP2(g.at(1, 8).y, 0.19479515620246027);
  EXPECT_ULP2(g.at(16, 8).x, -0.8425196850393701);  // half way round, r is about g
  EXPECT_ULP2(g.at(16, 8).y, 1.0317890355021007e-16);

  GeneratorSettings three;
  three.Count = 3;
  const Generated c3 = Generate(three);
  EXPECT_ULP2(c3.at(4, 8).x, 0.6120590031403628);
  EXPECT_ULP2(c3.at(4, 8).y, 0.6120590031403627);
}

TEST(SolidProfile, AxisZerosTakeTheSignOfCosineAndSine) {
  const Generated g = Generate({});
  for (int i = 0; i < 33; ++i) {
    const bool x_negative = i >= 9 && i <= 24;
    const bool y_negative = i >= 17 && i <= 31;
    EXPECT_BITS(g.at(i, 0).x, x_negative ? -0.0 : 0.0) << "row " << i;
    EXPECT_BITS(g.at(i, 32).y, y_negative ? -0.0 : 0.0) << "row " << i;
  }
}

TEST(SolidProfile, LastRowRepeatsFirst) {
  for (std::int32_t aspect : {0, 1, 2}) {
    GeneratorSettings s;
    s.AspectRate = aspect;
    s.Count = 5;
    s.Crystallized = false;
    const Generated g = Generate(s);
    const int last = g.grid->RowCount - 1;
    for (int j = 0; j < g.grid->ColumnCount; ++j)
      ExpectPoint(g.at(last, j), g.at(0, j).x, g.at(0, j).y, g.at(0, j).z);
  }
}

TEST(Subdivision, InterpolatesStraightBetweenKeyPoints) {
  GeneratorSettings s;
  s.Crystallized = false;
  const Generated g = Generate(s);
  ExpectPoint(g.at(0, 2), kHalfValley, 0, BottomZ);
  EXPECT_BITS(g.at(0, 13).z, -0.494140625);
  EXPECT_BITS(g.at(0, 14).z, 0.00390625);
  EXPECT_BITS(g.at(0, 15).z, 0.501953125);
  ExpectPoint(g.at(0, 30), kHalfValley, 0, TopZ);
  // Repeated key points: everything between them sits on the corner.
  for (int j = 9; j < 12; ++j) ExpectPoint(g.at(0, j), 1, 0, BottomZ);
  // Along the chord, not the arc: the interpolation formula, term by term.
  const Dbl3D& a = g.at(5, 4);
  const Dbl3D& b = g.at(5, 8);
  EXPECT_BITS(g.at(5, 5).x, (3.0 * a.x + 1.0 * b.x) / 4.0);
  EXPECT_BITS(g.at(5, 7).y, (1.0 * a.y + 3.0 * b.y) / 4.0);
}

TEST(Subdivision, NothingBetweenKeyPointsWhenStepIsOne) {
  GeneratorSettings s;
  s.AspectRate = 2;
  s.Crystallized = false;
  const Generated g = Generate(s);
  ExpectPoint(g.at(0, 0), 0, 0, BottomZ);
  ExpectPoint(g.at(0, 1), kValley, 0, BottomZ);
  ExpectPoint(g.at(0, 2), 1, 0, BottomZ);
  ExpectPoint(g.at(0, 8), 0, 0, TopZ);
}

TEST(RadiusLaw, UnusualSettingsAreUsedAsGiven) {
  GeneratorSettings flat;
  flat.Depth = 0;
  flat.Count = 7;
  const Generated cylinder = Generate(flat);
  for (int i = 0; i < 33; ++i) {
    EXPECT_ULP2(std::hypot(cylinder.at(i, 8).x, cylinder.at(i, 8).y), 1.0) << "row " << i;
    EXPECT_ULP2(std::hypot(cylinder.at(i, 4).x, cylinder.at(i, 4).y), 1.0) << "row " << i;
  }

  // Count 0: every row has r = base + d.
  GeneratorSettings none;
  none.Count = 0;
  const Generated round = Generate(none);
  EXPECT_BITS(round.at(0, 8).x, 1.0);
  EXPECT_ULP2(round.at(16, 8).x, -1.0);

  // A negative count gives the same radii as its magnitude.
  GeneratorSettings neg, pos;
  neg.Count = -3;
  pos.Count = 3;
  const Generated n = Generate(neg), p = Generate(pos);
  for (int i = 0; i < 33; ++i) ExpectPoint(n.at(i, 8), p.at(i, 8).x, p.at(i, 8).y, p.at(i, 8).z);

  // Depth beyond 127 puts the valley across the axis.
  GeneratorSettings deep;
  deep.Depth = 254;
  EXPECT_BITS(Generate(deep).at(0, 4).x, -1.0);
}

}  // namespace
}  // namespace lobra

namespace lobra {
namespace {

TEST(Trigonometry, AccurateWhereCheapImplementationsAreNot) {
  // Near multiples of pi and at huge angles (a large lobe count), where x87
  // based implementations lose most digits.
  struct Case {
    double angle, cosine, sine;
  };
  const Case cases[] = {
      {6.283185307179586 / 2, -1.0, 1.2246467991473532e-16},
      {6.283185307179586, 1.0, -2.4492935982947064e-16},
      {1e22, 0.52321478539513899, -0.85220084976718879},
      {2147483647.0 * 6.283185307179586, 0.99999999999930655, -1.1776645133591988e-06},
  };
  for (const Case& c : cases) {
    EXPECT_ULP2(Cos(c.angle), c.cosine);
    EXPECT_ULP2(Sin(c.angle), c.sine);
  }
}

}  // namespace
}  // namespace lobra
