// Compares two raw grids written by lobra as CSV: same shape, and every value
// equal or within two units in the last place (cosine and sine may differ in
// the last bit between C libraries). A value that interpolation forms by
// cancellation (a segment crossing the axis) carries the trigonometric error
// of its much larger end points, so it may instead differ by two units in the
// last place of the grid's largest coordinate.
//
// Usage: lobra_grid_compare A.csv B.csv      exit 0 when they agree
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

bool readGrid(const char* path, std::vector<std::string>& keys, std::vector<double>& values) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line) || line != "row,point,x,y,z") return false;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string row, point, v;
    std::getline(fields, row, ',');
    std::getline(fields, point, ',');
    keys.push_back(row + "," + point);
    for (int c = 0; c < 3; ++c) {
      std::getline(fields, v, ',');
      double d = 0;
      const auto r = std::from_chars(v.data(), v.data() + v.size(), d);
      if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return false;
      values.push_back(d);
    }
  }
  return !keys.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::vector<std::string> keys_a, keys_b;
  std::vector<double> a, b;
  if (!readGrid(argv[1], keys_a, a) || !readGrid(argv[2], keys_b, b)) {
    std::fprintf(stderr, "cannot read both grids\n");
    return 2;
  }
  if (keys_a != keys_b) {
    std::fprintf(stderr, "grids differ in shape\n");
    return 1;
  }
  double scale = 0;
  for (double v : a) scale = std::max(scale, std::fabs(v));
  const double scale_ulp = std::nextafter(scale, HUGE_VAL) - scale;

  std::size_t differing = 0, by_scale = 0, failing = 0;
  std::uint64_t worst = 0;
  for (std::size_t n = 0; n < a.size(); ++n) {
    const std::uint64_t d = lobra::test::UlpDistance(a[n], b[n]);
    if (d == 0) continue;
    ++differing;
    if (d <= 2) {
      worst = std::max(worst, d);
    } else if (std::fabs(a[n] - b[n]) <= 2 * scale_ulp) {
      ++by_scale;
    } else {
      ++failing;
      std::fprintf(stderr, "point %s coordinate %zu: %.17g against %.17g\n", keys_a[n / 3].c_str(), n % 3,
                   a[n], b[n]);
    }
  }
  std::printf(
      "%zu values, %zu differ (at most %llu ulp; %zu within 2 ulp of the grid's scale), %zu too far\n",
      a.size(), differing, static_cast<unsigned long long>(worst), by_scale, failing);
  return failing == 0 ? 0 : 1;
}
