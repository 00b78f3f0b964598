// What a host tells its user about a mesh that is not sound: the fault in
// plain words, its cause where the settings tell it, and the Depth at which
// it begins.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lobra/lobra.h"
#include "mesh/mesh.h"
#include "platform/utf.h"
#include "plugin/exports.h"
#include "shape_impl.h"

namespace lobra {
namespace {

/* Whether the shape at another Depth is sound, with no more checking than
   it takes to tell. */
bool soundAt(GeneratorSettings settings, double depth, Precision precision, double scale) {
  settings.Depth = depth;
  return mesh::BuildsSoundMesh(ShapeFactory::Record(Generate(settings)), precision, scale);
}

// Two Depths a tenth apart (or closer) on the way from the shape's own
// Depth towards 0: the mesh is sound at `sound` and not at `faulty`.
struct Onset {
  double sound;
  double faulty;
};

// Beyond this the search would take too long to tell much more.
constexpr double kFarthestDepth = 10000;

/* Where, on the way from the shape's Depth towards 0, the mesh is sound
   again, to a tenth: steps that double from the shape's Depth until a sound
   one, then halved between it and the last faulty one. Soundness may come
   and go along the way (a fault can vanish and return), so what is found is
   a sound Depth and a faulty one beside it, nearer the shape's, not where
   the fault first appears. Nothing when Depth 0 is not sound either, so
   that Depth is not what to change. */
std::optional<Onset> onsetOf(const GeneratorSettings& settings, Precision precision, double scale) {
  if (!std::isfinite(settings.Depth) || settings.Depth == 0) return std::nullopt;
  if (!soundAt(settings, 0, precision, scale)) return std::nullopt;
  const double sign = settings.Depth > 0 ? 1 : -1;
  double faulty = settings.Depth;
  if (std::fabs(faulty) > kFarthestDepth) {
    if (soundAt(settings, sign * kFarthestDepth, precision, scale))
      return Onset{sign * kFarthestDepth, faulty};
    faulty = sign * kFarthestDepth;
  }
  auto depthOf = [sign](std::int64_t tenths) { return sign * static_cast<double>(tenths) / 10; };
  // In tenths from 0 (sound): the last whole tenth short of the faulty Depth.
  std::int64_t bad = static_cast<std::int64_t>(std::floor(std::fabs(faulty) * 10));
  if (depthOf(bad) != faulty) {
    if (bad == 0 || soundAt(settings, depthOf(bad), precision, scale)) return Onset{depthOf(bad), faulty};
  }
  std::int64_t good = 0;
  for (std::int64_t step = 1; bad - step > 0; step *= 2) {
    if (soundAt(settings, depthOf(bad - step), precision, scale)) {
      good = bad - step;
      break;
    }
    bad -= step;
  }
  while (bad - good > 1) {
    const std::int64_t middle = good + (bad - good) / 2;
    (soundAt(settings, depthOf(middle), precision, scale) ? good : bad) = middle;
  }
  return Onset{depthOf(good), depthOf(bad)};
}

/* What makes a shape of the built-in generator cross or touch itself, from
   its settings. */
std::string causeOf(const GeneratorSettings& settings) {
  if (settings.Depth > 127) return "the valleys reach across the axis";
  if (settings.Depth == 127) return "the lobes meet at the axis";
  switch (settings.Type) {
    case 1:
      return "the ring's bore and top face reach past its outer wall";
    case 2:
      return "the shell's inner and outer walls cross";
    case 3:
      return "the wire crosses itself where the lobes turn sharply";
    default:
      return "the surface crosses itself";
  }
}

std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

/* The settings that made the shape, where they are known. */
const GeneratorSettings* settingsOf(const Shape& shape, const GeneratorSettings* given) {
  if (shape.settings()) return &*shape.settings();
  const std::optional<std::string> builtin = Utf16ToUtf8(reinterpret_cast<const char16_t*>(kPluginName));
  return given != nullptr && builtin && shape.name() == *builtin ? given : nullptr;
}

/* "With Count 3 the shell's inner and outer walls cross at Depth 120
   (sound at 116.9, not at 117)", or without the Depths, or the cause alone.
   The cause is that of the fault found beside the sound Depth: at Depth 127
   a shell's walls, which crossed from 117, cross still, as well as the
   lobes meeting at the axis. */
std::string causeAndOnset(const GeneratorSettings* made, Precision precision, double scale,
                          WarningDetail detail) {
  if (made == nullptr) return "the surface crosses or touches itself";
  const GeneratorSettings& settings = *made;
  Onset onset{settings.Depth, settings.Depth};
  bool found = false;
  if (detail == WarningDetail::kCauseAndSoundDepth) {
    if (const std::optional<Onset> search = onsetOf(settings, precision, scale)) {
      onset = *search;
      found = true;
    }
  }
  GeneratorSettings where = settings;
  where.Depth = onset.faulty;
  std::string said = "with Count " + std::to_string(settings.Count) + " " + causeOf(where) + " at Depth " +
                     ShortestText(settings.Depth);
  if (found)
    said += " (sound at " + ShortestText(onset.sound) + ", not at " + ShortestText(onset.faulty) + ")";
  return said;
}

}  // namespace

std::vector<std::string> MeshWarnings(const Shape& shape, Precision precision, double scale,
                                      const GeneratorSettings* settings, WarningDetail detail) {
  const Facts facts = shape.facts(precision, scale);
  if (facts.sound()) return {};
  const MeshCheck& check = *facts.check;
  std::vector<std::string> warnings;
  if (!check.finite) {
    warnings.push_back("The mesh has coordinates that are not finite numbers: no slicer can print it.");
    return warnings;
  }
  if (check.intersecting_pairs > 0)
    warnings.push_back(capitalised(causeAndOnset(settingsOf(shape, settings), precision, scale, detail)) +
                       ": " + count(check.intersecting_pairs, "pair", "pairs") +
                       " of triangles cross or touch, and a slicer may print the shape wrong.");
  if (check.degenerate_triangles > 0)
    warnings.push_back(count(check.degenerate_triangles, "triangle has", "triangles have") +
                       " no area (their corners lie on one line), which some slicers reject.");
  if (check.open_edges > 0)
    warnings.push_back("The surface is not closed: " +
                       count(check.open_edges, "edge belongs", "edges belong") + " to one triangle only.");
  if (check.crowded_edges > 0)
    warnings.push_back(count(check.crowded_edges, "edge is", "edges are") +
                       " shared by more than two triangles.");
  if (check.misoriented_edges > 0)
    warnings.push_back(
        "The faces are not turned one way: " + count(check.misoriented_edges, "edge is", "edges are") +
        " run one way by both triangles beside it.");
  if (check.pinched_vertices > 0)
    warnings.push_back("The surface touches itself at " +
                       count(check.pinched_vertices, "vertex", "vertices") +
                       ", where a slicer may join or part it.");
  return warnings;
}

}  // namespace lobra
