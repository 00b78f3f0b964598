#include "mesh/mesh_io.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "mesh/grid_io.h"

namespace lobra::mesh {
namespace {

// Binary files are assembled in memory and written at once.
void putU32(std::string& out, std::uint32_t v) {
  const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  out.append(bytes, 4);
}

void putFloat(std::string& out, double v) {
  const float f = static_cast<float>(v);
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  putU32(out, bits);
}

}  // namespace

void WriteStlBinary(std::ostream& out, const Mesh& mesh) {
  std::string bytes("lobra binary STL");
  bytes.resize(80);
  bytes.reserve(84 + 50 * mesh.triangles.size());
  putU32(bytes, static_cast<std::uint32_t>(mesh.triangles.size()));
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    for (double n : TriangleNormal(mesh, t)) putFloat(bytes, n);
    for (std::uint32_t v : mesh.triangles[t])
      for (double c : mesh.vertices[v]) putFloat(bytes, c);
    bytes.append(2, '\0');
  }
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

void WriteStlAscii(std::ostream& out, const Mesh& mesh) {
  out << "solid lobra\n";
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    const auto n = TriangleNormal(mesh, t);
    out << "  facet normal " << FormatFloat(n[0]) << ' ' << FormatFloat(n[1]) << ' ' << FormatFloat(n[2])
        << "\n    outer loop\n";
    for (std::uint32_t v : mesh.triangles[t]) {
      const auto& p = mesh.vertices[v];
      out << "      vertex " << FormatFloat(p[0]) << ' ' << FormatFloat(p[1]) << ' ' << FormatFloat(p[2])
          << '\n';
    }
    out << "    endloop\n  endfacet\n";
  }
  out << "endsolid lobra\n";
}

void WriteObj(std::ostream& out, const Mesh& mesh) {
  out << "# lobra mesh: " << mesh.vertices.size() << " vertices, " << mesh.triangles.size() << " triangles\n";
  for (const auto& p : mesh.vertices)
    out << "v " << FormatDouble(p[0]) << ' ' << FormatDouble(p[1]) << ' ' << FormatDouble(p[2]) << '\n';
  for (const auto& t : mesh.triangles) out << "f " << t[0] + 1 << ' ' << t[1] + 1 << ' ' << t[2] + 1 << '\n';
}

namespace {

std::string plyHeader(const Mesh& mesh, const char* format) {
  return std::string("ply\nformat ") + format + " 1.0\ncomment made by lobra\nelement vertex " +
         std::to_string(mesh.vertices.size()) +
         "\nproperty double x\nproperty double y\nproperty double z\nelement face " +
         std::to_string(mesh.triangles.size()) + "\nproperty list uchar uint vertex_indices\nend_header\n";
}

void putDouble(std::string& out, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  putU32(out, std::uint32_t(bits));
  putU32(out, std::uint32_t(bits >> 32));
}

}  // namespace

void WritePlyAscii(std::ostream& out, const Mesh& mesh) {
  out << plyHeader(mesh, "ascii");
  for (const auto& p : mesh.vertices)
    out << FormatDouble(p[0]) << ' ' << FormatDouble(p[1]) << ' ' << FormatDouble(p[2]) << '\n';
  for (const auto& t : mesh.triangles) out << "3 " << t[0] << ' ' << t[1] << ' ' << t[2] << '\n';
}

void WritePlyBinary(std::ostream& out, const Mesh& mesh) {
  std::string bytes = plyHeader(mesh, "binary_little_endian");
  for (const auto& p : mesh.vertices)
    for (double c : p) putDouble(bytes, c);
  for (const auto& t : mesh.triangles) {
    bytes += char(3);
    for (std::uint32_t v : t) putU32(bytes, v);
  }
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace lobra::mesh
