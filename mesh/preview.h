// The preview picture: the mesh shaded from above the horizon at an angle,
// lit so that the lobes read, on a plain background, with the grid's rows and
// profile lines drawn faintly over it. Our own small rasteriser (z-buffer,
// flat shading, 2x2 supersampling) renders it in bands of rows, so memory
// stays small for any size; stb_image_write with zlib writes the file.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "mesh/mesh.h"
#include "types/uCSType.h"

namespace lobra::mesh {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // rows top to bottom, 3 bytes a pixel
};

// How much a picture holds around the shape's centre, in the view's units:
// half its width and half its height. PreviewFrameOf gives the least that
// holds `mesh`; pictures of several shapes drawn with the largest of their
// frames show them at one scale.
struct PreviewFrame {
  double half_width = 0;
  double half_height = 0;
};
PreviewFrame PreviewFrameOf(const Mesh& mesh);

// `mesh` is the grid's mesh (outward normals); the grid gives the lines. The
// shape fills the picture, or, with `frame`, is drawn at the scale that fits
// that frame.
Image RenderPreview(const SurfaceGrid& grid, const Mesh& mesh, int width, int height,
                    const PreviewFrame* frame = nullptr);

// Writes `image` as an 8-bit RGB PNG. Throws std::runtime_error on failure.
void WritePng(std::ostream& out, const Image& image);

}  // namespace lobra::mesh
