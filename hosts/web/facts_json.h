// The parts of a shape's facts that both the page's bindings and the npm
// package's write as JSON, in one place so the two stay the same.
#pragma once

#include <array>
#include <cstddef>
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

}  // namespace lobra_web
