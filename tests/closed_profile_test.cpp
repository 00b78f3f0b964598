// The closed profiles: ring with a polygonal bore (type 1), shell (type 2)
// and wire (type 3).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "generator/surface.h"
#include "platform/trig.h"
#include "test_support.h"

namespace lobra {
namespace {

constexpr double kValley = 0.8425196850393701;
constexpr double kBoreRadius = 0.42125984251968507;  // g / 2

std::unique_ptr<SurfaceGrid> Generate(std::int32_t type, std::int32_t aspect, bool crystallized = true,
                                      std::int32_t count = 1) {
  auto grid = std::make_unique<SurfaceGrid>();
  GenerateSurface({type, aspect, count, 20.0, crystallized}, grid.get());
  return grid;
}

bool SamePoint(const Dbl3D& a, const Dbl3D& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class ClosedProfiles : public testing::TestWithParam<std::tuple<int, int, bool>> {};

TEST_P(ClosedProfiles, EveryRowIsALoopAndTheBandCloses) {
  const auto [type, aspect, crystallized] = GetParam();
  const auto grid = Generate(type, aspect, crystallized, 3);
  EXPECT_EQ(grid->ClosedProfile, 1);
  const int rows = grid->RowCount, last = grid->ColumnCount - 1;
  for (int i = 0; i < rows; ++i)
    EXPECT_TRUE(SamePoint(grid->Points[i][last], grid->Points[i][0])) << "row " << i;
  for (int j = 0; j <= last; ++j) EXPECT_TRUE(SamePoint(grid->Points[rows - 1][j], grid->Points[0][j]));
}

INSTANTIATE_TEST_SUITE_P(TypesAndAspects, ClosedProfiles,
                         testing::Combine(testing::Values(1, 2, 3), testing::Values(0, 1, 2),
                                          testing::Bool()));

TEST(RingProfile, BoreCornersAreSharedInRunsOfRows) {
  struct Case {
    int aspect;
    // The row (k - (N - 1)) whose angle each of the first rows' bore takes.
    std::vector<int> corner_rows;
  };
  const Case cases[] = {
      {0, {0, 2, 2, 4, 4, 6, 6}},
      {1, {0, 0, 4, 4, 4, 4, 8, 8, 8, 8}},
      {2, {0, 0, 4, 4, 4, 4, 8, 8, 8, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("aspect rate " + std::to_string(c.aspect));
    const auto grid = Generate(1, c.aspect);
    const int n = grid->RowCount - 1, m = (grid->ColumnCount - 1) / 8;
    for (std::size_t i = 0; i < c.corner_rows.size(); ++i) {
      const Dbl3D& bore = grid->Points[i][0];
      const double phi = (static_cast<double>(n + c.corner_rows[i]) / n) * kFullTurn;
      EXPECT_ULP2(bore.x, kBoreRadius * Cos(phi)) << "row " << i;
      EXPECT_ULP2(bore.y, kBoreRadius * Sin(phi)) << "row " << i;
      // The top bore corners sit at the same angle; the rest of the row does not.
      EXPECT_EQ(grid->Points[i][6 * m].x, bore.x);
      EXPECT_EQ(grid->Points[i][7 * m].y, bore.y);
    }
    // The seam splits the run at angle 0: the last rows take two full turns.
    const int h = c.aspect == 0 ? 1 : 2;
    for (int i = n - h; i < n; ++i) {
      EXPECT_ULP2(grid->Points[i][0].y, kBoreRadius * Sin(2.0 * kFullTurn)) << "row " << i;
      EXPECT_NE(grid->Points[i][0].y, grid->Points[0][0].y);
    }
    EXPECT_LT(grid->Points[0][0].y, -1.02e-16);  // one full turn, not reduced to zero
    EXPECT_GT(grid->Points[0][0].y, -1.04e-16);
  }
}

TEST(RingProfile, RowZeroWorkedValues) {
  const auto grid = Generate(1, 0);
  const auto& row = grid->Points[0];
  EXPECT_BITS(row[0].x, kBoreRadius);
  EXPECT_BITS(row[0].z, BottomZ);
  EXPECT_BITS(row[4].x, 1.0);
  EXPECT_BITS(row[4].y, 0.0);
  EXPECT_BITS(row[4].z, BottomZ);
  EXPECT_BITS(row[8].x, 1.0);  // the bottom face reaches straight to the wall
  EXPECT_BITS(row[12].z, TopZ);
  EXPECT_BITS(row[20].x, kValley);
  EXPECT_BITS(row[20].y, 0.0);
  EXPECT_BITS(row[20].z, TopZ);
  EXPECT_TRUE(SamePoint(row[24], Dbl3D{row[0].x, row[0].y, TopZ}));
  EXPECT_TRUE(SamePoint(row[32], row[0]));
}

TEST(RingProfile, BoreWallIsFilledAfterTheLoopCloses) {
  const auto grid = Generate(1, 0, false);
  const auto& row = grid->Points[3];
  // Points 29 to 31 run down the bore from the top corner to the copy of point 0.
  EXPECT_BITS(row[30].z, (2.0 * TopZ + 2.0 * BottomZ) / 4.0);
  EXPECT_BITS(row[30].x, (2.0 * row[28].x + 2.0 * row[32].x) / 4.0);
}

TEST(ShellProfile, InnerWallFollowsTheOuterWall) {
  const auto grid = Generate(2, 0, false);
  const auto& row = grid->Points[0];
  EXPECT_BITS(row[0].x, 0.9212598425196851);
  EXPECT_BITS(row[0].y, 0.0);
  EXPECT_BITS(row[0].z, BottomZ);
  EXPECT_TRUE(SamePoint(row[2], row[0]));
  EXPECT_BITS(row[8].x, 1.0);
  EXPECT_BITS(row[30].z, 0.00390625);
  EXPECT_BITS(row[30].x, 0.9212598425196851);

  const auto lobed = Generate(2, 0, true, 3);
  for (int i = 0; i < 33; ++i) {
    const auto& p = lobed->Points[i];
    const double outer = std::hypot(p[8].x, p[8].y), inner = std::hypot(p[0].x, p[0].y);
    EXPECT_NEAR(outer - inner, 0.07874015748031496, 1e-15) << "row " << i;
  }
}

TEST(WireProfile, CircleTouchingTheOutline) {
  const auto grid = Generate(3, 0);
  const auto& row = grid->Points[0];
  EXPECT_BITS(row[0].x, 1.0);
  EXPECT_BITS(row[0].y, 0.0);
  EXPECT_BITS(row[0].z, 0.0);
  EXPECT_ULP2(row[8].x, 0.9606299212598425);
  EXPECT_ULP2(row[8].z, 0.03937007874015748);
  EXPECT_ULP2(row[16].x, 0.921259842519685);
  EXPECT_NEAR(row[16].z, 4.8e-18, 1e-19);
  EXPECT_ULP2(row[24].x, 0.9606299212598425);
  EXPECT_ULP2(row[24].z, -0.03937007874015748);
  EXPECT_GT(row[1].z, 0.0);  // upward first
}

TEST(WireProfile, CrystallizedHasNoEffect) {
  for (int aspect : {0, 1, 2}) {
    const auto a = Generate(3, aspect, true, 4), b = Generate(3, aspect, false, 4);
    EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof(SurfaceGrid)), 0) << "aspect " << aspect;
  }
}

TEST(WireProfile, EightPointsAnEighthTurnApartOnTheCoarsestStep) {
  const auto grid = Generate(3, 2);
  const auto& row = grid->Points[0];
  EXPECT_EQ(grid->ColumnCount, 9);
  for (int j = 0; j < 8; ++j) {
    const double alpha = (kFullTurn / 8.0) * j;
    EXPECT_ULP2(row[j].z, 0.03937007874015748 * Sin(alpha)) << "point " << j;
  }
  EXPECT_TRUE(SamePoint(row[8], row[0]));
}

}  // namespace
}  // namespace lobra
