// Mesh files: STL (binary or ASCII), Wavefront OBJ and PLY (ASCII).
#pragma once

#include <ostream>

#include "mesh/mesh.h"

namespace lobra::mesh {

// Meshes for STL must be built with Precision::kFloat.
void WriteStlBinary(std::ostream& out, const Mesh& mesh);
void WriteStlAscii(std::ostream& out, const Mesh& mesh);
void WriteObj(std::ostream& out, const Mesh& mesh);
void WritePly(std::ostream& out, const Mesh& mesh);

}  // namespace lobra::mesh
