/*
 * Turns a mesh into STL, OBJ or PLY. STL repeats the corner coordinates for each triangle, while
 * OBJ and PLY list the vertices once and let triangles refer to them by position, so the vertices
 * must be written in mesh order. Text goes to the stream piece by piece; binary output is built in
 * a string and written in one call, its values split by shifts so that the bytes are little-endian
 * on any host.
 */
#include "formats/mesh_files.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "formats/number_text.h"

namespace lobra::formats {
namespace {

// Binary files are assembled in memory and written at once.
void putU32(std::string& out, std::uint32_t v) {
  const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  out.append(bytes, 4);
}

}  // namespace

void WriteStlBinary(std::ostream& out, const mesh::Mesh& mesh) {
  const std::string bytes = StlBinaryBytes(mesh);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string StlBinaryBytes(const mesh::Mesh& mesh) {
  // 80 bytes of header, the count, then 50 bytes a triangle: its normal and
  // corners as little-endian floats and two bytes of nothing.
  std::string bytes(84 + 50 * mesh.triangles.size(), '\0');
  // Copies 16 characters without the terminator; the rest of the 80 stay zero. Readers commonly
  // take a file that starts with "solid" for ASCII STL, which this text avoids.
  std::memcpy(bytes.data(), "lobra binary STL", 16);
  // Points into the string's own buffer, so the string must not be resized from here on. Its size
  // is already final: two triangles take 84 + 50 * 2 = 184 bytes.
  char* at = bytes.data() + 80;
  auto put = [&](std::uint32_t v) {
    const unsigned char b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                std::uint8_t(v >> 24)};
    std::memcpy(at, b, 4);
    at += 4;
  };
  auto putReal = [&](double v) {
    // Rounds to float before taking the bits: 1.0 gives 0x3F800000, stored as 00 00 80 3F.
    const float f = static_cast<float>(v);
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    put(bits);
  };
  put(static_cast<std::uint32_t>(mesh.triangles.size()));
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    for (double n : mesh::TriangleNormal(mesh, t)) putReal(n);
    for (std::uint32_t v : mesh.triangles[t])
      for (double c : mesh.vertices[v]) putReal(c);
    // Twelve floats fill 48 bytes; the skip leaves the last two at their initial zero.
    at += 2;
  }
  return bytes;
}

void WriteStlAscii(std::ostream& out, const mesh::Mesh& mesh) {
  out << "solid lobra\n";
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    const auto n = mesh::TriangleNormal(mesh, t);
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

void WriteObj(std::ostream& out, const mesh::Mesh& mesh) {
  out << "# lobra mesh: " << mesh.vertices.size() << " vertices, " << mesh.triangles.size() << " triangles\n";
  for (const auto& p : mesh.vertices)
    out << "v " << FormatDouble(p[0]) << ' ' << FormatDouble(p[1]) << ' ' << FormatDouble(p[2]) << '\n';
  // OBJ counts vertices from 1, so mesh index 0 is written as 1.
  for (const auto& t : mesh.triangles) out << "f " << t[0] + 1 << ' ' << t[1] + 1 << ' ' << t[2] + 1 << '\n';
}

namespace {

// Both PLY writers share this header, so their bodies must keep to its counts and types: three
// doubles a vertex, then for each face a count and its indices.
std::string plyHeader(const mesh::Mesh& mesh, const char* format) {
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

void WritePlyAscii(std::ostream& out, const mesh::Mesh& mesh) {
  out << plyHeader(mesh, "ascii");
  for (const auto& p : mesh.vertices)
    out << FormatDouble(p[0]) << ' ' << FormatDouble(p[1]) << ' ' << FormatDouble(p[2]) << '\n';
  for (const auto& t : mesh.triangles) out << "3 " << t[0] << ' ' << t[1] << ' ' << t[2] << '\n';
}

void WritePlyBinary(std::ostream& out, const mesh::Mesh& mesh) {
  std::string bytes = plyHeader(mesh, "binary_little_endian");
  for (const auto& p : mesh.vertices)
    for (double c : p) putDouble(bytes, c);
  for (const auto& t : mesh.triangles) {
    // The list length is one byte, the header's uchar, so a face takes 1 + 3 * 4 = 13 bytes.
    bytes += char(3);
    for (std::uint32_t v : t) putU32(bytes, v);
  }
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace lobra::formats
