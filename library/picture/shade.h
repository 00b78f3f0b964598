// How a mesh is shown: the normals a renderer draws it with, the turn from
// the grid's z-up axes to the y-up axes of glTF and WebGL, and the colour
// every picture of a shape uses.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "mesh/mesh.h"
#include "plain/plain_types.h"

namespace lobra::picture {

// The shape's colour, linear RGB: the preview's base, the glTF material and
// the page's view.
inline constexpr std::array<double, 3> kBaseColour = {0.50, 0.66, 0.86};

// Faces that meet at a vertex share its normal when they turn by less than
// this; at sharper turns (the profile's corners) the normal splits, so flat
// faces stay flat.
inline constexpr double kCreaseDegrees = 20.0;

// z-up (the grid's axis of revolution) to y-up, a quarter turn about x.
inline std::array<double, 3> ToYUp(const std::array<double, 3>& v) { return {v[0], v[2], -v[1]}; }

// The mesh as a renderer takes it (plain/plain_types.h): one vertex per
// distinct (position, normal), turned to y-up, as floats, and three indices a
// triangle.
RenderMesh ShadeMesh(const mesh::Mesh& mesh);

}  // namespace lobra::picture
