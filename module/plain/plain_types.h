// The plain records that every room of the library shares with its hosts:
// how precise a mesh is, which way is up, a picture and its frame, and a
// mesh as a renderer takes it. Nothing here knows a shape or a module; this
// header needs nothing but the C++ library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lobra {

enum class Precision {
  kFloat,   // 32-bit floats, as STL, 3MF and glTF store them
  kDouble,  // the grid's doubles, as OBJ and PLY keep them
};

enum class Axes {
  kZUp,  // the grid's own: z is the axis of revolution
  kYUp,  // glTF's and WebGL's: (x, y, z) becomes (x, z, -y)
};

// RGB pixels, three bytes each, rows top to bottom.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// How much a picture holds around a shape's centre, in the view's units.
// Pictures of several shapes drawn with the largest of their frames (the
// larger half width and half height) show them at one scale.
struct PictureFrame {
  double half_width = 0;
  double half_height = 0;
};

inline constexpr int kMinPictureSide = 16;
inline constexpr int kMaxPictureSide = 8192;

// The float mesh as a renderer takes it: y-up, one vertex per distinct
// position and normal, and three indices a triangle. A vertex's normal is
// smooth across the faces around it that turn by less than the crease angle
// (20 degrees) and splits at sharper turns (the profile's corners), as in the
// glTF file.
struct RenderMesh {
  std::vector<float> positions;  // x, y, z a vertex
  std::vector<float> normals;    // unit, x, y, z a vertex
  std::vector<std::uint32_t> indices;
};

// What a triangle mesh is, decided exactly. A sound mesh is a closed,
// 2-manifold, consistently oriented surface whose triangles all have area
// and meet one another only at the vertices and edges they share: a solid
// that every slicer reads the same way. Each count is one way a mesh falls
// short of that. Topology is read from the triangles' vertex numbers;
// geometry from the coordinates with exact predicates, so no tolerance
// decides any count: triangles that touch at a single point meet, and a
// triangle whose corners lie on one line has no area, however long it is.
struct MeshCheck {
  bool finite = true;                    // every coordinate is a finite number (else no geometric counts)
  std::size_t open_edges = 0;            // edges of one triangle: the rims of holes
  std::size_t crowded_edges = 0;         // edges of more than two triangles
  std::size_t misoriented_edges = 0;     // edges that both their triangles run the same way
  std::size_t pinched_vertices = 0;      // vertices whose triangles form more than one fan
  std::size_t degenerate_triangles = 0;  // triangles whose corners lie on one line (or repeat)
  // Pairs of triangles with area that meet away from the vertices and edges
  // they share: they cross, overlap or touch.
  std::size_t intersecting_pairs = 0;
  std::size_t coplanar_pairs = 0;  // of those, pairs that lie in one plane and overlap or touch there

  // Closed, every edge of exactly two triangles that run it both ways.
  bool closed() const noexcept { return open_edges == 0 && crowded_edges == 0 && misoriented_edges == 0; }
  bool sound() const noexcept {
    return finite && closed() && pinched_vertices == 0 && degenerate_triangles == 0 &&
           intersecting_pairs == 0;
  }
};

}  // namespace lobra
