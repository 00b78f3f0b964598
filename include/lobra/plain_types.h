// The plain records that every room of the library shares with its hosts:
// how precise a mesh is, which way is up, a picture and its frame, and a
// mesh as a renderer takes it. Nothing here knows a shape or a module; this
// header needs nothing but the C++ library.
#pragma once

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

}  // namespace lobra
