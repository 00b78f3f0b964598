// What the page's bindings and the npm package's do alike: the parts of a
// shape's facts they write as JSON, and writing a shape in a format, in one
// place so the two stay the same.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "lobra/lobra.h"

namespace lobra_web {

// A corner of the bounding box: [x, y, z].
inline void corner(lobra::JsonWriter& json, std::string_view key, const std::array<double, 3>& v) {
  json.key(key).beginArray().number(v[0]).number(v[1]).number(v[2]).endArray();
}

// The grid's size and the mesh's counts, as members of an open object.
inline void countsJson(lobra::JsonWriter& json, const lobra::Facts& f) {
  json.key("rows")
      .integer(f.rows)
      .key("points")
      .integer(f.points)
      .key("closedProfile")
      .boolean(f.closed_profile)
      .key("vertices")
      .integer((long long)f.vertices)
      .key("triangles")
      .integer((long long)f.triangles);
}

// The exact check's verdict and counts, with the names JavaScript reads.
inline void checkJson(lobra::JsonWriter& json, const lobra::MeshCheck& c) {
  const auto count = [](std::size_t n) { return (long long)n; };
  json.beginObject()
      .key("finite")
      .boolean(c.finite)
      .key("openEdges")
      .integer(count(c.open_edges))
      .key("crowdedEdges")
      .integer(count(c.crowded_edges))
      .key("misorientedEdges")
      .integer(count(c.misoriented_edges))
      .key("pinchedVertices")
      .integer(count(c.pinched_vertices))
      .key("degenerateTriangles")
      .integer(count(c.degenerate_triangles))
      .key("intersectingPairs")
      .integer(count(c.intersecting_pairs))
      .key("coplanarPairs")
      .integer(count(c.coplanar_pairs))
      .endObject();
}

// Writes `shape` in the format at `format` in the format table into `bytes`
// and returns their address, or null with the reason in `status` (and no
// bytes kept).
inline const char* writeShape(const lobra::Shape& shape, int format, double scale, int ascii, int width,
                              int height, std::string& bytes, std::string& status) {
  const auto formats = lobra::FormatsTable();
  if (format < 0 || std::size_t(format) >= formats.size()) {
    status = "no such format";
    return nullptr;
  }
  lobra::WriteOptions options;
  options.scale = scale;
  options.ascii = ascii != 0;
  options.width = width;
  options.height = height;
  const lobra::Status written = lobra::Write(shape, formats[std::size_t(format)].format, options, bytes);
  if (!written) {
    status = written.detail;
    bytes.clear();
    bytes.shrink_to_fit();
    return nullptr;
  }
  return bytes.data();
}

}  // namespace lobra_web
