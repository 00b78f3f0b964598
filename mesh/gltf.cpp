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

}  // namespace

ShadedMesh ShadeMesh(const Mesh& mesh) {
  const std::size_t triangles = mesh.triangles.size(), vertices = mesh.vertices.size();
  // Area-weighted face normals (the cross product's length is twice the area).
  std::vector<Vec> face(triangles), unit(triangles);
  for (std::size_t t = 0; t < triangles; ++t) {
    const auto& tri = mesh.triangles[t];
    const Vec& a = mesh.vertices[tri[0]];
    const Vec& b = mesh.vertices[tri[1]];
    const Vec& c = mesh.vertices[tri[2]];
    face[t] = cross({b[0] - a[0], b[1] - a[1], b[2] - a[2]}, {c[0] - a[0], c[1] - a[1], c[2] - a[2]});
    const double length = std::sqrt(dot(face[t], face[t]));
    unit[t] = length > 0 ? Vec{face[t][0] / length, face[t][1] / length, face[t][2] / length} : Vec{0, 0, 0};
  }
  // The triangles around each vertex, as one list cut at `start`.
  std::vector<std::uint32_t> start(vertices + 1, 0), around(triangles * 3);
  for (const auto& tri : mesh.triangles)
    for (std::uint32_t v : tri) ++start[v + 1];
  for (std::size_t v = 0; v < vertices; ++v) start[v + 1] += start[v];
  std::vector<std::uint32_t> filled(start.begin(), start.end() - 1);
  for (std::size_t t = 0; t < triangles; ++t)
    for (std::uint32_t v : mesh.triangles[t]) around[filled[v]++] = std::uint32_t(t);

  // One vertex per distinct (position, normal), numbered as first met; a
  // corner's normal sums the faces at its vertex that turn less than the
  // crease angle from its own.
  const double crease = std::cos(kCreaseDegrees * 3.14159265358979323846 / 180.0);
  // The vertices made so far for each grid vertex, as linked lists in one pool.
  struct Made {
    std::array<float, 3> normal;
    std::uint32_t index;
    std::uint32_t next;  // kNone ends the list
  };
  constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::vector<std::uint32_t> first_made(vertices, kNone);
  std::vector<Made> made;
  made.reserve(vertices * 2);
  ShadedMesh shaded;
  shaded.indices.reserve(triangles * 3);
  shaded.positions.reserve(vertices * 6);
  shaded.normals.reserve(vertices * 6);
  for (std::size_t t = 0; t < triangles; ++t)
    for (std::uint32_t v : mesh.triangles[t]) {
      Vec sum{0, 0, 0};
      for (std::uint32_t k = start[v]; k < start[v + 1]; ++k) {
        const std::uint32_t other = around[k];
        if (dot(unit[other], unit[t]) >= crease)
          for (int c = 0; c < 3; ++c) sum[c] += face[other][c];
      }
      double length = std::sqrt(dot(sum, sum));
      if (!(length > 0) || !std::isfinite(length)) {
        sum = {0, 0, 1};
        length = 1;
      }
      const std::array<float, 3> normal = toYUp({sum[0] / length, sum[1] / length, sum[2] / length});
      std::uint32_t index = std::uint32_t(shaded.positions.size() / 3);
      bool found = false;
      for (std::uint32_t m = first_made[v]; m != kNone; m = made[m].next)
        if (std::memcmp(made[m].normal.data(), normal.data(), sizeof normal) == 0) {
          index = made[m].index;
          found = true;
          break;
        }
      if (!found) {
        made.push_back({normal, index, first_made[v]});
        first_made[v] = std::uint32_t(made.size() - 1);
        const auto p = toYUp(mesh.vertices[v]);
        shaded.positions.insert(shaded.positions.end(), p.begin(), p.end());
        shaded.normals.insert(shaded.normals.end(), normal.begin(), normal.end());
      }
      shaded.indices.push_back(index);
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
  if (!writer.WriteGltfSceneToStream(&model, out, false, true))
    throw std::runtime_error("cannot encode glTF");
}

}  // namespace lobra::mesh
