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

#include "formats/mesh_files.h"
#include "picture/shade.h"

namespace lobra::formats {
namespace {

// Copies the object's bytes as they lie in memory, so `T` must be trivially copyable and the byte
// order is the host's; glTF wants little-endian.
template <typename T>
void append(std::vector<unsigned char>& buffer, const T& value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
  buffer.insert(buffer.end(), bytes, bytes + sizeof value);
}

// One buffer for the shaded mesh: positions, normals, then indices, with
// where each begins and the positions' bounds (which glTF asks for).
struct PackedMesh {
  std::vector<unsigned char> data;
  std::size_t normals_at = 0, indices_at = 0;
  // The bounds start inverted, at plus and minus infinity, so the first vertex replaces both on
  // each axis.
  std::vector<double> low = std::vector<double>(3, HUGE_VAL), high = std::vector<double>(3, -HUGE_VAL);
};

// Fills the buffer in one pass per part, noting its size before the normals and again before the
// indices. With 4 vertices, a normal for each and 2 triangles, positions take 48 bytes, so
// `normals_at` is 48, `indices_at` is 96 and the whole is 120. Each element is 4 bytes wide, which
// keeps both offsets on the 4-byte alignment glTF asks of floats and 32-bit indices.
PackedMesh pack(const RenderMesh& shaded) {
  PackedMesh packed;
  for (std::size_t v = 0; v < shaded.positions.size() / 3; ++v)
    for (int k = 0; k < 3; ++k) {
      // The bounds are taken from the same 32-bit float that is stored, and widening it to double
      // is exact, so they agree with the data.
      const float c = shaded.positions[v * 3 + k];
      append(packed.data, c);
      packed.low[k] = std::min(packed.low[k], double(c));
      packed.high[k] = std::max(packed.high[k], double(c));
    }
  packed.normals_at = packed.data.size();
  for (float n : shaded.normals) append(packed.data, n);
  packed.indices_at = packed.data.size();
  for (std::uint32_t i : shaded.indices) append(packed.data, i);
  return packed;
}

/* The buffer, its three views and accessors in `model`: the triangles as a
   primitive that uses them. */
tinygltf::Primitive addGeometry(tinygltf::Model& model, PackedMesh packed, const RenderMesh& shaded) {
  const std::size_t vertex_count = shaded.positions.size() / 3;
  tinygltf::Buffer buffer;
  // Only the bytes are moved out; the offsets and bounds in `packed` are still read below.
  buffer.data = std::move(packed.data);
  model.buffers.push_back(std::move(buffer));

  // glTF objects refer to each other by index, so both helpers return the place of what they just
  // appended. Buffer 0 is the one pushed above, which needs `model` to have had none before.
  auto addView = [&](std::size_t offset, std::size_t length, int target) {
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = offset;
    view.byteLength = length;
    view.target = target;
    model.bufferViews.push_back(view);
    return int(model.bufferViews.size() - 1);
  };
  // The accessor's own byte offset stays 0: its data starts where its view does.
  auto addAccessor = [&](int view, int component, std::size_t count, int type) {
    tinygltf::Accessor accessor;
    accessor.bufferView = view;
    accessor.componentType = component;
    accessor.count = count;
    accessor.type = type;
    model.accessors.push_back(accessor);
    return int(model.accessors.size() - 1);
  };
  tinygltf::Primitive primitive;
  // The view must exist before its accessor can name it; the nested call sees to that.
  const int positions = addAccessor(addView(0, packed.normals_at, TINYGLTF_TARGET_ARRAY_BUFFER),
                                    TINYGLTF_COMPONENT_TYPE_FLOAT, vertex_count, TINYGLTF_TYPE_VEC3);
  model.accessors[positions].minValues = packed.low;
  model.accessors[positions].maxValues = packed.high;
  primitive.attributes["POSITION"] = positions;
  primitive.attributes["NORMAL"] = addAccessor(
      addView(packed.normals_at, packed.indices_at - packed.normals_at, TINYGLTF_TARGET_ARRAY_BUFFER),
      TINYGLTF_COMPONENT_TYPE_FLOAT, vertex_count, TINYGLTF_TYPE_VEC3);
  // Each index is a 32-bit integer, hence 4 bytes apiece; the count is of indices, three to a
  // triangle.
  primitive.indices =
      addAccessor(addView(packed.indices_at, shaded.indices.size() * 4, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER),
                  TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, shaded.indices.size(), TINYGLTF_TYPE_SCALAR);
  primitive.mode = TINYGLTF_MODE_TRIANGLES;
  return primitive;
}

/* The plain material, and the one mesh, node and scene that show `primitive`. */
void addScene(tinygltf::Model& model, tinygltf::Primitive primitive) {
  tinygltf::Material material;
  material.name = "lobra";
  material.pbrMetallicRoughness.baseColorFactor = {picture::kBaseColour[0], picture::kBaseColour[1],
                                                   picture::kBaseColour[2], 1.0};
  material.pbrMetallicRoughness.metallicFactor = 0.0;
  material.pbrMetallicRoughness.roughnessFactor = 0.6;
  model.materials.push_back(material);

  // The zeros here and below are indices of the first material, mesh, node and scene, right only
  // while `model` comes in without any.
  primitive.material = 0;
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
}

}  // namespace

void WriteGlb(std::ostream& out, const mesh::Mesh& mesh) {
  const RenderMesh shaded = picture::ShadeMesh(mesh);
  tinygltf::Model model;
  model.asset.version = "2.0";
  model.asset.generator = "lobra";
  // The geometry is added to `model` first, as an argument, and the primitive it returns then goes
  // into the scene.
  addScene(model, addGeometry(model, pack(shaded), shaded));
  tinygltf::TinyGLTF writer;
  // The flags turn pretty-printing off and the binary container on, so the buffer travels inside
  // the file.
  if (!writer.WriteGltfSceneToStream(&model, out, false, true))
    throw std::runtime_error("cannot encode glTF");
}

}  // namespace lobra::formats
