// The tables of the Depths (docs/mesh-check.md) at which each profile's mesh is sound:
// for every Count from 0 to 8 and every grid, the range of Depths around 20
// over which the STL and OBJ meshes neither cross nor touch themselves, in
// both fillings, to a tenth. Each end is where the first whole Depth on the
// way out from 20 that is not sound is found, then narrowed to the tenth
// by halving; "any" is a range that reaches 260 (or -220) sound. Making
// them takes some minutes. `--check docs/mesh-check.md` reads those tables
// instead and checks each end: sound there, and not sound a tenth beyond.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "lobra/lobra.h"

namespace {

constexpr double kFrom = 20;       // sound for every profile and grid
constexpr double kFarthest = 260;  // the ends searched: Depth 20 ± 240

bool sound(int type, int aspect, int count, double depth) {
  for (const bool crystallized : {false, true}) {
    const lobra::Shape shape = lobra::Generate({type, aspect, count, depth, crystallized});
    for (const lobra::Precision precision : {lobra::Precision::kFloat, lobra::Precision::kDouble})
      if (!shape.fits(precision) || !shape.facts(precision).sound()) return false;
  }
  return true;
}

/* The last sound tenth on the way from Depth 20 in direction `sign`, or
   nothing when every whole Depth out to the far end is sound. */
std::string soundUpTo(int type, int aspect, int count, int sign) {
  // Whole tenths divided by ten: the Depth that "117.2" reads as.
  auto depth = [&](std::int64_t tenths) {
    return static_cast<double>(std::llround(kFrom * 10) + sign * tenths) / 10;
  };
  const auto last = static_cast<std::int64_t>(std::llround((kFarthest - kFrom) * 10));
  std::int64_t good = 0, bad = 10;
  while (bad <= last && sound(type, aspect, count, depth(bad))) {
    good = bad;
    bad += 10;
  }
  if (bad > last) return "";
  while (bad - good > 1) {
    const std::int64_t middle = good + (bad - good) / 2;
    (sound(type, aspect, count, depth(middle)) ? good : bad) = middle;
  }
  return lobra::ShortestText(depth(good));
}

std::string tables() {
  static const char* const kNames[] = {"Solid (`Type=0`)", "Ring (`Type=1`)", "Shell (`Type=2`)",
                                       "Wire (`Type=3`)"};
  std::ostringstream out;
  for (int type = 0; type < 4; ++type) {
    out << "\n" << kNames[type] << ": sound from Depth … to …\n\n";
    out << "| Count | Aspect rate 0 (33 × 33) | Aspect rate 1 (65 × 17) | Aspect rate 2 (129 × 9) |\n";
    out << "|---|---|---|---|\n";
    for (int count = 0; count <= 8; ++count) {
      out << "| " << count;
      for (int aspect = 0; aspect < 3; ++aspect) {
        const std::string low = soundUpTo(type, aspect, count, -1), high = soundUpTo(type, aspect, count, 1);
        out << " | " << (low.empty() ? "any" : low) << " to " << (high.empty() ? "any" : high);
      }
      out << " |\n";
    }
  }
  return out.str();
}

/* Checks the page's tables: every end sound, and the tenth beyond it
   not; "any" sound at the far end. */
int checkReadme(const std::string& readme) {
  int wrong = 0;
  std::istringstream lines(readme);
  std::string line;
  int type = -1;
  bool in_table = false, rows_seen = false;
  while (std::getline(lines, line)) {
    if (line.find(": sound from Depth") != std::string::npos) {
      ++type;
      in_table = true;
      rows_seen = false;
      continue;
    }
    // A table ends at the first line after its rows that is not a row.
    if (line.empty() || line[0] != '|') {
      if (rows_seen) in_table = false;
      continue;
    }
    rows_seen = true;
    int count = 0;
    if (!in_table || type > 3 || std::sscanf(line.c_str(), "| %d |", &count) != 1) continue;
    std::istringstream cells(line.substr(line.find('|', 1) + 1));
    std::string cell;
    for (int aspect = 0; aspect < 3 && std::getline(cells, cell, '|'); ++aspect) {
      std::istringstream words(cell);
      std::string low, to, high;
      words >> low >> to >> high;
      for (const auto& [end, sign] : {std::pair{low, -1}, std::pair{high, 1}}) {
        const bool any = end == "any";
        const double at = any ? kFrom + sign * (kFarthest - kFrom) : std::stod(end);
        const bool holds = sound(type, aspect, count, at) &&
                           (any || !sound(type, aspect, count, std::round((at + sign * 0.1) * 10) / 10));
        if (!holds) {
          std::cerr << "not so: Type=" << type << " Aspect rate=" << aspect << " Count=" << count << " sound "
                    << (sign < 0 ? "from " : "to ") << end << "\n";
          ++wrong;
        }
      }
    }
  }
  if (type != 3) {
    std::cerr << "the page has not the four tables of sound Depths\n";
    return 1;
  }
  return wrong == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--check") {
    std::ifstream readme(argv[2]);
    std::stringstream text;
    text << readme.rdbuf();
    return checkReadme(text.str());
  }
  std::cout << tables();
  return 0;
}
