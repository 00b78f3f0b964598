// glTF binary through tinygltf: the model is assembled here, tinygltf lays
// out the JSON chunk and the binary chunk.
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_INCLUDE_STB_IMAGE
#define TINYGLTF_NO_INCLUDE_STB_IMAGE_WRITE
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>

#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

#include "mesh/mesh_io.h"

namespace lobra::mesh {
namespace {

using Vec = std::array<double, 3>;

Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

/* z-up (the grid's axis of revolution) to glTF's y-up, a turn about x. */
std::array<float, 3> toYUp(const Vec& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[2]), static_cast<float>(-v[1])};
}

template <typename T>
void append(std::vector<unsigned char>& buffer, const T& value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
  buffer.insert(buffer.end(), bytes, bytes + sizeof value);
}

struct Corner {
  std::uint32_t vertex;
  std::array<float, 3> normal;
  bool operator<(const Corner& o) const {
    if (vertex != o.vertex) return vertex < o.vertex;
    return std::memcmp(normal.data(), o.normal.data(), sizeof normal) < 0;
  }
};

}  // namespace

ShadedMesh ShadeMesh(const Mesh& mesh) {
  // Area-weighted face normals (the cross product's length is twice the area).
  std::vector<Vec> face(mesh.triangles.size());
  std::vector<Vec> unit(mesh.triangles.size());
  std::vector<std::vector<std::uint32_t>> around(mesh.vertices.size());
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    const auto& tri = mesh.triangles[t];
    const Vec& a = mesh.vertices[tri[0]];
    const Vec& b = mesh.vertices[tri[1]];
    const Vec& c = mesh.vertices[tri[2]];
    face[t] = cross({b[0] - a[0], b[1] - a[1], b[2] - a[2]}, {c[0] - a[0], c[1] - a[1], c[2] - a[2]});
    const double length = std::sqrt(dot(face[t], face[t]));
    unit[t] = length > 0 ? Vec{face[t][0] / length, face[t][1] / length, face[t][2] / length} : Vec{0, 0, 0};
    for (std::uint32_t v : tri) around[v].push_back(std::uint32_t(t));
  }

  // One vertex per distinct (position, normal); a corner's normal sums the
  // faces at its vertex that turn less than the crease angle from its own.
  const double crease = std::cos(kCreaseDegrees * 3.14159265358979323846 / 180.0);
  std::map<Corner, std::uint32_t> index_of;
  ShadedMesh shaded;
  shaded.indices.reserve(mesh.triangles.size() * 3);
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
    for (std::uint32_t v : mesh.triangles[t]) {
      Vec sum{0, 0, 0};
      for (std::uint32_t other : around[v])
        if (dot(unit[other], unit[t]) >= crease)
          for (int k = 0; k < 3; ++k) sum[k] += face[other][k];
      double length = std::sqrt(dot(sum, sum));
      if (!(length > 0) || !std::isfinite(length)) {
        sum = {0, 0, 1};
        length = 1;
      }
      const Corner corner{v, toYUp({sum[0] / length, sum[1] / length, sum[2] / length})};
      const auto [it, added] = index_of.try_emplace(corner, std::uint32_t(index_of.size()));
      if (added) {
        const auto p = toYUp(mesh.vertices[v]);
        shaded.positions.insert(shaded.positions.end(), p.begin(), p.end());
        shaded.normals.insert(shaded.normals.end(), corner.normal.begin(), corner.normal.end());
      }
      shaded.indices.push_back(it->second);
    }
  return shaded;
}

void WriteGlb(std::ostream& out, const Mesh& mesh) {
  const ShadedMesh shaded = ShadeMesh(mesh);
  const std::size_t vertex_count = shaded.positions.size() / 3;

  // One buffer: positions, normals, then indices.
  std::vector<unsigned char> data;
  std::vector<double> low(3, HUGE_VAL), high(3, -HUGE_VAL);
  for (std::size_t v = 0; v < vertex_count; ++v)
    for (int k = 0; k < 3; ++k) {
      const float c = shaded.positions[v * 3 + k];
      append(data, c);
      low[k] = std::min(low[k], double(c));
      high[k] = std::max(high[k], double(c));
    }
  const std::size_t normals_at = data.size();
  for (float n : shaded.normals) append(data, n);
  const std::size_t indices_at = data.size();
  for (std::uint32_t i : shaded.indices) append(data, i);

  tinygltf::Model model;
  model.asset.version = "2.0";
  model.asset.generator = "lobra";
  tinygltf::Buffer buffer;
  buffer.data = std::move(data);
  model.buffers.push_back(std::move(buffer));

  auto addView = [&](std::size_t offset, std::size_t length, int target) {
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = offset;
    view.byteLength = length;
    view.target = target;
    model.bufferViews.push_back(view);
    return int(model.bufferViews.size() - 1);
  };
  auto addAccessor = [&](int view, int component, std::size_t count, int type) {
    tinygltf::Accessor accessor;
    accessor.bufferView = view;
    accessor.componentType = component;
    accessor.count = count;
    accessor.type = type;
    model.accessors.push_back(accessor);
    return int(model.accessors.size() - 1);
  };
  const int positions = addAccessor(addView(0, normals_at, TINYGLTF_TARGET_ARRAY_BUFFER),
                                    TINYGLTF_COMPONENT_TYPE_FLOAT, vertex_count, TINYGLTF_TYPE_VEC3);
  model.accessors[positions].minValues = low;
  model.accessors[positions].maxValues = high;
  const int normals = addAccessor(addView(normals_at, indices_at - normals_at, TINYGLTF_TARGET_ARRAY_BUFFER),
                                  TINYGLTF_COMPONENT_TYPE_FLOAT, vertex_count, TINYGLTF_TYPE_VEC3);
  const int triangle_indices =
      addAccessor(addView(indices_at, shaded.indices.size() * 4, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER),
                  TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, shaded.indices.size(), TINYGLTF_TYPE_SCALAR);

  tinygltf::Material material;
  material.name = "lobra";
  material.pbrMetallicRoughness.baseColorFactor = {0.50, 0.66, 0.86, 1.0};
  material.pbrMetallicRoughness.metallicFactor = 0.0;
  material.pbrMetallicRoughness.roughnessFactor = 0.6;
  model.materials.push_back(material);

  tinygltf::Primitive primitive;
  primitive.attributes["POSITION"] = positions;
  primitive.attributes["NORMAL"] = normals;
  primitive.indices = triangle_indices;
  primitive.material = 0;
  primitive.mode = TINYGLTF_MODE_TRIANGLES;
  tinygltf::Mesh gltf_mesh;
  gltf_mesh.name = "lobra";
  gltf_mesh.primitives.push_back(primitive);
  model.meshes.push_back(gltf_mesh);

  tinygltf::Node node;
  node.mesh = 0;
  node.name = "lobra";
  model.nodes.push_back(node);
  tinygltf::Scene scene;
  scene.nodes.push_back(0);
  model.scenes.push_back(scene);
  model.defaultScene = 0;

  tinygltf::TinyGLTF writer;
  if (!writer.WriteGltfSceneToStream(&model, out, false, true)) throw std::runtime_error("cannot encode glTF");
}

}  // namespace lobra::mesh
