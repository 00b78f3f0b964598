// mesh::Mesh files. Every writer takes a welded mesh from BuildMesh and writes the
// same triangles; the file's precision must match the mesh's:
//
//   STL (binary or ASCII)   floats     no unit (read as millimetres)
//   OBJ                     doubles    no unit
//   PLY (binary LE or ASCII) doubles   no unit
//   3MF                     floats     millimetres, one object
//   glTF binary (.glb)      floats     metres by the format's rule; z-up turned
//                                      to the format's y-up
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "mesh/mesh.h"

namespace lobra::formats {

// Precision::kFloat meshes.
void WriteStlBinary(std::ostream& out, const mesh::Mesh& mesh);
std::string StlBinaryBytes(const mesh::Mesh& mesh);  // the same bytes, made in one string
void WriteStlAscii(std::ostream& out, const mesh::Mesh& mesh);
// Precision::kDouble meshes.
void WriteObj(std::ostream& out, const mesh::Mesh& mesh);
void WritePlyAscii(std::ostream& out, const mesh::Mesh& mesh);
void WritePlyBinary(std::ostream& out, const mesh::Mesh& mesh);

// The core 3MF package: one mesh object, one build item, unit millimetre.
// Precision::kFloat mesh. Throws std::runtime_error when it cannot be made.
void Write3mf(std::ostream& out, const mesh::Mesh& mesh);

// A glTF 2.0 binary file: one mesh with positions, normals and indices and a
// plain material, from ShadeMesh (shade.h). Precision::kFloat mesh.
void WriteGlb(std::ostream& out, const mesh::Mesh& mesh);

}  // namespace lobra::formats
